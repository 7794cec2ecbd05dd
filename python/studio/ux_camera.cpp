// ux: camera motion, mouse perturbation, picking and the camera as XML text.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <utility>

#include <kinevo/python/interpreter_lock.h>
#include <kinevo/python/kv_wrapper.h>

#include "python/render/object_registry.h"
#include "python/studio/engine_args.h"
#include "python/studio/ux_registration.h"
#include "studio/ux/interaction/camera_motion.h"
#include "studio/ux/interaction/perturb.h"
#include "studio/ux/interaction/pick.h"
#include "studio/ux/selection_menus.h"

namespace py = pybind11;

namespace kinevo::python::studio {
namespace {

using kinevo::studio::CameraInput;
using kinevo::studio::CameraMotion;
using kinevo::studio::PickResult;
using Model = KvWrapper<kvModel_>;
using Data = KvWrapper<kvData_>;
using Camera = KvWrapper<kvvCamera_>;
using Perturb = KvWrapper<kvvPerturb_>;
using VisOption = KvWrapper<kvvOption_>;

// Every binding in this file turns its wrappers into engine pointers through RequireCast before it
// calls WithoutGil, so the section without the interpreter lock works on plain pointers. pybind11
// passes None for a pointer argument as null, which is why the wrapper goes through RequireCast
// before get() is called on it.
const kvModel* ModelOf(const Model* model) {
  return RequireCast(model, "the model").get();
}
// The wrapper is const but the engine data behind it is not: InitPerturb and MovePerturb pass this
// pointer on as mutable, while MoveCamera, Pick and camera_to_string narrow it to const.
kvData* DataOf(const Data* data) {
  return RequireCast(data, "the data").get();
}
kvvCamera* CameraOf(const Camera* camera) {
  return RequireCast(camera, "the camera").get();
}
kvvPerturb* PerturbOf(const Perturb* pert) {
  return RequireCast(pert, "the perturbation").get();
}

// The selection of a perturbation indexes the model's arrays: refuse one outside the model where
// the call reads it.
void RequirePerturbSelection(const std::string& error) {
  // An empty text means that the selection is acceptable; any other text becomes the message of a
  // Python IndexError.
  if (!error.empty()) throw py::index_error(error);
}

// A fixed camera's pose is read from the data at the camera's id, which must name a camera of the
// model the data was made for.
void RequireCameraOfData(const Data& data, const kvvCamera* cam) {
  // A camera of any other type passes here, even when the data names no model.
  if (cam->type != kvCAMERA_FIXED) return;
  // camera_to_string takes no model argument, so the model has to be found through the data.
  // Without one there is no camera count to hold the id against: fixed camera 3 is then refused
  // with a ValueError that names the 3.
  const kvModel* m = ModelOfData(InstanceOf(data));
  if (!m) {
    throw py::value_error("the data does not name its model, so fixed camera " +
                          std::to_string(cam->fixedcamid) + " cannot be checked");
  }
  RequireCameraInModel(m, cam);
}

void SetPoint(PickResult& result, const py::tuple& point) {
  // Items are converted one at a time: a fourth is ignored, and a missing one raises IndexError
  // when its index is reached.
  for (size_t i = 0; i < 3; i++) result.point[i] = point[i].cast<double>();
}

}  // namespace

void RegisterUxCameraMotion(py::module_& m) {
  // Like every type of ux, the enumeration has no docstring, not even the generated list of its
  // members.
  py::options no_member_list;
  // pybind11 reads this option while it builds the enumeration, so it must be set first. It lasts
  // until no_member_list goes out of scope at the end of this function.
  no_member_list.disable_enum_members_docstring();
  // Registered before MoveCamera, so that the function's generated signature can show the Python
  // name of the type. export_values also puts the members on the module itself, next to
  // CameraMotion.ORBIT and the others.
  py::enum_<CameraMotion>(m, "CameraMotion")
      .value("ZOOM", CameraMotion::ZOOM)
      .value("ORBIT", CameraMotion::ORBIT)
      .value("TRUCK_PEDESTAL", CameraMotion::TRUCK_PEDESTAL)
      .value("TRUCK_DOLLY", CameraMotion::TRUCK_DOLLY)
      .value("PAN_TILT", CameraMotion::PAN_TILT)
      .value("PLANAR_MOVE_H", CameraMotion::PLANAR_MOVE_H)
      .value("PLANAR_MOVE_V", CameraMotion::PLANAR_MOVE_V)
      .export_values();
  m.def(
      "MoveCamera",
      [](const Model* model, const Data* data, const Camera* cam, CameraMotion* motion, double dx,
         double dy) {
        const kvModel* mm = ModelOf(model);
        const kvData* d = DataOf(data);
        kvvCamera* c = CameraOf(cam);
        // The motion comes by pointer, so None reaches RequireCast as null. The value is copied
        // while the lock is held, and the released section reads only the copy.
        CameraMotion value = RequireCast(motion, "the CameraMotion");
        // Model and data are separate arguments, so a script can pair data with a model it was not
        // made for; the pair is checked before the native call gets both.
        RequireDataFitsModel(mm, d);
        WithoutGil([&] { kinevo::studio::MoveCamera(mm, d, c, value, dx, dy); });
      },
      py::arg("model"), py::arg("data"), py::arg("cam"), py::arg("motion"), py::arg("dx"),
      py::arg("dy"), "Moves the given camera.");
}

void RegisterUxInteraction(py::module_& m) {
  m.def(
      "move_camera_with_mouse",
      [](const Model* model, const Camera* camera, bool fly_camera) {
        const kvModel* mm = ModelOf(model);
        kvvCamera* c = CameraOf(camera);
        // The input is captured into a local value while the interpreter lock is held, and the
        // camera is then moved from that snapshot without the lock. move_camera_with_keys works
        // the same way.
        CameraInput input = kinevo::studio::CaptureCameraInput();
        return WithoutGil(
            [&] { return kinevo::studio::MoveCameraWithMouse(mm, c, fly_camera, input); });
      },
      py::arg("model"), py::arg("camera"), py::arg("fly_camera"),
      "Moves the camera with this frame's ImGui mouse drags and wheel as Studio maps them. "
      "Returns whether it moved.");
  m.def(
      "move_camera_with_keys",
      [](const Model* model, const Camera* camera, float speed) {
        const kvModel* mm = ModelOf(model);
        kvvCamera* c = CameraOf(camera);
        CameraInput input = kinevo::studio::CaptureCameraInput();
        kinevo::studio::FlyStep step =
            WithoutGil([&] { return kinevo::studio::MoveCameraWithKeys(mm, c, speed, input); });
        // This binding keeps no speed between calls: the caller has to pass the returned speed in
        // again on the next frame.
        return std::make_pair(step.moved, static_cast<double>(step.speed));
      },
      py::arg("model"), py::arg("camera"), py::arg("speed"),
      "Flies the fly camera with this frame's ImGui WASD/QE keys as Studio does. Returns (moved, "
      "speed), with the fly speed for the next frame.");
  m.def(
      "InitPerturb",
      [](const Model* model, const Data* data, const Camera* cam, const Perturb* pert, int active) {
        const kvModel* mm = ModelOf(model);
        kvData* d = DataOf(data);
        kvvCamera* c = CameraOf(cam);
        kvvPerturb* p = PerturbOf(pert);
        RequireDataFitsModel(mm, d);
        // Comes before the engine call, so that a selection outside the model ends in an
        // IndexError instead of being used as an index.
        RequirePerturbSelection(kinevo::studio::PerturbSelectionError(mm, p, c));
        WithoutGil([&] { kinevo::studio::InitPerturb(mm, d, c, p, active); });
      },
      py::arg("model"), py::arg("data"), py::arg("cam"), py::arg("pert"), py::arg("active"),
      "Initializes mouse perturbation.");
  m.def(
      "MovePerturb",
      [](const Model* model, const Data* data, const Camera* cam, const Perturb* pert, int action,
         double reldx, double reldy) {
        const kvModel* mm = ModelOf(model);
        kvData* d = DataOf(data);
        kvvCamera* c = CameraOf(cam);
        kvvPerturb* p = PerturbOf(pert);
        RequireDataFitsModel(mm, d);
        // The check is given the action too, because which parts of the selection are read can
        // depend on it; InitPerturb uses a check without it.
        RequirePerturbSelection(kinevo::studio::MovePerturbSelectionError(mm, p, c, action));
        WithoutGil([&] { kinevo::studio::MovePerturb(mm, d, c, p, action, reldx, reldy); });
      },
      py::arg("model"), py::arg("data"), py::arg("cam"), py::arg("pert"), py::arg("action"),
      py::arg("reldx"), py::arg("reldy"), "Moves mouse perturbation.");
  // The point is an array, so it is exposed as a property: each read builds a new tuple, and
  // changing one coordinate from Python means assigning a whole tuple, which goes through
  // SetPoint.
  py::class_<PickResult>(m, "PickResult")
      .def_readwrite("dist", &PickResult::dist)
      .def_readwrite("body", &PickResult::body)
      .def_readwrite("geom", &PickResult::geom)
      .def_readwrite("flex", &PickResult::flex)
      .def_readwrite("skin", &PickResult::skin)
      .def_property(
          "point",
          [](const PickResult& r) { return py::make_tuple(r.point[0], r.point[1], r.point[2]); },
          &SetPoint);
  m.def(
      "Pick",
      [](const Model* model, const Data* data, const Camera* cam, float x, float y,
         float aspect_ratio, const VisOption* opt) {
        const kvModel* mm = ModelOf(model);
        const kvData* d = DataOf(data);
        const kvvCamera* c = CameraOf(cam);
        const kvvOption* o = RequireCast(opt, "the visual options").get();
        RequireDataFitsModel(mm, d);
        PickResult result =
            WithoutGil([&] { return kinevo::studio::Pick(mm, d, c, x, y, aspect_ratio, o); });
        return result;
      },
      py::arg("model"), py::arg("data"), py::arg("cam"), py::arg("x"), py::arg("y"),
      py::arg("aspect_ratio"), py::arg("opt"), "Picks object under cursor.");
  m.def(
      "camera_to_string",
      [](const Data* data, const Camera* camera) {
        const kvData* d = DataOf(data);
        const kvvCamera* c = CameraOf(camera);
        // DataOf has to run first, because the wrapper is dereferenced here. The wrapper is passed
        // instead of d since the model is looked up from its instance.
        RequireCameraOfData(*data, c);
        // The text is built as a std::string without the lock; the Python str is made afterwards,
        // because creating Python objects needs the lock.
        std::string text = WithoutGil([&] { return kinevo::studio::camera_to_string(d, c); });
        return py::str(text);
      },
      py::arg("data"), py::arg("camera"), "Returns an XML string representation of the camera.");
}

}  // namespace kinevo::python::studio
