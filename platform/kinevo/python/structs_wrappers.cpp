// Model, data, options and specification classes, and the stepping functions.
#include "platform/kinevo/python/structs_common.h"

#include <kinevo/kv_error.h>
#include <kinevo/python/interpreter_lock.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kinevo::python::structs {

namespace {

// Hands a raw model to a wrapper that frees it with kv_deleteModel. Callers test for a null model
// first, where the engine's error text is still at hand.
std::unique_ptr<KvModelWrapper> OwnModel(kvModel* m) {
  return KvModelWrapper::NewOwned(m, kv_deleteModel);
}

// The start of the engine's error for a file it read but could not take as a model.
constexpr char kNotAModel[] = "could not load model '";

// The engine's refusal to load the file `path`, raised as Python's own file functions raise
// theirs: ValueError for a file that is not a model, and for a file that could not be read the
// OSError its path shows (FileNotFoundError for a missing file, IsADirectoryError for a folder,
// NotADirectoryError for a path through a file).
[[noreturn]] void ThrowLoadError(const std::string& path, const char* error) {
  // The length leaves out the literal's closing NUL, so this is a prefix test: whatever follows
  // the opening quote, such as the file's name, doesn't matter.
  if (std::strncmp(error, kNotAModel, sizeof(kNotAModel) - 1) == 0) throw py::value_error(error);
  // Plain OSError is the fallback, for example for a file that exists but could not be read.
  PyObject* type = PyExc_OSError;
  struct stat st;
  // The engine returns just a text, so the path is examined again to choose the exception class.
  // The message stays the engine's own.
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) type = PyExc_FileNotFoundError;
    if (errno == ENOTDIR) type = PyExc_NotADirectoryError;
  } else if (S_ISDIR(st.st_mode)) {
    type = PyExc_IsADirectoryError;
  }
  // The Python error is set first and then thrown as error_already_set, which takes over the
  // pending error. This needs Python's lock, so the function must run after WithoutGil() has
  // returned.
  PyErr_SetString(type, error);
  throw py::error_already_set();
}

// A path is handed to the engine as a C string: one with a NUL byte would name another file.
void RequireNoNul(const std::string& path) {
  // The message is the one Python's own file functions use for such a path.
  if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
}

// Returns a model the caller must own, or throws. The path is checked before the engine sees it.
kvModel* LoadFromPath(const std::string& path) {
  RequireNoNul(path);
  char error[8192] = "";  // room for the file's name and the error after it
  // Python's lock is released just for the load, so other Python threads can run while a large
  // file is read. The lambda touches no Python object, and the failure is raised after the lock is
  // held again.
  kvModel* m =
      WithoutGil([&] { return kv_loadModel(path.c_str(), nullptr, error, sizeof(error)); });
  if (!m) ThrowLoadError(path, error);
  return m;
}

// Text has no file behind it, so a failure is a ValueError and needs none of the path checks of
// LoadFromPath().
kvModel* LoadFromText(const std::string& text) {
  char error[1024] = "";
  kvModel* m = kv_parseModel(text.c_str(), error, sizeof(error));
  if (!m) throw py::value_error(error);
  return m;
}

// Finds the model through the `_model` attribute that the replaced KvData.__init__ sets. The
// reference stays good as long as the data object keeps that attribute.
const kvModel& ModelOf(py::handle data) {
  py::object model = py::getattr(data, "_model", py::none());
  if (model.is_none()) throw py::value_error("the data has no model");
  return *model.cast<const KvModelWrapper&>().get();
}

// Run at the start of the functions that take both a model and a data, so that an empty wrapper
// ends in a ValueError before its null pointer reaches the engine.
void CheckPair(const KvModelWrapper& m, const KvDataWrapper& d) {
  if (!m.get() || !d.get()) throw py::value_error("model and data must not be empty");
}

// Takes a long long so that a negative or very large Python number is still visible as such: -1 is
// reported as -1 instead of turning into a large unsigned value that has all bits set.
unsigned int CheckSig(long long sig) {
  if (sig < 0 || sig > kvSTATE_FULL) {
    throw py::value_error("state signature must be in [0, 0x7fff], got " + std::to_string(sig));
  }
  return static_cast<unsigned int>(sig);
}

// Count fields, read-only from Python.
struct Count {
  // The name serves both as the Python property and as the key from_sizes() accepts.
  const char* name;
  int kvModel_::*field;
};
// One table drives the read-only count properties of KvModel and the keys of from_sizes(), so a
// count added here appears in both.
const Count kCounts[] = {{"nq", &kvModel_::nq},
                         {"nv", &kvModel_::nv},
                         {"nu", &kvModel_::nu},
                         {"na", &kvModel_::na},
                         {"nbody", &kvModel_::nbody},
                         {"nbvh", &kvModel_::nbvh},
                         {"nbvhdynamic", &kvModel_::nbvhdynamic},
                         {"njnt", &kvModel_::njnt},
                         {"ntree", &kvModel_::ntree},
                         {"ngeom", &kvModel_::ngeom},
                         {"nsite", &kvModel_::nsite},
                         {"ncam", &kvModel_::ncam},
                         {"nlight", &kvModel_::nlight},
                         {"nflex", &kvModel_::nflex},
                         {"nflexvert", &kvModel_::nflexvert},
                         {"nflexedge", &kvModel_::nflexedge},
                         {"nflexelem", &kvModel_::nflexelem},
                         {"nflexelemkrot", &kvModel_::nflexelemkrot},
                         {"nflexedgeJ", &kvModel_::nflexedgeJ},
                         {"nmesh", &kvModel_::nmesh},
                         {"nskin", &kvModel_::nskin},
                         {"nhfield", &kvModel_::nhfield},
                         {"ntex", &kvModel_::ntex},
                         {"nmat", &kvModel_::nmat},
                         {"neq", &kvModel_::neq},
                         {"ntendon", &kvModel_::ntendon},
                         {"nwrap", &kvModel_::nwrap},
                         {"nJten", &kvModel_::nJten},
                         {"nactuator", &kvModel_::nactuator},
                         {"nJmom", &kvModel_::nJmom},
                         {"nsensor", &kvModel_::nsensor},
                         {"nsensordata", &kvModel_::nsensordata},
                         {"nnumeric", &kvModel_::nnumeric},
                         {"ntext", &kvModel_::ntext},
                         {"nkey", &kvModel_::nkey},
                         {"nmocap", &kvModel_::nmocap},
                         {"nplugin", &kvModel_::nplugin},
                         {"npluginstate", &kvModel_::npluginstate},
                         {"nplastic", &kvModel_::nplastic},
                         {"nuserdata", &kvModel_::nuserdata},
                         {"nhistory", &kvModel_::nhistory},
                         {"nM", &kvModel_::nM},
                         {"nD", &kvModel_::nD},
                         {"njmax", &kvModel_::njmax},
                         {"nnames", &kvModel_::nnames}};

}  // namespace

void BindWrappers(py::module_& m) {
  // The fields are bound straight to the struct's members, so a write from Python changes the
  // options inside the model or specification they came from, not a copy.
  py::class_<kvOption_>(m, "Option")
      .def_readwrite("timestep", &kvOption_::timestep)
      .def_readwrite("impratio", &kvOption_::impratio)
      .def_readwrite("tolerance", &kvOption_::tolerance)
      .def_readwrite("density", &kvOption_::density)
      .def_readwrite("viscosity", &kvOption_::viscosity)
      .def_readwrite("integrator", &kvOption_::integrator)
      .def_readwrite("iterations", &kvOption_::iterations)
      .def_readwrite("disableflags", &kvOption_::disableflags)
      .def_readwrite("enableflags", &kvOption_::enableflags)
      .def_readwrite("disableactuator", &kvOption_::disableactuator)
      .def_property_readonly("gravity", [](py::object self) {
        // The object itself is passed along because the three numbers lie inside the option
        // struct, which in turn lies inside its owner.
        return View(self.cast<kvOption_&>().gravity, {3}, self);
      });

  auto model = py::class_<KvModelWrapper>(m, "KvModel");
  for (const Count& c : kCounts) {
    // The member pointer is copied into a local so that the lambda captures it by value and
    // doesn't depend on the loop variable.
    int kvModel_::*field = c.field;
    model.def_property_readonly(c.name,
                                [field](const KvModelWrapper& w) { return w.get()->*field; });
  }
  model
      .def_static(
          "load", [](const std::string& path) { return OwnModel(LoadFromPath(path)); },
          py::arg("path"))
      .def_static(
          "parse", [](const std::string& text) { return OwnModel(LoadFromText(text)); },
          py::arg("text"))
      .def_static("from_bytes",
                  [](py::bytes data) {
                    // The bytes are copied into a string that lives until the engine has parsed
                    // them. Its length is passed along, so NUL bytes inside the data are kept.
                    std::string bytes = data;
                    char error[512] = "";
                    kvModel* raw = kv_loadModelBuffer(bytes.data(), static_cast<int>(bytes.size()),
                                                      error, sizeof(error));
                    if (!raw) throw py::value_error(error);
                    return OwnModel(raw);
                  })
      .def_static(
          "from_sizes",
          [](py::dict sizes) {
            kvModel proto;
            // Counts the caller doesn't name stay 0. For {"nq": 3, "nv": 3} the prototype holds 3
            // in these two fields and 0 in the others.
            std::memset(&proto, 0, sizeof(proto));
            for (auto item : sizes) {
              // The key is turned into text, so a key that isn't a string ends as an unknown count
              // instead of a failed cast.
              std::string key = py::str(item.first);
              bool found = false;
              for (const Count& c : kCounts) {
                if (key == c.name) {
                  proto.*(c.field) = item.second.cast<int>();
                  found = true;
                }
              }
              // A misspelt count is an error here; ignoring it would give a model that silently
              // lacks what was asked for.
              if (!found) throw py::value_error("unknown model count '" + key + "'");
            }
            char error[512] = "";
            // The prototype carries counts only. The engine allocates the real model from them and
            // reports sizes it refuses through the error text.
            kvModel* raw = kv_makeModel(&proto, error, sizeof(error));
            if (!raw) throw py::value_error(error);
            return OwnModel(raw);
          },
          "A model with the given counts (e.g. nq=3) and default, structurally valid arrays.")
      .def("to_bytes",
           [](const KvModelWrapper& w) {
             // The size is asked first and the buffer made exactly that long, because kv_saveModel
             // writes into memory supplied by the caller. The null file name selects saving to the
             // buffer.
             int size = kv_sizeModel(w.get());
             std::string out(static_cast<size_t>(size), '\0');
             kv_saveModel(w.get(), nullptr, out.data(), size);
             return py::bytes(out);
           })
      .def("copy", [](const KvModelWrapper& w) { return OwnModel(kv_copyModel(nullptr, w.get())); })
      .def_property_readonly(
          "opt",
          [](py::object self) -> kvOption_& { return self.cast<KvModelWrapper&>().get()->opt; },
          py::return_value_policy::reference_internal)
      .def_property_readonly(
          "address", [](const KvModelWrapper& w) { return reinterpret_cast<uintptr_t>(w.get()); })
      .def_property_readonly("qpos0",
                             [](py::object self) {
                               kvModel* raw = self.cast<KvModelWrapper&>().get();
                               // The shape is read from the model at the time of the call, and the
                               // view refers to the model's own array. With nq = 7 the result has
                               // shape (7,).
                               return View(raw->qpos0, {raw->nq}, self);
                             })
      .def_property_readonly("body_mass",
                             [](py::object self) {
                               kvModel* raw = self.cast<KvModelWrapper&>().get();
                               return View(raw->body_mass, {raw->nbody}, self);
                             })
      .def_property_readonly("tree_sleep_policy",
                             [](py::object self) {
                               kvModel* raw = self.cast<KvModelWrapper&>().get();
                               return View(raw->tree_sleep_policy, {raw->ntree}, self);
                             })
      .def("name2id",
           [](const KvModelWrapper& w, int type, const std::string& name) {
             return kv_name2id(w.get(), type, name.c_str());
           })
      .def("id2name", [](const KvModelWrapper& w, int type, int id) -> py::object {
        const char* name = kv_id2name(w.get(), type, id);
        // The engine's null for an id without a name becomes None. Both branches are spelled as
        // py::object because the conditional needs one common type.
        return name ? py::object(py::str(name)) : py::object(py::none());
      });

  // dynamic_attr gives instances a __dict__; without it the `_model` attribute set further down
  // could not be stored.
  auto data_class = py::class_<KvDataWrapper>(m, "KvData", py::dynamic_attr());
  // KV_VIEW_ takes an array's length from the model, since the data holds no counts of its own
  // here. A width of 1 gives a flat array and others a table: with nbody = 5, xpos has shape (5,
  // 3) and xmat (5, 9), while qpos is (nq,).
  data_class
      .def(py::init([](const KvModelWrapper& model) {
             kvData* d = kv_makeData(model.get());
             if (!d) throw py::value_error("could not make data for the model");
             return KvDataWrapper::NewOwned(d, kv_deleteData);
           }),
           py::arg("model"))
      .def_property(
          "time", [](const KvDataWrapper& w) { return w.get()->time; },
          [](KvDataWrapper& w, double t) { w.get()->time = t; })
      .def_property_readonly(
          "address", [](const KvDataWrapper& w) { return reinterpret_cast<uintptr_t>(w.get()); })
#define KV_VIEW_(name, count, per)                             \
  .def_property_readonly(#name, [](py::object self) {          \
    const kvModel& model = ModelOf(self);                      \
    kvData* d = self.cast<KvDataWrapper&>().get();             \
    if ((per) == 1) return View(d->name, {model.count}, self); \
    return View(d->name, {model.count, (per)}, self);          \
  })
          KV_VIEW_(qpos, nq, 1) KV_VIEW_(qvel, nv, 1) KV_VIEW_(qacc, nv, 1) KV_VIEW_(act, na, 1)
              KV_VIEW_(ctrl, nu, 1) KV_VIEW_(qfrc_applied, nv, 1)
                  KV_VIEW_(sensordata, nsensordata, 1) KV_VIEW_(actuator_force, nactuator, 1)
                      KV_VIEW_(xpos, nbody, 3) KV_VIEW_(xquat, nbody, 4) KV_VIEW_(xmat, nbody, 9)
                          KV_VIEW_(geom_xpos, ngeom, 3) KV_VIEW_(geom_xmat, ngeom, 9)
                              KV_VIEW_(mocap_pos, nmocap, 3) KV_VIEW_(mocap_quat, nmocap, 4)
                                  KV_VIEW_(userdata, nuserdata, 1) KV_VIEW_(subtree_com, nbody, 3)
#undef KV_VIEW_
      .def_property_readonly("warning", [](py::object self) {
        kvData* d = self.cast<KvDataWrapper&>().get();
        // The warning table is an array of structs made of two ints, so it can be shown as
        // kvNWARNING rows of two. Another member in that struct would break this layout.
        return View(reinterpret_cast<int*>(d->warning), {kvNWARNING, 2}, self);
      });

  // The data remembers its model: views need its counts, and the model must outlive the data.
  py::object make_data = data_class.attr("__init__");
  // The constructor made by py::init is kept inside the lambda and called first, so a failed
  // construction raises before `_model` is set. Replacing __init__ is needed because the factory
  // above sees just the C++ wrapper, not the Python object whose reference keeps the model alive.
  // is_method makes the function bind to its instance.
  data_class.attr("__init__") = py::cpp_function(
      [make_data](py::object self, py::object model) {
        make_data(self, model);
        self.attr("_model") = model;
      },
      py::is_method(data_class), py::arg("model"));

  // One constructor takes either a file path or the specification's text.
  py::class_<KvSpec>(m, "KvSpec")
      .def(py::init([](const std::string& path_or_text) {
             char error[8192] = "";
             // The first character that isn't blank decides: "  {..." is parsed as text, while
             // "robot.json" is loaded as a file. A string of blanks has no such character and
             // counts as a path. It follows that a relative path beginning with a brace can't be
             // loaded by that bare name.
             size_t first = path_or_text.find_first_not_of(" \t\r\n");
             const bool text = first != std::string::npos && path_or_text[first] == '{';
             if (!text) RequireNoNul(path_or_text);
             kvSpec* spec = text ? kv_parseSpec(path_or_text.c_str(), error, sizeof(error))
                                 : kv_loadSpec(path_or_text.c_str(), nullptr, error, sizeof(error));
             // Errors follow the source: bad text is a ValueError, and a bad file goes through the
             // same choice of exception as a model file.
             if (!spec && text) throw py::value_error(error);
             if (!spec) ThrowLoadError(path_or_text, error);
             return std::make_unique<KvSpec>(spec);
           }),
           py::arg("path_or_text"))
      .def_property_readonly(
          "option", [](py::object self) -> kvOption_& { return *self.cast<KvSpec&>().option(); },
          py::return_value_policy::reference_internal)
      .def("compile",
           [](const KvSpec& spec) {
             char error[1024] = "";
             // The compiled model has an owner of its own, so the result doesn't depend on how
             // long the specification lives.
             kvModel* raw = kv_compile(spec.get(), error, sizeof(error));
             if (!raw) throw py::value_error(error);
             return OwnModel(raw);
           })
      .def_property_readonly("address",
                             [](const KvSpec& s) { return reinterpret_cast<uintptr_t>(s.get()); });

  // Module-level forms of KvModel.load and KvModel.parse, sharing the same helpers and so the same
  // exceptions.
  m.def(
      "load_model_file", [](const std::string& path) { return OwnModel(LoadFromPath(path)); },
      py::arg("path"));
  m.def(
      "parse_model", [](const std::string& text) { return OwnModel(LoadFromText(text)); },
      py::arg("text"));
  m.def(
      "step",
      [](const KvModelWrapper& model, KvDataWrapper& data, int nstep) {
        CheckPair(model, data);
        if (nstep < 0) throw py::value_error("nstep must not be negative");
        // Python's lock is released once around the whole loop, not per step, which keeps long
        // runs cheap and lets other Python threads work. Nothing inside may touch a Python object.
        // With nstep = 0 the loop doesn't run and the data stays as it is.
        WithoutGil([&] {
          for (int i = 0; i < nstep; ++i) kv_step(model.get(), data.get());
        });
      },
      py::arg("model"), py::arg("data"), py::arg("nstep") = 1);
  m.def(
      "forward",
      [](const KvModelWrapper& model, KvDataWrapper& data) {
        CheckPair(model, data);
        WithoutGil([&] { kv_forward(model.get(), data.get()); });
      },
      py::arg("model"), py::arg("data"));
  // Runs under Python's lock, unlike step and forward. The two engine calls are made as a pair, in
  // this order, on the same data.
  m.def("kinematics", [](const KvModelWrapper& model, KvDataWrapper& data) {
    CheckPair(model, data);
    kv_kinematics(model.get(), data.get());
    kv_comPos(model.get(), data.get());
  });
  m.def(
      "reset_data",
      [](const KvModelWrapper& model, KvDataWrapper& data, py::object keyframe) {
        CheckPair(model, data);
        // None selects the general reset; a number must name one of the model's keyframes.
        if (keyframe.is_none()) {
          kv_resetData(model.get(), data.get());
          return;
        }
        int key = keyframe.cast<int>();
        // With nkey = 2 the accepted numbers are 0 and 1, and a model without keyframes refuses
        // every number. Negative values don't count from the end as Python indices do.
        if (key < 0 || key >= model.get()->nkey) {
          throw py::index_error("keyframe must be in [0, " + std::to_string(model.get()->nkey) +
                                "), got " + std::to_string(key));
        }
        kv_resetDataKeyframe(model.get(), data.get(), key);
      },
      py::arg("model"), py::arg("data"), py::arg("keyframe") = py::none());
  m.def("reset_ctrl", [](const KvModelWrapper& model, KvDataWrapper& data) {
    CheckPair(model, data);
    kv_resetCtrl(model.get(), data.get());
  });
  m.def(
      "state_size",
      [](const KvModelWrapper& model, long long sig) {
        // The length of the vector that get_state returns and set_state expects for the same
        // signature.
        return kv_stateSize(model.get(), CheckSig(sig));
      },
      py::arg("model"), py::arg("sig"));
  m.def(
      "get_state",
      [](const KvModelWrapper& model, const KvDataWrapper& data, long long sig) {
        CheckPair(model, data);
        unsigned int s = CheckSig(sig);
        // The array is new and sized for exactly the components in the signature, so the engine's
        // write fits and the result doesn't change when the data moves on.
        py::array_t<double> out(kv_stateSize(model.get(), s));
        kv_getState(model.get(), data.get(), out.mutable_data(), s);
        return out;
      },
      py::arg("model"), py::arg("data"), py::arg("sig"));
  m.def(
      "set_state",
      [](const KvModelWrapper& model, KvDataWrapper& data,
         py::array_t<double, py::array::c_style | py::array::forcecast> state, long long sig) {
        // The forcecast and c_style flags have already turned lists, integers or strided arrays
        // into contiguous doubles, so state.data() can be read as one plain block.
        CheckPair(model, data);
        unsigned int s = CheckSig(sig);
        py::ssize_t need = kv_stateSize(model.get(), s);
        // The engine gets a bare pointer without a length, so a shorter array would be read past
        // its end. A table of shape (n, 1) is refused as well, although it holds the right number
        // of values.
        if (state.ndim() != 1 || state.shape(0) != need) {
          throw py::value_error("state must have shape (" + std::to_string(need) + ",)");
        }
        kv_setState(model.get(), data.get(), state.data(), s);
      },
      py::arg("model"), py::arg("data"), py::arg("state"), py::arg("sig"));
  m.def(
      "set_error_mode", [](int mode) { return kvu_setErrorMode(mode); }, py::arg("mode"));
  m.def("get_error_mode", []() { return kvu_getErrorMode(); });
  // The text is passed as an argument of "%s", so percent signs in it are not taken as a format.
  m.def(
      "engine_error", [](const std::string& text) { kvu_error("%s", text.c_str()); },
      "Reports an engine error with this text (for tests of the error path).");
}

}  // namespace kinevo::python::structs
