// The metallic-roughness family. Factors scale the texture values; unset textures are bound to
// white (or the flat normal), so a factor alone works too.

vec3 kvTangentNormal(vec2 uv) {
    return texture(materialParams_Normal, uv).xyz * 2.0 - 1.0;
}

void kvShadePbr(inout MaterialInputs material, vec4 color, float metallic, float roughness,
        float occlusion, vec2 uv) {
    material.baseColor = kvSurfaceColor(color);
    material.metallic = clamp(materialParams.MetallicFactor * metallic, 0.0, 1.0);
    material.roughness = clamp(materialParams.RoughnessFactor * roughness, 0.0, 1.0);
    material.ambientOcclusion = occlusion;
    material.emissive = kvEmission(max(materialParams.EmissiveFactor, 0.0) *
            texture(materialParams_Emissive, uv).rgb);
}
