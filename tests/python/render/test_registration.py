"""Names, order and class conventions of the registered surface."""
import re

import pytest

from render_filament_surface import CLASSES, CLASS_ORDER, ENUM_MEMBERS, ENUMS, LATE_ORDER, MODULE_ORDER

MODULE_LOCAL_PREFIX = "__pybind11_module_local_v"


def public_names(module):
    return [name for name in vars(module) if not name.startswith("__")]


def is_subsequence(part, whole):
    it = iter(whole)
    return all(name in it for name in part)


def registered_classes(rf):
    return [(n, k, local) for n, k, local in CLASSES if hasattr(rf, n)]


def test_names_are_those_of_the_table_in_table_order(rf):
    names = public_names(rf)
    assert set(names) <= set(MODULE_ORDER), set(names) - set(MODULE_ORDER)
    assert is_subsequence(names, MODULE_ORDER)
    # What this build must hold at least: enums, the basic, texture, mesh and material structs,
    # and the handle classes.
    for name in list(ENUMS) + list(CLASS_ORDER) + [n for n, k, _ in CLASSES if k == "handle"]:
        assert name in names


def test_enum_values_are_not_exported(rf):
    for values in ENUMS.values():
        for value in values:
            assert not hasattr(rf, value)


def test_every_class_has_the_conduit_first_and_the_module_local_marker_where_due(rf):
    for name, _, local in registered_classes(rf):
        cls = getattr(rf, name)
        # CPython puts the `__init__` slot, `__doc__` and `__module__` into a new class's
        # dictionary before pybind11 adds anything.
        own = [k for k in vars(cls) if k not in ("__init__", "__doc__", "__module__")
               and not k.startswith(MODULE_LOCAL_PREFIX)]
        assert own[0] == "_pybind11_conduit_v1_", name
        assert any(k.startswith(MODULE_LOCAL_PREFIX) for k in vars(cls)) == local, name


def class_order(cls, base=()):
    return [k for k in vars(cls) if k not in ("__doc__", "__module__", *base)
            and not k.startswith(MODULE_LOCAL_PREFIX)]


@pytest.mark.parametrize("name", sorted(CLASS_ORDER))
def test_struct_attributes_in_registration_order(rf, name):
    order = class_order(getattr(rf, name))
    expected = CLASS_ORDER[name]
    # `__init__` holds the dictionary slot CPython gave it; every other name follows the
    # registration order exactly.
    assert [k for k in order if k != "__init__"] == [k for k in expected if k != "__init__"]


@pytest.mark.parametrize("name", sorted(ENUMS))
def test_enum_attributes_in_registration_order(rf, name):
    order = class_order(getattr(rf, name))
    assert [k for k in order if k != "__init__"] == (
        [k for k in ENUM_MEMBERS if k != "__init__"] + ENUMS[name])


def test_late_methods_follow_the_fields_in_the_order_they_are_registered(rf):
    present = [(c, n) for c, n in LATE_ORDER
               if hasattr(rf, c or n) and (not c or n in vars(getattr(rf, c)))]
    assert ("TextureData", "set_image") in present and ("MeshConfig", "attributes") in present
    for cls_name in {c for c, _ in present if c}:
        keys = list(vars(getattr(rf, cls_name)))
        positions = [keys.index(n) for c, n in present if c == cls_name and n != "__init__"]
        assert positions == sorted(positions), cls_name
    assert list(vars(rf.MeshConfig))[-1] == "attributes"


SIGNATURE_LINE = re.compile(r"^(\d+\. )?([A-Za-z_][A-Za-z_0-9]*)?\(.*\) -> .+$")


def doc_is_only_signatures(doc):
    lines = [line for line in doc.splitlines() if line.strip()]
    if lines and lines[0].endswith("(*args, **kwargs)"):
        assert lines[1] == "Overloaded function."
        lines = lines[2:]
    return all(SIGNATURE_LINE.match(line) for line in lines)


def test_no_docstrings_beyond_the_generated_signatures(rf):
    assert not rf.__doc__
    for name, kind, _ in registered_classes(rf):
        cls = getattr(rf, name)
        if kind != "enum":
            assert not cls.__doc__, name
        for key, attr in vars(cls).items():
            if kind == "enum" and key in ENUM_MEMBERS[1:8]:
                continue  # pybind11's own enum base members
            if isinstance(attr, property):
                assert not attr.__doc__, (name, key)
                for accessor in (attr.fget, attr.fset):
                    if accessor is not None:
                        assert doc_is_only_signatures(accessor.__doc__), (name, key)
            elif callable(attr) and getattr(attr, "__doc__", None) and key != "__init__" or (
                    key == "__init__" and not isinstance(attr, type(object.__init__))):
                assert doc_is_only_signatures(attr.__doc__), (name, key, attr.__doc__)


def test_classes_can_be_subclassed_but_take_no_new_attributes(rf):
    for name, kind, _ in registered_classes(rf):
        cls = getattr(rf, name)
        sub = type("Sub" + name, (cls,), {})
        assert issubclass(sub, cls)
    for obj in (rf.Camera(), rf.Material(), rf.TextureData(), rf.LightType.LIGHT_SPOT):
        with pytest.raises(AttributeError):
            obj.no_such_field = 1


def test_handle_classes_cannot_be_made_from_python(rf):
    for name in ("Texture", "Mesh", "Scene", "Light", "Renderable", "RenderTarget"):
        with pytest.raises(TypeError):
            getattr(rf, name)()
