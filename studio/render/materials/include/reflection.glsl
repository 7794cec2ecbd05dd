// Planar reflection. The mirrored scene was rendered into "Reflection" from the reflected camera;
// a point of the mirror shows there where the main camera sees it. "Reflectance" blends the
// reflection over the surface, its own emission included. A non-zero "ReflectionNormal" (the
// reflecting plane's vector, given in y-up order) marks a box: only the faces that look along its
// local z axis reflect, e.g. its top.
// The engine's shading frame is the world turned by the scene's image light (if any), so the
// texel is found with the engine's own clip-from-world matrix and the box's axis with its own
// normal matrix (read from the object uniforms: the engine's getter is vertex-only);
// "ReflectionViewProj" (the request camera's view-projection) is the same projection in the
// unturned world, and an all-zero one means no reflection image was made.
// Call after prepareMaterial(), on an opaque material.
void kvAddReflection(inout MaterialInputs material) {
    highp mat4 made = materialParams.ReflectionViewProj;
    if (made[0] == vec4(0.0) && made[1] == vec4(0.0) && made[2] == vec4(0.0) &&
            made[3] == vec4(0.0)) {
        return;
    }
    highp vec4 clip = getClipFromWorldMatrix() * vec4(getWorldPosition(), 1.0);
    if (clip.w <= 0.0) {
        return;
    }
    vec3 plane = materialParams.ReflectionNormal;
    if (dot(plane, plane) > 0.0) {
        vec3 facing = normalize(objectUniforms.worldFromModelNormalMatrix * vec3(0.0, 0.0, 1.0));
        if (dot(getWorldGeometricNormalVector(), facing) < 0.99) {
            return;
        }
    }
    float reflectance = clamp(materialParams.Reflectance, 0.0, 1.0);
    highp vec2 uv = clamp(clip.xy / clip.w * 0.5 + 0.5, 0.0, 1.0);
    vec3 mirrored = texture(materialParams_Reflection, uvToRenderTargetUV(uv)).rgb;
    material.baseColor.rgb *= 1.0 - reflectance;
    material.emissive.rgb = mix(material.emissive.rgb, mirrored, reflectance);
}
