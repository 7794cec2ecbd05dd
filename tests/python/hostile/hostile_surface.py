"""The Python surface of `kinevo._studio`, found by introspection, and the values its calls take.

`surface()` walks every submodule of `_studio` and lists each module function, constructor,
method, property getter and property setter as a `Target`, with the parameters pybind11 wrote
into the function's signature text. A new function is found without editing anything here.

`World` makes the values of those calls inside one child interpreter: a good value for each
parameter (by its type, else by its name), the same kind of object made from another context or
another model, an object that was never built (`Cls.__new__(Cls)`), one that was destroyed, and a
list of hostile values. Every value has a short label, so a call is written down as
"ux.view_gizmo_gui(model=other, data=good, ...)" and made again from that text alone.
"""
import dataclasses
import math
import os
import re
import threading

# The type names pybind11 writes for numbers.
_INT_TYPES = {"int", "typing.SupportsInt", "typing.SupportsIndex"}
_FLOAT_TYPES = {"float", "typing.SupportsFloat"}
_CONDUIT = "_pybind11_conduit_v1_"

# Methods that end an object's life while the Python object stays: after one of them the object
# is "destroyed" for the harness.
DESTROYERS = ("free", "end_session", "close", "destroy", "release")


@dataclasses.dataclass
class Param:
    name: str
    type: str
    default: str = None  # the default's text, None when the parameter has none


@dataclasses.dataclass
class Target:
    """One callable of the surface. `kind` is "function", "constructor", "method", "getter" or
    "setter"; `owner` is the class (None for module functions)."""

    id: str  # "ux.view_gizmo_gui", "_render_filament.Context.create_texture", "ux.UxState.state="
    kind: str
    module: str
    owner: str = None
    attr: str = None
    params: list = dataclasses.field(default_factory=list)  # after self
    returns: str = ""


def split_top(text, sep=","):
    """Splits at `sep` outside brackets, parentheses and quotes."""
    parts, depth, quote, start = [], 0, None, 0
    for i, ch in enumerate(text):
        if quote:
            if ch == quote:
                quote = None
        elif ch in "'\"":
            quote = ch
        elif ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif ch == sep and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return [p.strip() for p in parts if p.strip()]


def parse_signature(line):
    """'name(a: int, b: str = 'x') -> None' -> ([Param...], returns); None when not a signature."""
    match = re.match(r"^\s*(?:\d+\.\s*)?[\w.]*\((.*)\)\s*->\s*(.*)$", line)
    if not match:
        return None
    params = []
    for part in split_top(match.group(1)):
        if part in ("/", "*") or part.startswith("*"):
            continue
        name, _, rest = part.partition(":")
        type_text, _, default = rest.partition(" = ")
        params.append(Param(name.strip(), type_text.strip(), default.strip() or None))
    return params, match.group(2).strip()


def signatures(func):
    """Every overload's parameters (self included) from a pybind11 function's __doc__."""
    doc = getattr(func, "__doc__", None) or ""
    found = []
    for line in doc.splitlines():
        parsed = parse_signature(line)
        if parsed:
            found.append(parsed)
    return found


def _is_pybind_function(obj):
    return type(obj).__name__ in ("builtin_function_or_method", "instancemethod")


def surface(studio):
    """Every target of `studio` (the `kinevo._studio` module), in a stable order."""
    targets = []
    for mod_name, mod in vars(studio).items():
        if type(mod).__name__ != "module":
            continue
        for name, obj in vars(mod).items():
            if name.startswith("__"):
                continue
            if isinstance(obj, type):
                if obj.__module__ == mod.__name__:
                    targets.extend(_class_targets(mod_name, obj))
            elif _is_pybind_function(obj):
                targets.extend(_function_targets(f"{mod_name}.{name}", "function", mod_name, None,
                                                 name, obj, drop_self=False))
    return targets


def _function_targets(tid, kind, module, owner, attr, func, drop_self):
    sigs = signatures(func) or [([], "")]
    out = []
    for n, (params, returns) in enumerate(sigs):
        if drop_self and params and params[0].name in ("self", "arg0"):
            params = params[1:]
        suffix = f"#{n + 1}" if len(sigs) > 1 else ""
        out.append(Target(tid + suffix, kind, module, owner, attr, params, returns))
    return out


def _class_targets(mod_name, cls):
    out = []
    prefix = f"{mod_name}.{cls.__name__}"
    members = vars(cls)
    for name, obj in members.items():
        if name in ("__doc__", "__module__", "__dict__", "__weakref__") or name.startswith(
                "__pybind11_module_local"):
            continue
        if name == "__init__":
            kind = "constructor"
        elif isinstance(obj, property):
            if obj.fget is not None:
                out.append(Target(f"{prefix}.{name}", "getter", mod_name, cls.__name__, name))
            if obj.fset is not None:
                sigs = signatures(obj.fset)
                params = sigs[0][0][1:2] if sigs and len(sigs[0][0]) > 1 else []
                if not params:
                    returns = (signatures(obj.fget) or [([], "object")])[0][1]
                    params = [Param("value", returns)]
                getter_type = (signatures(obj.fget) or [([], "")])[0][1] if obj.fget else ""
                setter_type = params[0].type
                if setter_type in ("tuple", "list", "object", "") and getter_type:
                    setter_type = getter_type
                params[0] = Param("value", setter_type)
                out.append(Target(f"{prefix}.{name}=", "setter", mod_name, cls.__name__, name,
                                  params))
            continue
        elif isinstance(obj, staticmethod):
            out.extend(_function_targets(f"{prefix}.{name}", "function", mod_name, cls.__name__,
                                         name, obj.__func__, drop_self=False))
            continue
        elif _is_pybind_function(obj):
            kind = "method"
        else:
            continue
        if kind == "constructor" and not _is_pybind_function(obj):
            # No constructor is bound: calling the class is still part of the surface.
            out.append(Target(f"{prefix}.__init__", kind, mod_name, cls.__name__, name, []))
            continue
        out.extend(_function_targets(f"{prefix}.{name}", kind, mod_name, cls.__name__, name, obj,
                                     drop_self=True))
    return out


# ---------------------------------------------------------------------------------------------
# Values


class Unbuilt:
    pass


def _hostile_numbers(kind):
    ints = [("-1", -1), ("0", 0), ("2**31", 2**31), ("2**31-1", 2**31 - 1), ("-2**31", -2**31),
            ("2**63", 2**63), ("-2**63-1", -2**63 - 1), ("2**32", 2**32), ("1<<20", 1 << 20),
            ("100000", 100000)]
    floats = [("nan", math.nan), ("inf", math.inf), ("-inf", -math.inf), ("1e300", 1e300),
              ("-1e300", -1e300), ("5e-324", 5e-324)]
    return ints + floats if kind in ("int", "float") else []


# Labels of the hostile values every parameter gets, whatever its type. The values are made in
# World.hostile(), only when a case uses them.
COMMON_HOSTILE = [
    "None", "object()", "'str'", "b''", "bytes(16MiB)", "'x'*1000000", "'\\0'", "[]", "[None]*4",
    "-1", "0", "2**31", "2**31-1", "-2**31", "2**63", "-2**63-1", "2**32", "1<<20", "100000",
    "nan", "inf", "-inf", "1e300", "float32[0]", "int8[16]", "float64[::2]", "float32[4096,4096]",
    "uint8[3,5,7]", "[nan]*12", "[inf]*12", "[-1]*12", "[2**31]*12", "'/dev/zero'",
    "'/nonexistent/x/y.ini'", "'fifo'", "unbuilt-other", "lambda-raises",
]
# Extra labels for a parameter whose type is a class of the surface (or an engine wrapper).
OBJECT_VARIANTS = ["other", "unbuilt", "destroyed"]


class World:
    """Makes the values of calls in one child interpreter. `flavor` "main" objects are made once
    and shared by the calls that follow (as in a program); "other" objects come from a second
    context and a second model."""

    def __init__(self, tmp):
        import kinevo
        from kinevo import _studio

        self.kinevo, self.studio, self.tmp = kinevo, _studio, tmp
        self.rf = _studio._render_filament
        self.cache = {}
        self.classes = {}
        for mod in vars(_studio).values():
            if type(mod).__name__ == "module":
                for name, obj in vars(mod).items():
                    if isinstance(obj, type) and obj.__module__ == mod.__name__:
                        self.classes.setdefault(name, obj)
        for name, obj in vars(kinevo).items():  # the engine's wrappers and enums
            if isinstance(obj, type) and not name.startswith("_"):
                self.classes.setdefault(name, obj)
        self.targets = {t.id: t for t in surface(_studio)}
        self.building = set()
        self.ui = None

    # --- objects -------------------------------------------------------------------------

    def class_for(self, type_text):
        """The class a parameter type names, or None."""
        text = type_text.replace(" | None", "").strip()
        text = re.sub(r"^typing\.Optional\[(.*)\]$", r"\1", text)
        name = re.split(r"[.:]", text)[-1].rstrip("*& ")
        if name.startswith("Py") and name[2:] in self.classes:
            name = name[2:]
        return self.classes.get(name)

    def _recipe(self, name, flavor):
        """Objects that need more than their constructor's good arguments."""
        kv, rf = self.kinevo, self.rf
        if name == "KvModel":
            return kv.load_model("sample" if flavor == "main" else "fixture_pendulum")
        if name == "KvData":
            return kv.KvData(self.instance("KvModel", flavor))
        if name == "KvSpec":
            model = "sample.json" if flavor == "main" else "fixture_pendulum.json"
            return kv.KvSpec(os.path.join(kv.MODELS_DIR, model))
        if name == "Context":
            return rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
        if name == "Window":
            return self.classes["Window"]("hostile", 320, 240, "opengl")
        if name == "HeadlessUi":
            return self.classes["HeadlessUi"]("hostile")
        return None

    def instance(self, name, flavor="main"):
        """A live object of class `name` (cached per flavor), made by a recipe, by its own
        constructor with good arguments, or by a function of the surface that returns one."""
        key = (name, flavor)
        if key in self.cache:
            return self.cache[key]
        if key in self.building:
            raise RuntimeError(f"cannot build {name}: it needs itself")
        self.building.add(key)
        try:
            obj = self._make(name, flavor)
        finally:
            self.building.discard(key)
        self.cache[key] = obj
        return obj

    def _make(self, name, flavor):
        obj = self._recipe(name, flavor)
        if obj is not None:
            return obj
        cls = self.classes[name]
        members = getattr(cls, "__members__", None)
        if members:
            usable = [v for k, v in members.items()
                      if not re.search(r"UNKNOWN|NONE|INVALID|COUNT", k)]
            return (usable or list(members.values()))[0]
        ctor = [t for t in self.targets.values()
                if t.owner == name and t.kind == "constructor"]
        errors = []
        if name in self.GOOD_OBJECTS:
            return self.GOOD_OBJECTS[name](self, cls, flavor)
        if not ctor:
            try:
                return cls()
            except Exception as e:  # noqa: BLE001
                errors.append(f"{name}(): {e}")
        for t in ctor:
            try:
                # Arguments that default to None are left out: the struct's own defaults are the
                # sound ones; sizes are given.
                return cls(**{p.name: self.good(p, flavor) for p in t.params
                              if p.default != "None" or p.name in ("width", "height")})
            except Exception as e:  # noqa: BLE001 - try the next way of making it
                errors.append(f"{t.id}: {e}")
        for t in self.targets.values():
            if t.kind in ("method", "function") and self._returns(t, name) and t.owner != name:
                try:
                    return self.call_good(t, flavor)
                except Exception as e:  # noqa: BLE001
                    errors.append(f"{t.id}: {e}")
        raise RuntimeError(f"cannot build {name}: " + "; ".join(errors[:3]))

    @staticmethod
    def _returns(target, name):
        return re.split(r"[.:]", target.returns.strip())[-1] == name

    def call_good(self, target, flavor="main"):
        args = [self.good_for(target, p, flavor) for p in target.params]
        if target.owner is None:
            return getattr(getattr(self.studio, target.module), target.attr)(*args)
        recv = self.instance(target.owner, flavor)
        return getattr(recv, target.attr)(*args)

    def destroyed(self, name):
        """A fresh object of class `name` after one of its destroying methods ran."""
        obj = self._make(name, "main")
        for method in DESTROYERS:
            if hasattr(obj, method):
                getattr(obj, method)()
                return obj
        raise LookupError(f"{name} has no destroying method")

    @staticmethod
    def unbuilt(cls):
        return cls.__new__(cls)

    def object_of(self, cls, label, name=None):
        """An object of class `cls` (registered as `name`, by default its own name) of the kind
        `label` names: good, of the other context, never built, or destroyed."""
        name = name or cls.__name__
        if label == "good":
            return self.instance(name)
        if label == "other":
            return self.instance(name, "other")
        if label == "unbuilt":
            return self.unbuilt(cls)
        if label == "destroyed":
            return self.destroyed(name)
        raise KeyError(label)

    def has_destroyer(self, name):
        cls = self.classes.get(name)
        return cls is not None and any(hasattr(cls, m) for m in DESTROYERS)

    # Objects whose default construction is not usable as a good argument.
    GOOD_OBJECTS = {
        "RenderTargetConfig": lambda w, cls, flavor: cls(64, 64),
        "TextureConfig": lambda w, cls, flavor: cls(
            16, 16, w.rf.PixelFormat.PIXEL_FORMAT_RGBA8),
        "MeshConfig": lambda w, cls, flavor: cls(4, 6, [w.rf.VertexAttribute()]),
        "LightParams": lambda w, cls, flavor: cls(w.rf.LightType.LIGHT_SPOT),
    }

    # Good arguments that neither the type nor the name tells: (target id, parameter name).
    GOOD_ARGS = {
        ("window.Window.__init__", "arg3"): lambda w: "opengl",
        ("headless_ui.HeadlessUi.start_session", "handshake"): lambda w: bytes(
            [8, 0, 0, 0, 0, 0, 1, 1]),
        ("headless_ui.HeadlessUi.upload_image", "arg1"): lambda w: bytes(16 * 16 * 4),
        ("headless_ui.HeadlessUi.upload_image", "arg4"): lambda w: 4,
        ("native_viewer_cc.ImguiBridge.upload_image", "img"): lambda w: bytes(64 * 64 * 4),
        ("_render_filament.MeshData.set_vertices", "data"): lambda w: bytes(32),
        ("_render_filament.MeshData.set_indices", "data"): lambda w: bytes(2),
    }

    def good_for(self, target, param, flavor="main"):
        make = self.GOOD_ARGS.get((target.id.split("#")[0], param.name))
        return make(self) if make else self.good(param, flavor)

    # --- good values -----------------------------------------------------------------------

    _NAMED_OBJECTS = {"model": "KvModel", "m": "KvModel", "data": "KvData", "d": "KvData",
                      "spec": "KvSpec", "camera": "KvCamera", "cam": "KvCamera",
                      "perturb": "KvPerturb", "pert": "KvPerturb", "opt": "KvVisOption",
                      "vis_options": "KvVisOption", "ctx": "Context", "context": "Context",
                      "scene": "Scene", "target": "RenderTarget"}

    def good(self, param, flavor="main"):
        import numpy as np

        t, name = param.type, param.name.lower()
        base = t.replace(" | None", "").strip()
        if param.default is not None and param.default not in ("None",) and flavor == "main" \
                and name.endswith("path"):
            return param.default
        if set(re.split(r"\s*\|\s*", base)) <= _INT_TYPES:
            if any(w in name for w in ("width", "height")):
                return 64
            if any(w in name for w in ("size", "count", "capacity", "history", "bytes")):
                return 16
            if name.endswith("id") or "idx" in name or "index" in name:
                return 0
            return 1
        if set(re.split(r"\s*\|\s*", base)) <= _FLOAT_TYPES | _INT_TYPES:
            return 150.0 if "width" in name else 0.5
        if base == "bool":
            return True
        if base in ("str", "os.PathLike", "os.PathLike | str"):
            if "path" in name or "dir" in name or "file" in name:
                return os.path.join(self.tmp, "hostile.ini") if "ini" in name else self.tmp
            return "hostile"
        if base == "bytes":
            return bytes(64 * 64 * 4)
        if base in ("typing_extensions.Buffer", "collections.abc.Buffer", "buffer"):
            return bytearray(64 * 64 * 4)
        if base in ("collections.abc.Iterable", "typing.Iterable"):
            return []
        eigen = re.match(r"^typing\.Annotated\[numpy\.typing\.ArrayLike, numpy\.(\w+), \"\[(\d+), ", base)
        if eigen:
            n = int(eigen.group(2))
            return np.linspace(0.1, 0.9, n).astype(eigen.group(1))
        if base.startswith("collections.abc.Callable") or base == "function":
            return lambda *a, **k: None
        if "ndarray" in base or "NDArray" in base:
            dtype = re.search(r"numpy\.(float32|float64|int32|uint8|uint16|int64|uint32)", base)
            return np.zeros(16, dtype=dtype.group(1) if dtype else "float64")
        seq = re.match(r"^(?:typing\.Annotated\[)?(?:collections\.abc\.Sequence|list)\[(.*?)\]"
                       r"(?:, \"FixedSize\((\d+)\)\"\])?$", base)
        if seq:
            item, n = seq.group(1), int(seq.group(2) or 4)
            return [self.good(Param(param.name + "_item", item), flavor) for _ in range(n)]
        tup = re.match(r"^tuple\[(.*)\]$", base)
        if tup:
            return tuple(self.good(Param(param.name, p), flavor) for p in split_top(tup.group(1)))
        cls = self.class_for(base)
        if cls is not None:
            return self.instance(cls.__name__, flavor)
        if base == "object":
            if name in self._NAMED_OBJECTS:
                return self.instance(self._NAMED_OBJECTS[name], flavor)
            if name in ("img", "image", "pixels"):
                return bytes(64 * 64 * 4)
            return None
        return None

    # --- hostile values ---------------------------------------------------------------------

    def hostile(self, label, param):
        import numpy as np

        table = {
            "None": lambda: None, "object()": object, "'str'": lambda: "str", "b''": lambda: b"",
            "bytes(16MiB)": lambda: bytes(16 << 20), "'x'*1000000": lambda: "x" * 1000000,
            "'\\0'": lambda: "\0", "[]": list, "[None]*4": lambda: [None] * 4,
            "float32[0]": lambda: np.zeros(0, np.float32),
            "int8[16]": lambda: np.zeros(16, np.int8),
            "float64[::2]": lambda: np.zeros(32)[::2],
            "float32[4096,4096]": lambda: np.zeros((4096, 4096), np.float32),
            "uint8[3,5,7]": lambda: np.zeros((3, 5, 7), np.uint8),
            "[nan]*12": lambda: [math.nan] * 12, "[inf]*12": lambda: [math.inf] * 12,
            "[-1]*12": lambda: [-1] * 12, "[2**31]*12": lambda: [2**31] * 12,
            "'/dev/zero'": lambda: "/dev/zero",
            "'/nonexistent/x/y.ini'": lambda: "/nonexistent/x/y.ini",
            "'fifo'": self._fifo,
            "unbuilt-other": self._unbuilt_other,
            "lambda-raises": lambda: _raises,
        }
        for text, value in _hostile_numbers("int"):
            table[text] = (lambda v=value: v)
        if label in table:
            return table[label]()
        cls = self.class_for(param.type) if param else None
        if cls is None and param is not None and param.name.lower() in self._NAMED_OBJECTS:
            cls = self.classes[self._NAMED_OBJECTS[param.name.lower()]]
        return self.object_of(cls, label)

    def object_class(self, param):
        cls = self.class_for(param.type)
        if cls is None and param.name.lower() in self._NAMED_OBJECTS and param.type == "object":
            cls = self.classes[self._NAMED_OBJECTS[param.name.lower()]]
        return cls

    def _fifo(self):
        path = os.path.join(self.tmp, "fifo")
        if not os.path.exists(path):
            os.mkfifo(path)
        return path

    def _unbuilt_other(self):
        # An unbuilt object of a class no parameter asks for.
        return self.unbuilt(self.classes["UxState"])

    # --- a frame of the Studio's interface ----------------------------------------------------

    def open_frame(self):
        if self.ui is None:
            self.ui = self._recipe("HeadlessUi", "main")
        self.studio.ux.set_imgui_context(self.ui.get_context())
        self.ui.new_frame()

    def close_frame(self):
        try:
            self.studio.ux.unwind_imgui_frame()
            self.ui.end_frame()
        except Exception:  # noqa: BLE001 - the frame may be gone already
            pass


def _raises(*args, **kwargs):
    raise RuntimeError("raised by a hostile callback")


def start_thread(fn, daemon=True):
    """Starts fn() on a new thread; returns the thread and a dict that gets, once fn ends, what it
    returned ("value") or what it raised ("error")."""
    box = {}

    def body():
        try:
            box["value"] = fn()
        except BaseException as e:  # noqa: BLE001 - handed to the caller
            box["error"] = e

    thread = threading.Thread(target=body, daemon=daemon)
    thread.start()
    return thread, box


def run_in_thread(fn):
    """Runs fn() on a new thread; returns what it returned or raises what it raised."""
    thread, box = start_thread(fn)
    thread.join()
    if "error" in box:
        raise box["error"]
    return box.get("value")
