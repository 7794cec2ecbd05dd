"""The render options of `_render_filament`, written down from their design tables.

Per class: the fields in member order (which is also the constructor's argument order) with the
value a constructor without arguments gives them. Floats are compared as float32; arrays are
tuples; enums are (enum class, value name).
"""
import math

INF = math.inf

OPTION_DEFAULTS = {
    "ShadowOpts": {"type": ("ShadowType", "SHADOW_TYPE_HARD")},
    "MaterialOpts": {
        "rgb_color_type": ("ColorSpace", "COLORSPACE_SRGB"), "enable_textures": True,
    },
    "HeadlightOpts": {"enable": False, "intensity": 0.0},
    "SkyboxOpts": {"enable": True},
    "HazeOpts": {"enable": True, "color": (1, 1, 1, 1), "ratio": 0.3, "slices": 28},
    "FogOpts": {
        "enable": False, "color": (1, 1, 1), "density": 0.1, "max_opacity": 1.0,
        "distance": 0.0, "cutoff": INF, "height": 0.0, "height_falloff": 1.0,
    },
    "BloomOpts": {
        "enable": False, "quality": ("Quality", "QUALITY_LOW"), "strength": 0.1, "levels": 6,
        "lens_flare": False, "starburst": False,
    },
    "VignetteOpts": {
        "enable": False, "color": (0, 0, 0, 1), "mid_point": 0.5, "roundness": 0.5,
        "feather": 0.5,
    },
    "ReflectionOpts": {"enable": True},
    "DepthOfFieldOpts": {
        "enable": False, "blur_strength": 1.0, "focus_distance": 1.0, "aspect_ratio": 1.0,
        "max_aperture_diameter": 0.01,
    },
    "DitheringOpts": {"type": ("DitheringType", "DITHERING_TYPE_TEMPORAL")},
    "ColorGradingOpts": {
        "tone_mapper": ("ToneMapper", "TONE_MAPPER_PBR_NEUTRAL"),
        "output_color_space": ("ColorSpace", "COLORSPACE_SRGB"),
        "exposure": 0.0, "night_adaptation": 0.0, "contrast": 1.0, "vibrance": 1.0,
        "saturation": 1.0, "temperature": 0.0, "tint": 0.0,
        "out_red": (1, 0, 0), "out_green": (0, 1, 0), "out_blue": (0, 0, 1),
        "shadows": (1, 1, 1, 0), "midtones": (1, 1, 1, 0), "highlights": (1, 1, 1, 0),
        "tonal_ranges": (0, 0.333, 0.55, 1),
        "slope": (1, 1, 1), "offset": (0, 0, 0), "power": (1, 1, 1), "shadow_gamma": (1, 1, 1),
        "mid_point": (1, 1, 1), "highlight_scale": (1, 1, 1),
    },
    "AntialiasingOpts": {"fxaa_enable": True, "tsaa_enable": False, "msaa_samples": 0},
    "AmbientOcclusionOpts": {
        "type": ("AmbientOcclusionType", "AMBIENT_OCCLUSION_TYPE_SCALABLE"),
        "ssct_enable": False, "strength": 1.0, "power": 1.0,
        "quality": ("Quality", "QUALITY_LOW"), "low_pass_filter": ("Quality", "QUALITY_MEDIUM"),
        "upsampling": ("Quality", "QUALITY_LOW"), "radius": 0.3, "bent_normals": False,
    },
}

# RenderOpts: property -> class of the sub-record, in member order, then the switch.
RENDER_OPTS_MEMBERS = {
    "ambient_occlusion": "AmbientOcclusionOpts",
    "antialiasing": "AntialiasingOpts",
    "bloom": "BloomOpts",
    "color_grading": "ColorGradingOpts",
    "depth_of_field": "DepthOfFieldOpts",
    "dithering": "DitheringOpts",
    "fog": "FogOpts",
    "haze": "HazeOpts",
    "headlight": "HeadlightOpts",
    "material": "MaterialOpts",
    "reflection": "ReflectionOpts",
    "shadow": "ShadowOpts",
    "skybox": "SkyboxOpts",
    "vignette": "VignetteOpts",
}

# The registered run, from ContextConfig on to RenderRequest.
OPTION_CLASSES = list(OPTION_DEFAULTS) + ["RenderOpts"]

# Registered names of each class, in order.
OPTION_CLASS_ORDER = {
    name: ["_pybind11_conduit_v1_", "__init__", *fields]
    for name, fields in OPTION_DEFAULTS.items()
}
OPTION_CLASS_ORDER["RenderOpts"] = [
    "_pybind11_conduit_v1_", "__init__", *RENDER_OPTS_MEMBERS, "post_processing"]

# The whole submodule once every class is registered.
COUNTS = {
    "classes": 57,
    "functions": 288,
    "read_write_properties": 172,
    "enum_value_properties": 15,
    "enum_values": 57,
    "constructors": 51,
}

# Each class's share of the counts: (functions with every overload, read-write properties,
# constructors). An enum has its conduit, `__init__`, three `__eq__`, three `__ne__`, `__int__`
# and `__index__`; a struct its conduit, constructor and methods; a handle class its conduit and
# methods.
ENUM_SHARE = (10, 0, 1)
CLASS_SHARES = {
    "Camera": (2, 10, 1), "Rect": (2, 4, 1), "VertexAttribute": (2, 2, 1),
    "ContextConfig": (2, 3, 1),
    **{name: (2, len(fields), 1) for name, fields in OPTION_DEFAULTS.items()},
    "RenderOpts": (2, 15, 1),
    "RenderRequest": (2, 13, 1), "ReadRequest": (5, 1, 1), "FrameStats": (2, 1, 1),
    "TextureConfig": (2, 5, 1), "TextureData": (5, 0, 1), "MeshConfig": (3, 5, 1),
    "MeshData": (6, 3, 1),
    "SceneParams": (2, 0, 1), "LightParams": (2, 10, 1), "Material": (2, 23, 1),
    "RenderableParams": (2, 3, 1), "RenderTargetConfig": (2, 4, 1),
    "Context": (14, 0, 1), "Texture": (5, 0, 0), "Mesh": (2, 0, 0), "Scene": (8, 0, 0),
    "Light": (12, 0, 0), "Renderable": (8, 0, 0), "RenderTarget": (2, 0, 0),
    "ModelResources": (2, 0, 1), "ModelRenderables": (5, 0, 1), "ModelLights": (4, 0, 1),
    "ModelDecorations": (3, 0, 1),
}
