"""TextureData, MeshConfig and MeshData: byte copies, byte-count checks and their messages."""
import os

import pytest

import kinevo


def layout(rf, interleaved=False, attributes=3, uv="FLOAT2", uv_usage="UV", max_vertices=4,
           max_indices=6, **kw):
    """Position, normal and uv (the first `attributes` of them), 4 vertices and 6 indices."""
    U, T = rf.VertexAttributeUsage, rf.VertexAttributeType
    attrs = [rf.VertexAttribute(U.VERTEX_ATTRIBUTE_USAGE_POSITION, T.VERTEX_ATTRIBUTE_TYPE_FLOAT3),
             rf.VertexAttribute(U.VERTEX_ATTRIBUTE_USAGE_NORMAL, T.VERTEX_ATTRIBUTE_TYPE_FLOAT3),
             rf.VertexAttribute(getattr(U, "VERTEX_ATTRIBUTE_USAGE_" + uv_usage),
                                getattr(T, "VERTEX_ATTRIBUTE_TYPE_" + uv))]
    return rf.MeshConfig(max_vertices=max_vertices, max_indices=max_indices,
                         attributes=attrs[:attributes], interleaved=interleaved, **kw)


def test_mesh_config_attribute_slots(rf):
    U, T = rf.VertexAttributeUsage, rf.VertexAttributeType
    config = layout(rf)
    uv = config.attributes(2)
    assert (uv.usage, uv.type) == (U.VERTEX_ATTRIBUTE_USAGE_UV, T.VERTEX_ATTRIBUTE_TYPE_FLOAT2)
    for i in (3, 15):  # slots past the count read as zero
        a = config.attributes(i)
        assert (a.usage, a.type) == (U.VERTEX_ATTRIBUTE_USAGE_POSITION,
                                     T.VERTEX_ATTRIBUTE_TYPE_FLOAT2)
    uv.usage = U.VERTEX_ATTRIBUTE_USAGE_COLOR  # a copy: the config is unchanged
    assert config.attributes(2).usage == U.VERTEX_ATTRIBUTE_USAGE_UV
    for i in (16, -1, 1000):
        with pytest.raises(IndexError, match="^Index out of range$"):
            config.attributes(i)
    with pytest.raises(TypeError):
        config.attributes(1.0)


def test_mesh_config_takes_at_most_sixteen_attributes(rf):
    attrs = [rf.VertexAttribute() for _ in range(16)]
    assert rf.MeshConfig(attributes=attrs).attributes(15).type == (
        rf.VertexAttributeType.VERTEX_ATTRIBUTE_TYPE_FLOAT2)
    rf.MeshConfig(attributes=tuple(attrs))
    with pytest.raises(ValueError, match="^Too many attributes, maximum allowed is 16$"):
        rf.MeshConfig(attributes=attrs + [rf.VertexAttribute()])
    for bad in ("ab", [1], [None], rf.VertexAttribute()):
        with pytest.raises(TypeError):
            rf.MeshConfig(attributes=bad)


@pytest.mark.parametrize("interleaved", [False, True])
def test_vertex_byte_counts(rf, interleaved):
    config = layout(rf, interleaved)
    data = rf.MeshData()
    data.set_vertices(config, bytes(128))
    with pytest.raises(ValueError, match="^Expected 128 bytes for vertices, but got 100$"):
        data.set_vertices(config, bytes(100))
    data.set_vertices(config, b"")  # empty: clears, no error, whatever the layout
    data.set_vertices(rf.MeshConfig(max_vertices=-3), b"")


def test_index_byte_counts_by_index_type(rf):
    data = rf.MeshData()
    u16 = layout(rf)
    u32 = layout(rf, index_type=rf.IndexType.INDEX_TYPE_U32)
    data.set_indices(u16, bytes(12))
    data.set_indices(u32, bytes(24))
    with pytest.raises(ValueError, match="^Expected 12 bytes for indices, but got 24$"):
        data.set_indices(u16, bytes(24))
    with pytest.raises(ValueError, match="^Expected 24 bytes for indices, but got 12$"):
        data.set_indices(u32, bytes(12))


@pytest.mark.parametrize("field, value, message", [
    ("max_vertices", -4, "Invalid max_vertices: -4"),
    ("max_vertices", 2**62, "Invalid max_vertices: 4611686018427387904"),
    ("max_indices", -1, "Invalid max_indices: -1"),
    ("max_indices", 2**63 - 1, "Invalid max_indices: 9223372036854775807"),
])
def test_negative_and_overflowing_counts_are_refused(rf, field, value, message):
    config = layout(rf)
    setattr(config, field, value)
    data = rf.MeshData()
    setter = data.set_vertices if field == "max_vertices" else data.set_indices
    with pytest.raises(ValueError, match="^" + message + "$"):
        setter(config, bytes(32))


def test_byte_arguments_must_be_bytes(rf):
    config = layout(rf)
    data = rf.MeshData()
    tex = rf.TextureData()
    tex.set_image(b"\x01\x02\x03\x04")
    for bad in (bytearray(128), memoryview(bytes(128)), "x" * 128, None):
        with pytest.raises(TypeError):
            data.set_vertices(config, bad)
        with pytest.raises(TypeError):
            data.set_indices(config, bad)
        with pytest.raises(TypeError):
            tex.set_image(bad)
    with pytest.raises(TypeError):
        data.set_vertices(None, bytes(128))

    class Bytes(bytes):
        pass

    tex.set_image(Bytes(b"\x05"))


def test_free_is_repeatable_and_keeps_the_bounds(rf):
    data = rf.MeshData(compute_bounds=True, bounds_min=[-1, -2, -3], bounds_max=(1, 2, 3))
    data.set_vertices(layout(rf), bytes(128))
    data.set_indices(layout(rf), bytes(12))
    data.bounds_min[0] = -5
    data.free()
    data.free()
    data.__del__()
    assert data.compute_bounds is True
    assert list(data.bounds_min) == [-5, -2, -3] and list(data.bounds_max) == [1, 2, 3]
    tex = rf.TextureData()
    tex.set_image(b"abc")
    tex.set_image(b"")
    tex.free()
    tex.free()


def test_data_objects_dropped_with_their_copies_leak_nothing(rf):
    import resource

    block = bytes(1 << 18)
    config = rf.MeshConfig(max_vertices=1 << 14, attributes=[
        rf.VertexAttribute(type=rf.VertexAttributeType.VERTEX_ATTRIBUTE_TYPE_FLOAT4)])

    def churn():
        for _ in range(200):
            tex = rf.TextureData()
            tex.set_image(block)
            mesh = rf.MeshData()
            mesh.set_vertices(config, block)
            del tex, mesh

    churn()
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    churn()
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    assert after - before < 30 * 1024  # KiB: 100 MiB would leak without the release


def test_freed_data_uploads_as_empty_data(rf):
    """Freed data is empty data: a texture upload of it uploads nothing, a mesh upload of it is
    judged by the renderer's counts like one of data never filled, and setting bytes again
    uploads them."""
    os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    texture = ctx.create_texture(rf.TextureConfig(2, 2, rf.PixelFormat.PIXEL_FORMAT_RGBA8))
    config = layout(rf)
    mesh = ctx.create_mesh(config)
    image, vertices, indices = bytes(16), bytes(128), bytes(12)

    tex = rf.TextureData()
    data = rf.MeshData(compute_bounds=True)
    for free in ("free", "__del__"):
        tex.set_image(image)
        texture.upload(tex)
        data.set_vertices(config, vertices)
        data.set_indices(config, indices)
        mesh.upload(data)
        getattr(tex, free)()
        getattr(tex, free)()
        assert texture.upload(tex) is None
        getattr(data, free)()
        getattr(data, free)()
        with pytest.raises(kinevo.EngineError, match="^Vertex count does not match config.$"):
            mesh.upload(data)
        with pytest.raises(kinevo.EngineError, match="^Vertex count does not match config.$"):
            mesh.upload(rf.MeshData())
    tex.set_image(image)
    texture.upload(tex)
    data.set_vertices(config, vertices)
    data.set_indices(config, indices)
    mesh.upload(data)
    assert ctx.render([], []) > 0



# (what the mesh is made with, what the data is made for, error type, text). Counts that differ
# are the renderer's errors, in its words; a layout the mesh would read past the data's end is
# refused by the binding, which names what differs.
UPLOAD_CASES = [
    ({}, {}, None, None),
    ({"max_vertices": 3000}, {"max_vertices": 3}, kinevo.EngineError,
     "Vertex count does not match config."),
    ({}, {"max_vertices": 3}, kinevo.EngineError, "Vertex count does not match config."),
    ({}, {"max_vertices": 5}, kinevo.EngineError, "Vertex count does not match config."),
    ({}, {"max_indices": 3}, kinevo.EngineError, "Index count does not match config."),
    ({}, {"max_indices": 9}, kinevo.EngineError, "Index count does not match config."),
    ({"u32": True}, {"u32": True, "max_indices": 3}, kinevo.EngineError,
     "Index count does not match config."),
    ({}, {"attributes": 2}, ValueError, "Vertex data has 2 attributes; the mesh has 3."),
    ({}, {"uv": "FLOAT4"}, ValueError,
     "Vertex attribute 2 of the data is uv, float4; the mesh's is uv, float2."),
    ({}, {"uv_usage": "COLOR"}, ValueError,
     "Vertex attribute 2 of the data is color, float2; the mesh's is uv, float2."),
    ({}, {"interleaved": True}, ValueError,
     "Vertex data is interleaved; the mesh's vertices are not."),
    ({}, {"u32": True}, ValueError, "Index data has 32-bit indices; the mesh's are 16-bit."),
]


def test_upload_of_data_made_for_another_configuration(rf):
    os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    sizes = {"FLOAT2": 8, "FLOAT3": 12, "FLOAT4": 16}

    def made(u32=False, **kw):
        index_type = rf.IndexType.INDEX_TYPE_U32 if u32 else rf.IndexType.INDEX_TYPE_U16
        return layout(rf, index_type=index_type, **kw)

    for mesh_made, data_made, error, text in UPLOAD_CASES:
        mesh = ctx.create_mesh(made(**mesh_made))
        config = made(**data_made)
        vertex_bytes = (12, 24, 24 + sizes[data_made.get("uv", "FLOAT2")])[
            data_made.get("attributes", 3) - 1]
        data = rf.MeshData(compute_bounds=True)
        data.set_vertices(config, bytes(vertex_bytes * config.max_vertices))
        data.set_indices(config, bytes((4 if data_made.get("u32") else 2) * config.max_indices))
        if error is None:
            mesh.upload(data)
            continue
        with pytest.raises(error) as raised:
            mesh.upload(data)
        assert (type(raised.value), str(raised.value)) == (error, text), (mesh_made, data_made)
    assert ctx.render([], []) > 0
