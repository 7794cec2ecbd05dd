"""The registered surface of `_render_filament`, written down from its design tables.

Kept apart from the code on purpose: the tests compare what the module registers against these
tables, never against the code's own lists.
"""

# (Python name, kind, module-local), in registration order.
CLASSES = [
    ("LightType", "enum", True),
    ("SamplerType", "enum", True),
    ("ColorSpace", "enum", True),
    ("PixelFormat", "enum", True),
    ("VertexAttributeUsage", "enum", True),
    ("VertexAttributeType", "enum", True),
    ("IndexType", "enum", True),
    ("MeshPrimitiveType", "enum", True),
    ("GraphicsApi", "enum", True),
    ("DrawMode", "enum", True),
    ("Quality", "enum", True),
    ("ToneMapper", "enum", True),
    ("ShadowType", "enum", True),
    ("AmbientOcclusionType", "enum", True),
    ("DitheringType", "enum", True),
    ("Camera", "struct", True),
    ("Rect", "struct", True),
    ("VertexAttribute", "struct", True),
    ("ContextConfig", "struct", True),
    ("ShadowOpts", "struct", True),
    ("MaterialOpts", "struct", True),
    ("HeadlightOpts", "struct", True),
    ("SkyboxOpts", "struct", True),
    ("HazeOpts", "struct", True),
    ("FogOpts", "struct", True),
    ("BloomOpts", "struct", True),
    ("VignetteOpts", "struct", True),
    ("ReflectionOpts", "struct", True),
    ("DepthOfFieldOpts", "struct", True),
    ("DitheringOpts", "struct", True),
    ("ColorGradingOpts", "struct", True),
    ("AntialiasingOpts", "struct", True),
    ("AmbientOcclusionOpts", "struct", True),
    ("RenderOpts", "struct", True),
    ("RenderRequest", "struct", True),
    ("ReadRequest", "struct", True),
    ("FrameStats", "struct", True),
    ("TextureConfig", "struct", True),
    ("TextureData", "struct", True),
    ("MeshConfig", "struct", True),
    ("MeshData", "struct", True),
    ("SceneParams", "struct", True),
    ("LightParams", "struct", True),
    ("Material", "struct", True),
    ("RenderableParams", "struct", True),
    ("RenderTargetConfig", "struct", True),
    ("Context", "handle", False),
    ("Texture", "handle", False),
    ("Mesh", "handle", False),
    ("Scene", "handle", False),
    ("Light", "handle", False),
    ("Renderable", "handle", False),
    ("RenderTarget", "handle", False),
    ("ModelResources", "model", True),
    ("ModelRenderables", "model", True),
    ("ModelLights", "model", True),
    ("ModelDecorations", "model", True),
]

# The submodule's attributes in order: rows 1 to 53, the module function, rows 54 to 57.
MODULE_ORDER = [name for name, _, _ in CLASSES[:53]] + ["model_render_opts"] + [
    name for name, _, _ in CLASSES[53:]
]

ENUMS = {
    "LightType": ["LIGHT_SPOT", "LIGHT_DIRECTIONAL", "LIGHT_POINT", "LIGHT_IMAGE"],
    "SamplerType": ["TEXTURE_2D", "TEXTURE_CUBE", "TEXTURE_SKYBOX"],
    "ColorSpace": ["COLORSPACE_AUTO", "COLORSPACE_LINEAR", "COLORSPACE_SRGB"],
    "PixelFormat": [
        "PIXEL_FORMAT_UNKNOWN", "PIXEL_FORMAT_R8", "PIXEL_FORMAT_RGB8", "PIXEL_FORMAT_RGBA8",
        "PIXEL_FORMAT_R32F", "PIXEL_FORMAT_DEPTH32F", "PIXEL_FORMAT_KTX",
    ],
    "VertexAttributeUsage": [
        "VERTEX_ATTRIBUTE_USAGE_POSITION", "VERTEX_ATTRIBUTE_USAGE_NORMAL",
        "VERTEX_ATTRIBUTE_USAGE_TANGENTS", "VERTEX_ATTRIBUTE_USAGE_UV",
        "VERTEX_ATTRIBUTE_USAGE_COLOR",
    ],
    "VertexAttributeType": [
        "VERTEX_ATTRIBUTE_TYPE_FLOAT2", "VERTEX_ATTRIBUTE_TYPE_FLOAT3",
        "VERTEX_ATTRIBUTE_TYPE_FLOAT4", "VERTEX_ATTRIBUTE_TYPE_UBYTE4",
    ],
    "IndexType": ["INDEX_TYPE_U16", "INDEX_TYPE_U32"],
    "MeshPrimitiveType": ["MESH_PRIMITIVE_TYPE_TRIANGLES", "MESH_PRIMITIVE_TYPE_LINES"],
    "GraphicsApi": ["GRAPHICS_API_DEFAULT", "GRAPHICS_API_OPENGL", "GRAPHICS_API_VULKAN"],
    "DrawMode": [
        "DRAW_MODE_DEFAULT", "DRAW_MODE_DEFAULT_NO_TEXTURES", "DRAW_MODE_WIREFRAME",
        "DRAW_MODE_DEPTH", "DRAW_MODE_ISLANDS", "DRAW_MODE_SEGMENTATION_BY_ID",
        "DRAW_MODE_SEGMENTATION_BY_COLOR",
    ],
    "Quality": ["QUALITY_LOW", "QUALITY_MEDIUM", "QUALITY_HIGH", "QUALITY_ULTRA"],
    "ToneMapper": [
        "TONE_MAPPER_LINEAR", "TONE_MAPPER_PBR_NEUTRAL", "TONE_MAPPER_ACES",
        "TONE_MAPPER_ACES_LEGACY", "TONE_MAPPER_FILMIC",
    ],
    "ShadowType": ["SHADOW_TYPE_NONE", "SHADOW_TYPE_HARD", "SHADOW_TYPE_SOFT"],
    "AmbientOcclusionType": [
        "AMBIENT_OCCLUSION_TYPE_NONE", "AMBIENT_OCCLUSION_TYPE_SCALABLE",
        "AMBIENT_OCCLUSION_TYPE_GROUND_TRUTH",
    ],
    "DitheringType": ["DITHERING_TYPE_NONE", "DITHERING_TYPE_TEMPORAL"],
}

# The attributes every enum gets, in order, before its values.
ENUM_MEMBERS = [
    "_pybind11_conduit_v1_", "__entries", "__repr__", "name", "__str__", "__members__",
    "__getstate__", "__hash__", "__init__", "value", "__eq__", "__ne__", "__int__", "__index__",
    "__setstate__",
]

# Per class: the names the binding defines, in registration order, methods registered late
# included (conduit first; `__doc__`, `__module__` and the module-local marker left out).
CLASS_ORDER = {
    "Camera": [
        "_pybind11_conduit_v1_", "__init__", "pos", "forward", "up", "frustum_center",
        "frustum_width", "frustum_bottom", "frustum_top", "frustum_near", "frustum_far",
        "orthographic",
    ],
    "Rect": ["_pybind11_conduit_v1_", "__init__", "left", "bottom", "width", "height"],
    "VertexAttribute": ["_pybind11_conduit_v1_", "__init__", "usage", "type"],
    "ContextConfig": [
        "_pybind11_conduit_v1_", "__init__", "graphics_api", "software_rendering",
        "native_window",
    ],
    "RenderRequest": [
        "_pybind11_conduit_v1_", "__init__", "scene", "camera", "viewport", "target",
        "draw_mode", "post_processing", "reflections", "shadows", "skybox", "haze", "headlight",
        "headlight_color", "headlight_intensity",
    ],
    "ReadRequest": ["_pybind11_conduit_v1_", "__init__", "__del__", "free", "target", "set_buffer"],
    "FrameStats": ["_pybind11_conduit_v1_", "__init__", "frame_rate"],
    "SceneParams": ["_pybind11_conduit_v1_", "__init__"],
    "LightParams": [
        "_pybind11_conduit_v1_", "__init__", "type", "texture", "color", "intensity",
        "cast_shadow", "range", "cutoff", "softness", "shadow_map_size", "bulb_radius",
    ],
    "RenderableParams": [
        "_pybind11_conduit_v1_", "__init__", "cast_shadow", "receive_shadow", "blend_order",
    ],
    "RenderTargetConfig": [
        "_pybind11_conduit_v1_", "__init__", "width", "height", "color_format", "depth_format",
    ],
    "Context": [
        "_pybind11_conduit_v1_", "get_renderer_info", "wait_for_frame", "flush",
        "set_clear_color", "get_frame_stats", "__init__", "create_texture", "create_mesh",
        "create_scene", "create_light", "create_renderable", "create_render_target", "render",
    ],
    "Texture": ["_pybind11_conduit_v1_", "upload", "get_width", "get_height", "get_sampler_type"],
    "Mesh": ["_pybind11_conduit_v1_", "upload"],
    "Scene": [
        "_pybind11_conduit_v1_", "add_light", "remove_light", "add_renderable",
        "remove_renderable", "set_skybox", "configure_from_model", "set_msaa",
    ],
    "Light": [
        "_pybind11_conduit_v1_", "set_active", "set_cast_shadow", "set_color", "set_intensity",
        "set_range", "set_cutoff", "set_softness", "set_bulb_radius", "set_shadow_map_size",
        "set_pose", "get_type",
    ],
    "Renderable": [
        "_pybind11_conduit_v1_", "set_mesh", "set_geom_mesh", "set_material", "set_pose",
        "set_size", "set_cast_shadow", "get_material",
    ],
    "RenderTarget": ["_pybind11_conduit_v1_", "resize"],
    "TextureConfig": [
        "_pybind11_conduit_v1_", "__init__", "width", "height", "format", "color_space",
        "sampler_type",
    ],
    "TextureData": ["_pybind11_conduit_v1_", "__init__", "__del__", "free", "set_image"],
    "MeshConfig": [
        "_pybind11_conduit_v1_", "__init__", "max_vertices", "max_indices", "interleaved",
        "index_type", "primitive_type", "attributes",
    ],
    "MeshData": [
        "_pybind11_conduit_v1_", "__init__", "__del__", "free", "compute_bounds", "bounds_min",
        "bounds_max", "set_vertices", "set_indices",
    ],
    "Material": [
        "_pybind11_conduit_v1_", "__init__", "color", "segmentation_id", "island_id",
        "sleep_state", "uv_scale", "uv_offset", "scissor", "metallic", "roughness", "specular",
        "glossiness", "emissive", "reflectance", "decor", "selected", "color_texture",
        "opacity_texture", "normal_texture", "metallic_texture", "roughness_texture",
        "occlusion_texture", "orm_texture", "emissive_texture",
    ],
}

# Registration steps after the struct rows, as (class or module, name), in order.
LATE_ORDER = [
    ("Context", "get_renderer_info"),
    ("", "model_render_opts"),
    ("Context", "wait_for_frame"), ("Context", "flush"), ("Context", "set_clear_color"),
    ("Context", "get_frame_stats"),
    ("Texture", "upload"), ("Texture", "get_width"), ("Texture", "get_height"),
    ("Texture", "get_sampler_type"),
    ("Mesh", "upload"),
    ("Scene", "add_light"), ("Scene", "remove_light"), ("Scene", "add_renderable"),
    ("Scene", "remove_renderable"), ("Scene", "set_skybox"), ("Scene", "configure_from_model"),
    ("Scene", "set_msaa"),
    ("Light", "set_active"), ("Light", "set_cast_shadow"), ("Light", "set_color"),
    ("Light", "set_intensity"), ("Light", "set_range"), ("Light", "set_cutoff"),
    ("Light", "set_softness"), ("Light", "set_bulb_radius"), ("Light", "set_shadow_map_size"),
    ("Light", "set_pose"), ("Light", "get_type"),
    ("Renderable", "set_mesh"), ("Renderable", "set_geom_mesh"), ("Renderable", "set_material"),
    ("Renderable", "set_pose"), ("Renderable", "set_size"), ("Renderable", "set_cast_shadow"),
    ("RenderTarget", "resize"),
    ("Context", "__init__"), ("Context", "create_texture"), ("Context", "create_mesh"),
    ("Context", "create_scene"), ("Context", "create_light"), ("Context", "create_renderable"),
    ("Context", "create_render_target"),
    ("ReadRequest", "set_buffer"), ("TextureData", "set_image"), ("MeshData", "set_vertices"),
    ("MeshData", "set_indices"), ("MeshConfig", "attributes"),
    ("Renderable", "get_material"), ("Context", "render"),
]

# Constructor defaults of the structs: field -> value read back from `Cls()`. Float arrays as
# tuples; enums as (enum class, value name); "null" for a texture reference that holds nothing.
DEFAULTS = {
    "Camera": {
        "pos": (0, 0, 0), "forward": (0, 0, 0), "up": (0, 0, 0), "frustum_center": 0.0,
        "frustum_width": 0.0, "frustum_bottom": 0.0, "frustum_top": 0.0, "frustum_near": 0.0,
        "frustum_far": 0.0, "orthographic": False,
    },
    "Rect": {"left": 0, "bottom": 0, "width": 0, "height": 0},
    "VertexAttribute": {
        "usage": ("VertexAttributeUsage", "VERTEX_ATTRIBUTE_USAGE_POSITION"),
        "type": ("VertexAttributeType", "VERTEX_ATTRIBUTE_TYPE_FLOAT2"),
    },
    "ContextConfig": {
        "graphics_api": ("GraphicsApi", "GRAPHICS_API_DEFAULT"), "software_rendering": False,
        "native_window": 0,
    },
    "TextureConfig": {
        "width": 0, "height": 0, "format": ("PixelFormat", "PIXEL_FORMAT_UNKNOWN"),
        "color_space": ("ColorSpace", "COLORSPACE_AUTO"),
        "sampler_type": ("SamplerType", "TEXTURE_2D"),
    },
    "MeshConfig": {
        "max_vertices": 0, "max_indices": 0, "interleaved": False,
        "index_type": ("IndexType", "INDEX_TYPE_U16"),
        "primitive_type": ("MeshPrimitiveType", "MESH_PRIMITIVE_TYPE_TRIANGLES"),
    },
    "MeshData": {"compute_bounds": False, "bounds_min": (0, 0, 0), "bounds_max": (0, 0, 0)},
    "Material": {
        "color": (1, 1, 1, 1), "segmentation_id": 0, "island_id": -1, "uv_scale": (1, 1, 1),
        "uv_offset": (0, 0, 0), "scissor": (0, 0, 0, 0), "metallic": -1.0, "roughness": -1.0,
        "specular": -1.0, "glossiness": -1.0, "emissive": -1.0, "reflectance": 0.0,
        "decor": False, "selected": False, "color_texture": "null", "opacity_texture": "null",
        "normal_texture": "null", "metallic_texture": "null", "roughness_texture": "null",
        "occlusion_texture": "null", "orm_texture": "null", "emissive_texture": "null",
    },
}
