"""The fifteen enums: values, names, comparisons and pickling, from the design tables."""
import pickle

import pytest

from render_filament_surface import ENUMS


@pytest.mark.parametrize("enum_name", sorted(ENUMS))
def test_values_names_and_integers(rf, enum_name):
    cls = getattr(rf, enum_name)
    names = ENUMS[enum_name]
    assert list(cls.__members__) == names
    for number, name in enumerate(names):
        value = getattr(cls, name)
        assert (int(value), value.value, value.name) == (number, number, name)
        assert value.__index__() == number
        assert value == number and not (value != number)
        assert cls(number) == value
        assert pickle.loads(pickle.dumps(value)) == value
    with pytest.raises(TypeError):
        getattr(cls, names[0]) < getattr(cls, names[-1])
    with pytest.raises(TypeError):
        getattr(cls, names[0]) & getattr(cls, names[-1])
    with pytest.raises(TypeError):
        ~getattr(cls, names[0])


def test_values_outside_the_table_and_across_enums(rf):
    unknown = rf.LightType(7)
    assert (unknown.value, unknown.name) == (7, "???")
    assert all(unknown != v for v in rf.LightType.__members__.values())
    assert rf.PixelFormat(6) == rf.PixelFormat.PIXEL_FORMAT_KTX
    assert rf.PixelFormat(6).name == "PIXEL_FORMAT_KTX"
    # Values of two enums never compare equal, even with the same integer.
    assert rf.SamplerType.TEXTURE_CUBE == 1
    assert rf.SamplerType.TEXTURE_CUBE != rf.LightType.LIGHT_DIRECTIONAL
    assert not (rf.SamplerType.TEXTURE_CUBE == rf.LightType.LIGHT_DIRECTIONAL)
    assert rf.Quality.QUALITY_HIGH != None  # noqa: E711 - None is a value like any other
    assert rf.ToneMapper(2) == rf.ToneMapper.TONE_MAPPER_ACES
