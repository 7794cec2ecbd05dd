"""Texture references as borrowed handles, owning handles with their keep-alive, and embedded
structs read by reference and written by copy. In a child process on the test-only module,
which makes owning Texture handles from a NOOP context."""
from render_support import run_child


def run_ok(code):
    status, out = run_child("import gc, weakref, pytest\nimport _render_filament_host as h\n"
                            "rf = h._render_filament\n" + code + "\nprint('ok')\n")
    assert status == 0 and out.rstrip().endswith("ok"), out


def test_texture_references_are_new_borrowed_handles_of_the_same_texture():
    run_ok("""
f = h.TextureFactory()
t = f.create()
assert type(t) is rf.Texture
tid = h.texture_id(t)
m = rf.Material(normal_texture=t)
a, b = m.normal_texture, m.normal_texture
assert type(a) is rf.Texture and a is not b
assert h.texture_id(a) == h.texture_id(b) == tid
for field in ("color_texture", "opacity_texture", "metallic_texture", "roughness_texture",
              "occlusion_texture", "orm_texture", "emissive_texture"):
    with pytest.raises(ValueError):
        getattr(m, field)
del a, b
gc.collect()
assert h.texture_id(t) == tid  # dropping borrowed handles leaves the texture
m.color_texture = t
with pytest.raises(TypeError):
    m.color_texture = None
assert h.texture_id(m.color_texture) == tid
with pytest.raises(ValueError):
    h.null_texture()
""")


def test_an_owning_handle_keeps_its_factory_alive_and_not_the_other_way():
    run_ok("""
f = h.TextureFactory()
t = f.create()
factory = weakref.ref(f)
del f
gc.collect()
assert factory() is not None
m = rf.Material(color_texture=t)
handle = weakref.ref(t)
del t
gc.collect()
assert handle() is not None  # the material keeps the texture it names
assert h.texture_id(m.color_texture) > 0
del m
gc.collect()
assert handle() is None and factory() is None
""")


def test_embedded_structs_refer_into_their_owner_and_are_written_by_copy():
    run_ok("""
n = h.NestedProbe()
cam = n.camera
assert type(cam) is rf.Camera
cam.frustum_near = 2.0
assert n.camera.frustum_near == 2.0
view = n.camera.pos
view[0] = 3.0
assert n.camera.pos[0] == 3.0
owner = weakref.ref(n)
del n
gc.collect()
assert owner() is not None and cam.frustum_near == 2.0  # the reference keeps its owner
del cam
gc.collect()
assert owner() is not None and view[0] == 3.0  # so does an array taken through it
del view
gc.collect()
assert owner() is None
n = h.NestedProbe()
c = rf.Camera(frustum_far=9)
n.camera = c
c.frustum_far = 1
assert n.camera.frustum_far == 9
n.viewport = rf.Rect(1, 2, 3, 4)
assert (n.viewport.left, n.viewport.height) == (1, 4)
for bad in (None, c, (1, 2, 3, 4)):
    with pytest.raises(TypeError):
        n.viewport = bad
assert n.viewport.width == 3
""")


def test_material_bytes_python_cannot_reach_are_zero_but_the_haze_marker():
    """The renderer hashes the whole record: padding and hidden members must be fixed."""
    run_ok("""
import struct
for m in (rf.Material(), rf.Material(color=[0.5, 0.5, 0.5, 1], decor=True, island_id=3)):
    raw = h.material_bytes(m)
    assert len(raw) == 248
    assert raw[94:96] == bytes(2)                     # padding after decor and selected
    assert raw[96:168] == bytes(72)                   # eight textures and the reflection one
    assert raw[168:244] == bytes(76)                  # reflection normal and view-projection
    assert struct.unpack_from("<f", raw, 244)[0] == -1.0  # not a haze material
    assert struct.unpack_from("<i", raw, 24)[0] == -1      # sleep state: own colour
""")
