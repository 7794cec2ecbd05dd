// The engine enums that Python code passes to the bindings.
#include "platform/kinevo/python/structs_common.h"

namespace kinevo::python::structs {

// Registers engine enums as Python types on the given module, so that scripts can pass named
// members where bindings take a `kvt*` argument. Each `py::enum_` statement creates one type and
// chains its members onto it, dropping the engine's prefix: `kvOBJ_BODY` becomes `kvtObj.BODY`.
// Nothing calls `export_values`, so members are reached through their type, which lets `NONE`,
// `MESH` or `CAMERA` occur in several enums. pybind11 records these types per process and throws
// on a second registration, so this runs once. It must also run before a binding uses a member as
// a default argument, since that default is converted at definition time.
void BindEnums(py::module_& m) {
  py::enum_<kvtObj>(m, "kvtObj")
      .value("UNKNOWN", kvOBJ_UNKNOWN).value("BODY", kvOBJ_BODY).value("XBODY", kvOBJ_XBODY)
      .value("JOINT", kvOBJ_JOINT).value("DOF", kvOBJ_DOF).value("GEOM", kvOBJ_GEOM)
      .value("SITE", kvOBJ_SITE).value("CAMERA", kvOBJ_CAMERA).value("LIGHT", kvOBJ_LIGHT)
      .value("FLEX", kvOBJ_FLEX).value("MESH", kvOBJ_MESH).value("SKIN", kvOBJ_SKIN)
      .value("HFIELD", kvOBJ_HFIELD).value("TEXTURE", kvOBJ_TEXTURE).value("MATERIAL", kvOBJ_MATERIAL)
      .value("PAIR", kvOBJ_PAIR).value("EXCLUDE", kvOBJ_EXCLUDE).value("EQUALITY", kvOBJ_EQUALITY)
      .value("TENDON", kvOBJ_TENDON).value("ACTUATOR", kvOBJ_ACTUATOR).value("SENSOR", kvOBJ_SENSOR)
      .value("NUMERIC", kvOBJ_NUMERIC).value("TEXT", kvOBJ_TEXT).value("TUPLE", kvOBJ_TUPLE)
      .value("KEY", kvOBJ_KEY).value("PLUGIN", kvOBJ_PLUGIN);
  // `kvvGeom_` keeps this value in its plain int `type`, and a `kvtObj` in `objtype`.
  py::enum_<kvtGeom>(m, "kvtGeom")
      .value("PLANE", kvGEOM_PLANE).value("HFIELD", kvGEOM_HFIELD).value("SPHERE", kvGEOM_SPHERE)
      .value("CAPSULE", kvGEOM_CAPSULE).value("ELLIPSOID", kvGEOM_ELLIPSOID)
      .value("CYLINDER", kvGEOM_CYLINDER).value("BOX", kvGEOM_BOX).value("MESH", kvGEOM_MESH)
      .value("SDF", kvGEOM_SDF).value("ARROW", kvGEOM_ARROW).value("ARROW1", kvGEOM_ARROW1)
      .value("ARROW2", kvGEOM_ARROW2).value("LINE", kvGEOM_LINE).value("LINEBOX", kvGEOM_LINEBOX)
      .value("FLEX", kvGEOM_FLEX).value("SKIN", kvGEOM_SKIN).value("LABEL", kvGEOM_LABEL)
      .value("TRIANGLE", kvGEOM_TRIANGLE).value("NONE", kvGEOM_NONE);
  py::enum_<kvtSleepState>(m, "kvtSleepState")
      .value("NONE", kvSLEEP_NONE).value("ASLEEP", kvSLEEP_ASLEEP).value("AWAKE", kvSLEEP_AWAKE);
  py::enum_<kvtJoint>(m, "kvtJoint")
      .value("FREE", kvJNT_FREE).value("BALL", kvJNT_BALL).value("SLIDE", kvJNT_SLIDE)
      .value("HINGE", kvJNT_HINGE);
  py::enum_<kvtLightType>(m, "kvtLightType")
      .value("SPOT", kvLIGHT_SPOT).value("DIRECTIONAL", kvLIGHT_DIRECTIONAL)
      .value("POINT", kvLIGHT_POINT).value("IMAGE", kvLIGHT_IMAGE);
  // The member is `TEXTURE_2D` because a Python attribute written after a dot cannot start with a
  // digit.
  py::enum_<kvtTexture>(m, "kvtTexture")
      .value("TEXTURE_2D", kvTEXTURE_2D).value("CUBE", kvTEXTURE_CUBE).value("SKYBOX", kvTEXTURE_SKYBOX);
  py::enum_<kvtColorSpace>(m, "kvtColorSpace")
      .value("AUTO", kvCOLORSPACE_AUTO).value("LINEAR", kvCOLORSPACE_LINEAR).value("SRGB", kvCOLORSPACE_SRGB);
  // `py::arithmetic()` adds `|`, `&` and ordering, so that state components can be combined into
  // one mask. The result of `kvtState.QPOS | kvtState.QVEL` is a plain Python int, not a
  // `kvtState`, so a binding that accepts such a mask has to take an integer.
  py::enum_<kvtState>(m, "kvtState", py::arithmetic())
      .value("TIME", kvSTATE_TIME).value("QPOS", kvSTATE_QPOS).value("QVEL", kvSTATE_QVEL)
      .value("ACT", kvSTATE_ACT).value("HISTORY", kvSTATE_HISTORY).value("WARMSTART", kvSTATE_WARMSTART)
      .value("CTRL", kvSTATE_CTRL).value("QFRC_APPLIED", kvSTATE_QFRC_APPLIED)
      .value("XFRC_APPLIED", kvSTATE_XFRC_APPLIED).value("EQ_ACTIVE", kvSTATE_EQ_ACTIVE)
      .value("MOCAP_POS", kvSTATE_MOCAP_POS).value("MOCAP_QUAT", kvSTATE_MOCAP_QUAT)
      .value("USERDATA", kvSTATE_USERDATA).value("PLUGIN", kvSTATE_PLUGIN).value("PLASTIC", kvSTATE_PLASTIC)
      .value("PHYSICS", kvSTATE_PHYSICS).value("FULLPHYSICS", kvSTATE_FULLPHYSICS)
      .value("USER", kvSTATE_USER).value("INTEGRATION", kvSTATE_INTEGRATION);
  py::enum_<kvtWarning>(m, "kvtWarning")
      .value("INERTIA", kvWARN_INERTIA).value("CONTACTFULL", kvWARN_CONTACTFULL)
      .value("CNSTRFULL", kvWARN_CNSTRFULL).value("VGEOMFULL", kvWARN_VGEOMFULL)
      .value("BADQPOS", kvWARN_BADQPOS).value("BADQVEL", kvWARN_BADQVEL).value("BADQACC", kvWARN_BADQACC);
  // Without `py::arithmetic()` members have no `<` or `>`; Python code that ranks levels must
  // compare `int(level)`.
  py::enum_<kvtLogLevel>(m, "kvtLogLevel")
      .value("DEBUG", kvLOG_DEBUG).value("INFO", kvLOG_INFO).value("WARNING", kvLOG_WARNING)
      .value("ERROR", kvLOG_ERROR);
  py::enum_<kvtErrorMode>(m, "kvtErrorMode")
      .value("RETURN", kvERRMODE_RETURN).value("THROW", kvERRMODE_THROW).value("EXIT", kvERRMODE_EXIT);
  // Members convert with `int()` to the engine's numbers: `int(kvtCamera.FIXED)` is 2, the value
  // `kvvCamera_` holds in its int `type`.
  py::enum_<kvtCamera>(m, "kvtCamera")
      .value("FREE", kvCAMERA_FREE).value("TRACKING", kvCAMERA_TRACKING).value("FIXED", kvCAMERA_FIXED)
      .value("USER", kvCAMERA_USER);
  // Values come from the C constants, so renumbering the header needs no edit here, but a new
  // action stays unnamed in Python until it gets a `.value` line.
  py::enum_<kvtMouse>(m, "kvtMouse")
      .value("NONE", kvMOUSE_NONE).value("ROTATE_V", kvMOUSE_ROTATE_V).value("ROTATE_H", kvMOUSE_ROTATE_H)
      .value("MOVE_V", kvMOUSE_MOVE_V).value("MOVE_H", kvMOUSE_MOVE_H).value("ZOOM", kvMOUSE_ZOOM)
      .value("MOVE_V_REL", kvMOUSE_MOVE_V_REL).value("MOVE_H_REL", kvMOUSE_MOVE_H_REL)
      .value("TILT", kvMOUSE_TILT).value("PAN", kvMOUSE_PAN);
}

}  // namespace kinevo::python::structs
