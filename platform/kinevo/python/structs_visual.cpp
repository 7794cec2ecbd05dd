// Wrappers of the visualisation structs: options, camera, perturbation and visual geom.
#include "platform/kinevo/python/structs_common.h"

#include <cstring>
#include <string>

namespace kinevo::python::structs {

namespace {

// Matches memory that NewOwned() gets from new, and gives the wrapper a plain function to call
// when it releases an owned struct.
template <typename T>
void Delete(T* p) {
  delete p;
}

// Init is a template argument, so every combination is an ordinary function without parameters
// that py::init can take as a factory. The wrapper it returns owns the struct and frees it through
// Delete<T>.
template <typename T, void (*Init)(T*)>
std::unique_ptr<KvWrapper<T>> NewOwned() {
  T* raw = new T;
  // Clearing comes before Init, so a field that Init leaves alone reads as zero instead of
  // leftover heap contents. This needs T to stay a plain C struct.
  std::memset(raw, 0, sizeof(T));
  Init(raw);
  return KvWrapper<T>::NewOwned(raw, Delete<T>);
}

// Stands in for a default function in NewOwned(): a new KvGeom is simply all zeros.
void NoInit(kvvGeom*) {}

// The field accessors below go through here to reach the struct. A wrapper of another type fails
// in the cast, and one without a struct becomes a Python ValueError instead of a null dereference.
template <typename T>
T& Raw(py::object self) {
  T* p = self.cast<KvWrapper<T>&>().get();
  if (!p) throw py::value_error("the wrapper holds no struct");
  return *p;
}

}  // namespace

// The underscore classes have no constructor, so Python can't create them directly. They are
// registered because the `raw` properties return references to these types, which pybind11 can
// convert only for a known class. With reference_internal such a reference keeps its wrapper
// alive.
void BindVisual(py::module_& m) {
  // The raw structs, for bindings that take them by reference.
  py::class_<kvvOption_>(m, "kvvOption_");
  py::class_<kvvCamera_>(m, "kvvCamera_");
  py::class_<kvvPerturb_>(m, "kvvPerturb_");
  py::class_<kvvGeom_>(m, "kvvGeom_");

  // The arrays have no setter, so an assignment to the attribute itself is refused. View()
  // receives the Python object besides the pointer, because the memory belongs to that wrapper.
  py::class_<KvWrapper<kvvOption_>>(m, "KvVisOption")
      .def(py::init(&NewOwned<kvvOption_, kvv_defaultOption>))
      .def_property_readonly("address", [](const KvWrapper<kvvOption_>& w) { return reinterpret_cast<uintptr_t>(w.get()); })
      .def_property_readonly("raw", [](py::object self) -> kvvOption_& { return Raw<kvvOption_>(self); },
                             py::return_value_policy::reference_internal)
      .def_property("label", [](py::object s) { return Raw<kvvOption_>(s).label; },
                    [](py::object s, int v) { Raw<kvvOption_>(s).label = v; })
      .def_property("frame", [](py::object s) { return Raw<kvvOption_>(s).frame; },
                    [](py::object s, int v) { Raw<kvvOption_>(s).frame = v; })
      .def_property_readonly("geomgroup", [](py::object s) { return View(Raw<kvvOption_>(s).geomgroup, {kvNGROUP}, s); })
      .def_property_readonly("sitegroup", [](py::object s) { return View(Raw<kvvOption_>(s).sitegroup, {kvNGROUP}, s); })
      .def_property_readonly("flags", [](py::object s) { return View(Raw<kvvOption_>(s).flags, {kvNVISFLAG}, s); });

  // KV_FIELD_ expands to one more .def_property in the chain, with a getter and a setter that both
  // pass through Raw(). Its type argument is what pybind11 converts the Python value to before the
  // assignment, so a text given for an int field raises TypeError. The macro stays defined until
  // the KvGeom class below.
  py::class_<KvWrapper<kvvCamera_>>(m, "KvCamera")
      .def(py::init(&NewOwned<kvvCamera_, kvv_defaultCamera>))
      .def_property_readonly("address", [](const KvWrapper<kvvCamera_>& w) { return reinterpret_cast<uintptr_t>(w.get()); })
      .def_property_readonly("raw", [](py::object self) -> kvvCamera_& { return Raw<kvvCamera_>(self); },
                             py::return_value_policy::reference_internal)
#define KV_FIELD_(T, name, type)                                          \
  .def_property(#name, [](py::object s) { return Raw<T>(s).name; },       \
                [](py::object s, type v) { Raw<T>(s).name = v; })
      KV_FIELD_(kvvCamera_, type, int) KV_FIELD_(kvvCamera_, fixedcamid, int)
      KV_FIELD_(kvvCamera_, trackbodyid, int) KV_FIELD_(kvvCamera_, orthographic, int)
      KV_FIELD_(kvvCamera_, distance, double) KV_FIELD_(kvvCamera_, azimuth, double)
      KV_FIELD_(kvvCamera_, elevation, double)
      .def_property_readonly("lookat", [](py::object s) { return View(Raw<kvvCamera_>(s).lookat, {3}, s); });

  py::class_<KvWrapper<kvvPerturb_>>(m, "KvPerturb")
      .def(py::init(&NewOwned<kvvPerturb_, kvv_defaultPerturb>))
      .def_property_readonly("address", [](const KvWrapper<kvvPerturb_>& w) { return reinterpret_cast<uintptr_t>(w.get()); })
      .def_property_readonly("raw", [](py::object self) -> kvvPerturb_& { return Raw<kvvPerturb_>(self); },
                             py::return_value_policy::reference_internal)
      KV_FIELD_(kvvPerturb_, select, int) KV_FIELD_(kvvPerturb_, flexselect, int)
      KV_FIELD_(kvvPerturb_, skinselect, int) KV_FIELD_(kvvPerturb_, active, int)
      KV_FIELD_(kvvPerturb_, active2, int) KV_FIELD_(kvvPerturb_, localmass, double)
      KV_FIELD_(kvvPerturb_, scale, double)
      .def_property_readonly("refpos", [](py::object s) { return View(Raw<kvvPerturb_>(s).refpos, {3}, s); })
      .def_property_readonly("refquat", [](py::object s) { return View(Raw<kvvPerturb_>(s).refquat, {4}, s); })
      .def_property_readonly("localpos", [](py::object s) { return View(Raw<kvvPerturb_>(s).localpos, {3}, s); });

  // A wrapper from null() has is_null true and address 0, since those two read the pointer
  // directly. Its fields and `raw` go through Raw() and raise ValueError.
  py::class_<KvWrapper<kvvGeom_>>(m, "KvGeom")
      .def(py::init(&NewOwned<kvvGeom_, NoInit>))
      .def_static("null", []() { return KvWrapper<kvvGeom_>::NewBorrowed(nullptr); },
                  "A wrapper that holds no geom.")
      .def_property_readonly("is_null", [](const KvWrapper<kvvGeom_>& w) { return w.get() == nullptr; })
      .def_property_readonly("address", [](const KvWrapper<kvvGeom_>& w) { return reinterpret_cast<uintptr_t>(w.get()); })
      .def_property_readonly("raw", [](py::object self) -> kvvGeom_& { return Raw<kvvGeom_>(self); },
                             py::return_value_policy::reference_internal)
      KV_FIELD_(kvvGeom_, type, int) KV_FIELD_(kvvGeom_, dataid, int) KV_FIELD_(kvvGeom_, objtype, int)
      KV_FIELD_(kvvGeom_, objid, int) KV_FIELD_(kvvGeom_, category, int) KV_FIELD_(kvvGeom_, matid, int)
#undef KV_FIELD_
      .def_property_readonly("size", [](py::object s) { return View(Raw<kvvGeom_>(s).size, {3}, s); })
      .def_property_readonly("pos", [](py::object s) { return View(Raw<kvvGeom_>(s).pos, {3}, s); })
      .def_property_readonly("mat", [](py::object s) { return View(Raw<kvvGeom_>(s).mat, {3, 3}, s); })
      .def_property_readonly("rgba", [](py::object s) { return View(Raw<kvvGeom_>(s).rgba, {4}, s); })
      .def_property("label", [](py::object s) { return std::string(Raw<kvvGeom_>(s).label); },
                    [](py::object s, const std::string& text) {
                      kvvGeom_& g = Raw<kvvGeom_>(s);
                      // The label is a fixed array, so longer text is cut to sizeof(label) - 1
                      // characters plus the closing NUL. The "%s" format keeps percent signs in
                      // the text literal.
                      std::snprintf(g.label, sizeof(g.label), "%s", text.c_str());
                    });
}

}  // namespace kinevo::python::structs
