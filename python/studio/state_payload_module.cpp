// The `state_payload` submodule of _studio: the web viewer's state payload, client camera message
// and model bundle as byte strings.
#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <kinevo/python/interpreter_lock.h>
#include <kinevo/python/item_cast.h>
#include <kinevo/python/kv_wrapper.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/studio/bytes_view.h"
#include "python/studio/submodules.h"
#include "studio/web/client_camera.h"
#include "studio/web/model_bundle.h"
#include "studio/web/state_payload.h"

namespace kinevo::python {
namespace {

namespace py = pybind11;
namespace web = ::kinevo::studio;
using web::ClientCameraMessage;
using web::ViewerInputState;

// Text of the ValueError that parse_model_bundle raises.
constexpr char kMalformedBundle[] = "malformed model bundle";
// Put in front of each message the bundle writer reports, to form the text of a Python warning.
constexpr char kTextureLeftOut[] = "texture left out of the model bundle: ";

// The engine struct a wrapper points to; a wrapper that holds none is refused.
template <typename T>
const T& Held(const KvWrapper<T>& wrapper, const char* what) {
  // The argument's name leads the text, as in "camera wrapper holds no struct". The reference
  // returned below points into the wrapper's struct, so it must not outlive the wrapper.
  if (!wrapper.get()) throw py::value_error(std::string(what) + " wrapper holds no struct");
  return *wrapper.get();
}

// Copies the bytes into a new Python object, so the source may be a temporary. Needs the
// interpreter lock.
py::bytes ToBytes(std::span<const uint8_t> bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Text that may hold any bytes (a model's paths need not be UTF-8), for a warning.
py::str LenientText(const std::string& text) {
  // With "backslashreplace" an undecodable byte such as 0xff becomes the four characters \xff, so
  // an odd path cannot make the warning itself fail.
  PyObject* str =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "backslashreplace");
  if (!str) throw py::error_already_set();
  // The decoder returned a new reference; stealing it hands it over without raising the count
  // again.
  return py::reinterpret_steal<py::str>(str);
}

// The extra geoms as one contiguous array: items whose wrapper holds no geom are skipped, and only
// the first MAX_EXTRA_GEOMS are kept, though every item is still checked.
std::vector<kvvGeom> CollectGeoms(const py::iterable& extra_geoms) {
  std::vector<kvvGeom> geoms;
  // The hint is 0 for an iterable that offers none, and negative with a Python error set when
  // asking for it raised.
  const Py_ssize_t hint = PyObject_LengthHint(extra_geoms.ptr(), 0);
  if (hint < 0 && PyErr_Occurred()) throw py::error_already_set();
  // The hint is only the caller's claim: one of a billion still reserves no more than the cap.
  // Testing for a positive value first keeps a negative one from turning into a huge size_t.
  if (hint > 0) geoms.reserve(std::min(static_cast<size_t>(hint), web::kMaxExtraGeoms));
  size_t index = 0;
  for (py::handle item : extra_geoms) {
    // The index advances for skipped items too, so it stays the item's position in the caller's
    // iterable.
    const auto& wrapper = CastItem<KvWrapper<kvvGeom_>>(item, index++, "extra_geoms");
    // Going on instead of breaking out is what lets a wrong item past the cap still raise.
    if (!wrapper.get() || geoms.size() >= web::kMaxExtraGeoms) continue;
    // The struct is copied, so Python code run by a later iteration step cannot change what was
    // collected.
    geoms.push_back(*wrapper.get());
  }
  return geoms;
}

// Everything that needs Python happens first, under the lock: refusing empty wrappers, walking the
// geoms, viewing the state. The payload is then written from C++ values alone.
py::bytes SerializeStatePayload(uint32_t model_crc32, int32_t physics_spec,
                                const py::bytes& physics_state, const KvWrapper<kvvCamera_>& camera,
                                const KvWrapper<kvvPerturb_>& perturb,
                                const KvWrapper<kvvOption_>& vis_options,
                                const KvWrapper<kvModel_>& model,
                                const std::vector<uint8_t>& render_flags,
                                const py::iterable& extra_geoms,
                                const ViewerInputState& viewer_input) {
  // The model is checked first, so its error wins when several wrappers are empty. Only its opt,
  // vis and stat go into the blocks.
  const kvModel& raw_model = Held(model, "model");
  const web::ViewerBlocks blocks{Held(camera, "camera"),
                                 Held(perturb, "perturb"),
                                 Held(vis_options, "vis_options"),
                                 raw_model.opt,
                                 raw_model.vis,
                                 raw_model.stat};
  // Iterating may run Python code, so it has to precede the release of the lock. It also follows
  // the wrapper checks, so a refused call does not use up a generator.
  const std::vector<kvvGeom> geoms = CollectGeoms(extra_geoms);
  // The state's bytes object is immutable and held by the caller, so it is read in place.
  const std::span<const uint8_t> state = BytesView(physics_state);
  // The lambda reads the locals by reference; they live until it returns.
  std::vector<uint8_t> payload = WithoutGil([&] {
    return web::SerializeStatePayload(model_crc32, physics_spec, state, blocks, render_flags, geoms,
                                      viewer_input);
  });
  return ToBytes(payload);
}

py::bytes SerializeModelBundle(const KvWrapper<kvModel_>& model) {
  const kvModel* raw = &Held(model, "model");
  // Filled while the lock is away, then reported once it is back, since warnings.warn is Python
  // code.
  std::vector<std::string> warnings;
  std::vector<uint8_t> bundle =
      WithoutGil([&] { return web::SerializeModelBundle(raw, &warnings); });
  if (!warnings.empty()) {
    py::object warn = py::module_::import("warnings").attr("warn");
    for (const std::string& message : warnings) {
      // Stack level 1 points the warning at the Python line that called this function. Under a
      // filter that turns warnings into errors, the first one raises and no bundle is returned.
      warn(LenientText(kTextureLeftOut + message), py::handle(PyExc_UserWarning), 1);
    }
  }
  return ToBytes(bundle);
}

// Returns (model bytes, [(path, data), ...]) with the records in the order of the view. Each part
// is copied, so the result does not keep the input alive.
py::tuple ParseModelBundle(const py::bytes& data) {
  const std::span<const uint8_t> bytes = BytesView(data);
  web::ModelBundleView view;
  if (!web::ParseModelBundle(bytes.data(), bytes.size(), &view)) {
    throw py::value_error(kMalformedBundle);
  }
  py::list records;
  for (const web::ModelBundleRecord& record : view.records) {
    // Decoding is strict here, unlike in LenientText: a path that is not UTF-8 raises
    // UnicodeDecodeError, and the whole parse fails.
    PyObject* path = PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(record.path.data()),
                                          static_cast<Py_ssize_t>(record.path.size()), "strict");
    if (!path) throw py::error_already_set();
    records.append(py::make_tuple(py::reinterpret_steal<py::str>(path), ToBytes(record.data)));
  }
  return py::make_tuple(ToBytes(view.model), records);
}

}  // namespace

void InitStatePayloadSubmodule(py::module_& m) {
  // The functions take the wrapper classes of kinevo._structs; without them the import fails.
  ImportStructs();
  m.doc() = "Kinevo web viewer state payload serialization";

  // The focus arguments are booleans but are stored as 1 or 0, so mouse_focus=True reads back as
  // 1. Assigning to the attribute later stores the number given, without that conversion.
  py::class_<ViewerInputState>(m, "ViewerInputState")
      .def(py::init([](bool mouse_focus, int32_t camera_index, bool keyboard_focus,
                       uint32_t camera_generation) {
             return ViewerInputState{mouse_focus ? 1 : 0, camera_index, keyboard_focus ? 1 : 0,
                                     camera_generation};
           }),
           py::arg("mouse_focus") = false, py::arg("camera_index") = 0,
           py::arg("keyboard_focus") = false, py::arg("camera_generation") = 0)
      .def_readwrite("mouse_focus", &ViewerInputState::mouse_focus)
      .def_readwrite("camera_index", &ViewerInputState::camera_index)
      .def_readwrite("keyboard_focus", &ViewerInputState::keyboard_focus)
      .def_readwrite("camera_generation", &ViewerInputState::camera_generation);

  // No constructor is bound, so Python code gets instances from parse_client_camera only, and
  // their fields are read-only.
  py::class_<ClientCameraMessage>(m, "ClientCameraMessage")
      .def_readonly("generation", &ClientCameraMessage::generation)
      .def_readonly("type", &ClientCameraMessage::type)
      .def_readonly("fixedcamid", &ClientCameraMessage::fixedcamid)
      .def_readonly("trackbodyid", &ClientCameraMessage::trackbodyid)
      .def_readonly("orthographic", &ClientCameraMessage::orthographic)
      .def_property_readonly("lookat",
                             [](const ClientCameraMessage& c) {
                               // The three numbers are copied into a tuple, since a C array has no
                               // direct Python counterpart here.
                               return py::make_tuple(c.lookat[0], c.lookat[1], c.lookat[2]);
                             })
      .def_readonly("distance", &ClientCameraMessage::distance)
      .def_readonly("azimuth", &ClientCameraMessage::azimuth)
      .def_readonly("elevation", &ClientCameraMessage::elevation);

  m.def(
      "parse_client_camera",
      [](const py::bytes& message) -> py::object {
        auto parsed = web::ParseClientCamera(BytesView(message));
        if (!parsed) return py::none();
        // The parsed value is a local, so pybind11 copies it into an object that Python owns.
        return py::cast(*parsed);
      },
      py::arg("message"),
      "Parses the browser's 72-byte camera message. Returns a ClientCameraMessage, or None when "
      "the message is not 72 bytes long, does not start with \"KVCC\", or holds a number that "
      "is not finite. The camera type and the ids fixedcamid and trackbodyid are taken as they "
      "stand: check them against the model before copying them into a camera.");
  m.def(
      "serialize_client_camera",
      [](const KvWrapper<kvvCamera_>& camera, uint32_t generation) {
        // The serialized result is a temporary; ToBytes copies it before the expression ends.
        return ToBytes(web::SerializeClientCamera(Held(camera, "camera"), generation));
      },
      py::arg("camera"), py::arg("generation"));
  m.def("serialize_state_payload", &SerializeStatePayload, py::arg("model_crc32"),
        py::arg("physics_spec"), py::arg("physics_state"), py::arg("camera"), py::arg("perturb"),
        py::arg("vis_options"), py::arg("model"), py::arg("render_flags"), py::arg("extra_geoms"),
        py::arg("viewer_input"));
  // For n = 18446744073709551615 a 64-bit sum would wrap round to a small number, while the Python
  // sum stays exact. A negative n is refused with a TypeError when the argument is converted.
  m.def("max_state_payload_size", [](uint64_t n) {
    // Python integers do not overflow; the sum is formed there.
    PyObject* sum = PyNumber_Add(py::int_(n).ptr(), py::int_(web::kStatePayloadMaxOverhead).ptr());
    if (!sum) throw py::error_already_set();
    return py::reinterpret_steal<py::int_>(sum);
  });
  // Neither bundle function names its argument, so Python has to pass it by position.
  m.def("serialize_model_bundle", &SerializeModelBundle);
  m.def("parse_model_bundle", &ParseModelBundle);
  // The same cap that CollectGeoms applies, so callers can tell how many geoms will be kept.
  m.attr("MAX_EXTRA_GEOMS") = web::kMaxExtraGeoms;
}

}  // namespace kinevo::python
