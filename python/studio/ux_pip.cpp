// ux: picture in picture.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include <kinevo/python/interpreter_lock.h>

#include "python/studio/ux_checks.h"
#include "python/studio/ux_registration.h"
#include "python/studio/ux_text.h"
#include "studio/ux/pip.h"

namespace py = pybind11;

namespace kinevo::python::studio {

// An element of pip_gui's lists: converted like the class itself (and shown under its name in the
// signature), except that None is refused with the binding library's cast error, a RuntimeError,
// rather than counting as an element of another type.
template <typename T>
struct PipElement {
  // A copy of the Python object's value, not a reference to it. T must be default constructible,
  // because the caster below creates an empty element before it loads one.
  T value;
};

}  // namespace kinevo::python::studio

namespace pybind11::detail {

// The list conversion picks up this specialization for each element, so it has to be declared
// before pip_gui is bound further down.
template <typename T>
struct type_caster<kinevo::python::studio::PipElement<T>> {
  // The macro declares the caster's own member, also called value, which is why the load below
  // writes to value.value.
  PYBIND11_TYPE_CASTER(kinevo::python::studio::PipElement<T>, make_caster<T>::name);

  bool load(handle src, bool convert) {
    // None has to be caught before the class's own caster sees it: that caster can accept None as
    // a null pointer, and the reference cast after it would then fail as an ordinary type
    // mismatch.
    if (src.is_none()) {
      throw cast_error("Unable to cast None to " +
                       std::string(str(type::of<T>().attr("__name__"))));
    }
    make_caster<T> element;
    // Returning false reports an element of another type, which the caller sees as a TypeError for
    // the whole argument list.
    if (!element.load(src, convert)) return false;
    value.value = cast_op<const T&>(element);
    return true;
  }
};

}  // namespace pybind11::detail

namespace kinevo::python::studio {

void RegisterUxPip(py::module_& m) {
  using kinevo::studio::PipSource;
  using kinevo::studio::PipState;

  py::class_<PipSource>(m, "PipSource")
      .def(py::init([](std::string name, uint64_t texture, float aspect_ratio) {
             // The check reads the string, so it must come before the move that empties it.
             RequireUtf8Text(name, "name");
             return PipSource{std::move(name), texture, aspect_ratio};
           }),
           py::arg("name") = "", py::arg("texture") = 0, py::arg("aspect_ratio") = 1.0f)
      .def_property(
          "name", [](const PipSource& source) { return source.name; },
          [](PipSource& source, std::string name) {
            // A refused name throws before the assignment and leaves the old name in place.
            RequireUtf8Text(name, "name");
            source.name = std::move(name);
          })
      .def_readwrite("texture", &PipSource::texture)
      .def_readwrite("aspect_ratio", &PipSource::aspect_ratio);

  py::class_<PipState>(m, "PipState")
      .def(py::init<>())
      .def_readwrite("camera", &PipState::camera)
      .def_readwrite("texture", &PipState::texture);

  // The lists arrive as copies, so the caller's PipState objects are not changed. Changes made by
  // the panel come back only in the returned list, which the caller has to keep for the next
  // frame.
  m.def(
      "pip_gui",
      [](const std::vector<PipElement<PipSource>>& source_args,
         const std::vector<PipElement<PipState>>& pip_args) {
        std::vector<PipSource> sources;
        std::vector<PipState> pips;
        sources.reserve(source_args.size());
        pips.reserve(pip_args.size());
        for (const auto& source : source_args) sources.push_back(source.value);
        for (const auto& pip : pip_args) pips.push_back(pip.value);
        // With no sources nothing is drawn and no frame guard is made. The result then holds
        // unchanged copies of the states: two pips in, two pips out.
        if (!sources.empty()) {
          const DrawingInFrame drawing;
          // Both vectors are plain C++ data owned by this call, so the panel can work on them
          // without the interpreter lock. The pips go by address so that it can edit the list
          // itself.
          WithoutGil([&] { kinevo::studio::pip_gui(sources, &pips); });
        }
        return pips;
      },
      py::arg("sources"), py::arg("pips"));
}

}  // namespace kinevo::python::studio
