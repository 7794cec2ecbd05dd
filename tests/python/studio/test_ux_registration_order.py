"""The names of kinevo._studio.ux in their registration order."""

from kinevo._studio import ux

ORDER = [
    "RenderFlags", "GuiTheme", "UxState",
    "setup_theme", "set_imgui_context", "set_implot_context", "unwind_imgui_frame",
    "configure_docking_layout",
    "step_control_gui", "reset_history", "record_history", "load_history_frame",
    "simulation_gui", "timeline_scrubber_gui",
    "theme_select_gui", "theme_menu_gui", "get_default_ini_path", "load_theme", "load_settings",
    "save_settings", "reset_config",
    "label_selection_gui", "frame_selection_gui", "camera_selection_gui", "view_gizmo_gui",
    "set_camera", "set_speed_index", "physics_gui", "rendering_gui", "groups_gui",
    "visualization_gui", "controls_gui", "joints_gui", "sensor_gui", "state_gui", "watch_gui",
    "noise_gui", "convergence_gui", "counts_gui", "info_gui",
    "init_console", "clear_console", "add_console_message", "ConsoleCounts",
    "get_console_counts", "get_console_lines", "console_gui", "console_status_gui",
    "FREE_CAMERA_IDX", "TUMBLE_CAMERA_IDX", "TRACKING_CAMERA_IDX",
    "CameraMotion", "ZOOM", "ORBIT", "TRUCK_PEDESTAL", "TRUCK_DOLLY", "PAN_TILT",
    "PLANAR_MOVE_H", "PLANAR_MOVE_V", "MoveCamera",
    "MIN_FLY_SPEED",
    "move_camera_with_mouse", "move_camera_with_keys", "InitPerturb", "MovePerturb",
    "PickResult", "Pick", "camera_to_string",
    "PipSource", "PipState", "pip_gui",
]


def registered():
    return [name for name in vars(ux) if not name.startswith("__")]


def test_registered_names_keep_the_order_and_nothing_else_is_there():
    names = registered()
    assert [name for name in names if name not in ORDER] == []
    assert names == [name for name in ORDER if name in names]


def test_every_name_is_registered():
    assert registered() == ORDER
