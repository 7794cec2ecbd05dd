"""The whole registered surface of `_render_filament` against the design's counts."""
import pytest

from render_filament_surface import CLASSES, ENUM_MEMBERS, MODULE_ORDER
from render_options_surface import CLASS_SHARES, COUNTS, ENUM_SHARE
from test_registration import public_names

# pybind11's own enum members, present in every enum and not counted as the module's functions.
ENUM_BASE_MEMBERS = set(ENUM_MEMBERS[1:8]) | {"__setstate__"}


def signature_count(function):
    lines = [line for line in (function.__doc__ or "").splitlines() if line.strip()]
    if len(lines) > 1 and lines[1] == "Overloaded function.":
        return sum(1 for line in lines[2:] if line.split(". ", 1)[0].isdigit())
    return 1


def class_counts(cls, kind):
    """(functions with every overload, read-write properties, constructors, `value`, values)."""
    functions = read_write = constructors = value = 0
    for key, attr in vars(cls).items():
        if kind == "enum" and key in ENUM_BASE_MEMBERS:
            continue
        if isinstance(attr, property):
            if attr.fset is not None:
                read_write += 1
            elif kind == "enum" and key == "value":
                value += 1
        # Methods of a pybind11 class are instance methods over built-in functions; the slots
        # that CPython fills in itself are wrapper descriptors and do not count.
        elif type(attr).__name__ == "instancemethod":
            n = signature_count(attr)
            functions += n
            constructors += n if key == "__init__" else 0
    values = len(cls.__members__) if kind == "enum" else 0
    return functions, read_write, constructors, value, values


def share_of(name, kind):
    return ENUM_SHARE if kind == "enum" else CLASS_SHARES[name]


def test_class_shares_add_up_to_the_design_counts():
    totals = [sum(share_of(n, k)[i] for n, k, _ in CLASSES) for i in range(3)]
    assert totals == [COUNTS["functions"], COUNTS["read_write_properties"],
                      COUNTS["constructors"]]


def test_each_registered_class_has_its_share(rf):
    for name, kind, _ in CLASSES:
        if not hasattr(rf, name):
            continue
        counts = class_counts(getattr(rf, name), kind)
        if kind == "handle" and counts[0] == 1:
            continue  # only its conduit so far: its methods come with the handle section
        assert counts[:3] == share_of(name, kind), name


def test_whole_surface_in_order_with_the_design_counts(rf):
    names = public_names(rf)
    assert [n for n in MODULE_ORDER if n in names] == names
    totals = [0] * 5
    for name, kind, _ in CLASSES:
        if hasattr(rf, name):
            totals = [a + b for a, b in zip(totals, class_counts(getattr(rf, name), kind))]
    assert totals[3:] == [COUNTS["enum_value_properties"], COUNTS["enum_values"]]
    if names != MODULE_ORDER:
        pytest.skip(f"{len(names)} of {len(MODULE_ORDER)} names registered so far")
    assert totals[:3] == [COUNTS["functions"], COUNTS["read_write_properties"],
                          COUNTS["constructors"]]
    assert sum(1 for n in names if n in {c for c, _, _ in CLASSES}) == COUNTS["classes"]
