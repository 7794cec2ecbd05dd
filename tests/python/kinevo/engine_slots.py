"""Names of the engine's process-wide callback slots, shared by the tests of this folder."""

SLOTS = ["kvu_user_warning", "kvu_user_malloc", "kvu_user_free", "kvcb_passive", "kvcb_control",
         "kvcb_contactfilter", "kvcb_sensor", "kvcb_time", "kvcb_act_dyn", "kvcb_act_gain",
         "kvcb_act_bias"]
