"""An image light from Python on OpenGL under the virtual X display: switched off and given a new
intensity, it shines with that intensity at once."""
import os

import numpy as np
import pytest
from studio_client.png_file import write_png

import kinevo

SIZE = 32
OUT_DIR = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
    os.path.dirname(__file__), "../../../build")), "tests", "python", "render")


@pytest.fixture(scope="module")
def ctx(rf):
    os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    return rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))


def test_set_intensity_lights_a_switched_off_image_light_at_once(rf, ctx):
    scene = ctx.create_scene(rf.SceneParams())
    box = ctx.create_renderable(rf.RenderableParams())
    box.set_geom_mesh(kinevo.kvtGeom.BOX, 8, 16, 2)
    box.set_material(rf.Material(color=(0.8, 0.8, 0.8, 1)))
    box.set_size((0.5, 0.5, 0.5))
    scene.add_renderable(box)
    cube = ctx.create_texture(rf.TextureConfig(4, 4, rf.PixelFormat.PIXEL_FORMAT_RGB8,
                                               sampler_type=rf.SamplerType.TEXTURE_CUBE))
    data = rf.TextureData()
    data.set_image(bytes([255]) * (4 * 4 * 3))
    cube.upload(data)
    light = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_IMAGE, texture=cube,
                                            intensity=30000))
    scene.add_light(light)
    target = ctx.create_render_target(rf.RenderTargetConfig(SIZE, SIZE))
    cam = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                    frustum_top=0.5, frustum_near=1, frustum_far=100)

    def centre(name):
        pixels = np.zeros((SIZE, SIZE, 4), np.uint8)
        read = rf.ReadRequest(target)
        read.set_buffer(pixels)
        ctx.render([rf.RenderRequest(scene, cam, rf.Rect(0, 0, SIZE, SIZE), target,
                                     skybox=False)], [read])
        write_png(os.path.join(OUT_DIR, f"image_light_{name}.png"), pixels)
        return int(pixels[SIZE // 2 - 4:SIZE // 2 + 4, SIZE // 2 - 4:SIZE // 2 + 4, :3].mean())

    lit = centre("on")
    light.set_active(False)
    dark = centre("off")
    light.set_intensity(30000)
    relit = centre("off_then_intensity")
    light.set_active(False)  # already off: nothing changes
    still = centre("off_twice")
    assert dark < 5 < lit, (lit, dark)
    assert abs(relit - lit) <= 2 and abs(still - lit) <= 2, (lit, relit, still)
