// Planar reflection. The mirrored scene was rendered into "Reflection" from the reflected camera;
// a point of the mirror shows there where the main camera sees it, so "ReflectionViewProj" (the
// main camera's view-projection) maps the fragment to its texel. "Reflectance" blends the
// reflection over the surface, its own emission included. A non-zero "ReflectionNormal" (the
// reflecting plane's vector, given in y-up order) limits the reflection to the faces that look
// along it, e.g. a box's top.
// Call after prepareMaterial(), on an opaque material.
void kvAddReflection(inout MaterialInputs material) {
    highp vec4 clip = materialParams.ReflectionViewProj * vec4(getWorldPosition() + getWorldOffset(), 1.0);
    // An all-zero matrix means no reflection image was made for this request.
    if (clip.w <= 0.0) {
        return;
    }
    vec3 plane = materialParams.ReflectionNormal;
    if (dot(plane, plane) > 0.0) {
        vec3 facing = normalize(vec3(plane.x, -plane.z, plane.y));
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
