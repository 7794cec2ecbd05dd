"""Signature texts of a sample of entries, parsed from the generated `__doc__`."""
import pytest

from render_filament_surface import ENUMS

ARRAY3 = 'typing.Annotated[numpy.typing.ArrayLike, numpy.float32, "[3, 1]"]'
ARRAY4 = 'typing.Annotated[numpy.typing.ArrayLike, numpy.float32, "[4, 1]"]'
VIEW3 = 'typing.Annotated[numpy.typing.NDArray[numpy.float32], "[3, 1]", "flags.writeable"]'
INT = "typing.SupportsInt | typing.SupportsIndex"
FLOAT = "typing.SupportsFloat | typing.SupportsIndex"


def split_top_level(text):
    """Splits on commas outside brackets, parentheses and quotes."""
    parts, depth, quote, current = [], 0, None, ""
    for ch in text:
        if quote:
            quote = None if ch == quote else quote
        elif ch in "\"'":
            quote = ch
        elif ch in "[(":
            depth += 1
        elif ch in "])":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def parse(doc, prefix):
    """Parses the signature lines of a doc: [(name, [(arg, type, default)], result)]."""
    out = []
    for line in doc.splitlines():
        line = line.strip()
        if not line or line == "Overloaded function." or line.endswith("(*args, **kwargs)"):
            continue
        if line[0].isdigit():
            line = line.split(". ", 1)[1]
        name, rest = line.split("(", 1)
        args_text, result = rest.rsplit(") -> ", 1)
        args = []
        for part in split_top_level(args_text):
            if part == "/":
                args.append(("/", None, None))
                continue
            arg, _, annotation = part.partition(": ")
            annotation, _, default = annotation.partition(" = ")
            args.append((arg, annotation.replace(prefix, ""), default or None))
        out.append((name, args, result.replace(prefix, "")))
    return out


@pytest.fixture(scope="module")
def prefix(rf):
    return rf.__name__ + "."


def test_camera_constructor_and_views(rf, prefix):
    [(name, args, result)] = parse(rf.Camera.__init__.__doc__, prefix)
    assert (name, result) == ("__init__", "None")
    assert args[0] == ("self", "Camera", None)
    assert args[1:] == [
        ("pos", ARRAY3 + " | None", "None"), ("forward", ARRAY3 + " | None", "None"),
        ("up", ARRAY3 + " | None", "None"),
    ] + [(f"frustum_{n}", FLOAT + " | None", "None")
         for n in ("center", "width", "bottom", "top", "near", "far")] + [
        ("orthographic", "bool | None", "None")]
    [(_, getter_args, getter_result)] = parse(rf.Camera.pos.fget.__doc__, prefix)
    assert getter_result == VIEW3
    [(_, setter_args, _)] = parse(rf.Camera.pos.fset.__doc__, prefix)
    assert setter_args[1][1] == ARRAY3


def test_rect_vertex_attribute_context_config_texture_config(rf, prefix):
    def init_args(cls):
        [(_, args, _)] = parse(cls.__init__.__doc__, prefix)
        return [(a, t) for a, t, d in args[1:] if d == "None"] and args[1:]

    assert init_args(rf.Rect) == [(n, INT + " | None", "None")
                                  for n in ("left", "bottom", "width", "height")]
    assert init_args(rf.VertexAttribute) == [
        ("usage", "VertexAttributeUsage | None", "None"),
        ("type", "VertexAttributeType | None", "None")]
    assert init_args(rf.ContextConfig) == [
        ("graphics_api", "GraphicsApi | None", "None"),
        ("software_rendering", "bool | None", "None"),
        ("native_window", INT + " | None", "None")]
    assert [a for a, _, _ in init_args(rf.TextureConfig)] == [
        "width", "height", "format", "color_space", "sampler_type"]
    assert [a for a, _, _ in init_args(rf.MeshConfig)] == [
        "max_vertices", "max_indices", "attributes", "interleaved", "index_type",
        "primitive_type"]
    assert init_args(rf.MeshConfig)[2] == (
        "attributes", "collections.abc.Sequence[VertexAttribute] | None", "None")


def test_material_names_texture_by_its_cpp_type_before_texture_is_registered(rf, prefix):
    """`Material` comes before `Texture`, so its texture arguments and properties show the
    wrapper's C++ name, and they show no `| None` although the constructor takes None."""
    [(_, args, _)] = parse(rf.Material.__init__.__doc__, prefix)
    names = [a for a, _, _ in args[1:]]
    assert names[0] == "color" and names[4] == "uv_scale" and len(names) == 23
    assert args[1] == ("color", ARRAY4 + " | None", "None")
    textures = args[16:]
    assert [a for a, _, _ in textures] == [
        "color_texture", "opacity_texture", "normal_texture", "metallic_texture",
        "roughness_texture", "occlusion_texture", "orm_texture", "emissive_texture"]
    assert all(t == "kinevo::python::PyTexture" and d == "None" for _, t, d in textures)
    [(_, _, result)] = parse(rf.Material.color_texture.fget.__doc__, prefix)
    assert result == "kinevo::python::PyTexture"


def test_late_methods_name_their_arguments(rf, prefix):
    assert parse(rf.TextureData.set_image.__doc__, prefix) == [
        ("set_image", [("self", "TextureData", None), ("bytes", "bytes", None)], "None")]
    assert parse(rf.MeshData.set_vertices.__doc__, prefix)[0][1][1:] == [
        ("config", "MeshConfig", None), ("vertices", "bytes", None)]
    assert parse(rf.MeshData.set_indices.__doc__, prefix)[0][1][1:] == [
        ("config", "MeshConfig", None), ("indices", "bytes", None)]
    assert parse(rf.MeshConfig.attributes.__doc__, prefix) == [
        ("attributes", [("self", "MeshConfig", None), ("i", INT, None)], "VertexAttribute")]
    assert parse(rf.TextureData.free.__doc__, prefix) == [
        ("free", [("self", "TextureData", None)], "None")]


def test_enum_operators_are_positional_only_with_three_overloads(rf, prefix):
    for enum_name in ENUMS:
        eq = parse(getattr(rf, enum_name).__eq__.__doc__, prefix)
        assert [args[1][1] for _, args, _ in eq] == [enum_name, INT, "object"]
        assert all(args[-1][0] == "/" for _, args, _ in eq)
        [(_, init_args, _)] = parse(getattr(rf, enum_name).__init__.__doc__, prefix)
        assert init_args[1] == ("value", INT, None)


def test_requests_name_handles_registered_later_by_their_cpp_types(rf, prefix):
    [(_, args, _)] = parse(rf.RenderRequest.__init__.__doc__, prefix)
    assert [a for a, _, _ in args[1:]] == [
        "scene", "camera", "viewport", "target", "draw_mode", "post_processing", "reflections",
        "shadows", "skybox", "haze", "headlight", "headlight_color", "headlight_intensity"]
    assert all(d == "None" for _, _, d in args[1:])
    assert args[1][1] == "kinevo::python::PyScene" and args[4][1] == "kinevo::python::PyRenderTarget"
    [(_, _, result)] = parse(rf.RenderRequest.scene.fget.__doc__, prefix)
    assert result == "kinevo::python::PyScene"
    [(_, args, _)] = parse(rf.ReadRequest.__init__.__doc__, prefix)
    assert args[1] == ("target", "kinevo::python::PyRenderTarget", "None")
    [(_, args, result)] = parse(rf.LightParams.texture.fset.__doc__, prefix)
    assert args[1][1] == "kinevo::python::PyTexture"


def test_context_and_handle_methods(rf, prefix):
    [(_, args, result)] = parse(rf.Context.render.__doc__, prefix)
    assert [a for a, _, _ in args] == ["self", "req", "read"] and result == "int"
    assert "RenderRequest" in args[1][1] and "ReadRequest" in args[2][1]
    [(_, args, result)] = parse(rf.Context.create_texture.__doc__, prefix)
    assert args[1] == ("config", "TextureConfig", None) and result == "Texture"
    [(_, args, _)] = parse(rf.Renderable.set_mesh.__doc__, prefix)
    assert [a for a, _, _ in args] == ["self", "mesh", "elem_offset", "elem_count"]
    [(_, args, _)] = parse(rf.Light.set_pose.__doc__, prefix)
    assert [a for a, _, _ in args] == ["self", "position", "direction"]
    [(_, _, result)] = parse(rf.Renderable.get_material.__doc__, prefix)
    assert result == "Material"


def test_model_objects(rf, prefix):
    def signature(function):
        [(_, args, result)] = parse(function.__doc__.replace("kinevo._structs.", ""), prefix)
        return [(a, t, d) for a, t, d in args[1:]], result

    assert signature(rf.ModelResources.__init__) == (
        [("ctx", "Context", None), ("model", "KvModel", None)], "None")
    for cls in (rf.ModelRenderables, rf.ModelLights):
        assert signature(cls.__init__) == (
            [("scene", "Scene", None), ("model_resources", "ModelResources", None)], "None")
        assert signature(cls.update) == ([("data", "KvData", None)], "None")
    assert signature(rf.ModelRenderables.set_options) == ([("opt", "KvVisOption", None)], "None")
    assert signature(rf.ModelRenderables.get_renderable) == (
        [("obj_type", "kvtObj", None), ("obj_index", INT, None), ("sub_index", INT, "-1")],
        "Renderable | None")
    assert signature(rf.ModelLights.get_light) == ([("index", INT, None)], "Light | None")
    assert signature(rf.ModelDecorations.__init__) == (
        [("ctx", "Context", None), ("scene", "Scene", None), ("model", "KvModel", None),
         ("num_geoms", INT, "2000")], "None")
    assert signature(rf.ModelDecorations.update) == (
        [("data", "KvData", None), ("vis_option", "kvvOption_", None),
         ("perturb", "kvvPerturb_", None), ("camera", "kvvCamera_", None),
         ("viewport", "Rect", None),
         ("extra_geoms", "collections.abc.Sequence[kvvGeom_]", None)], "None")
