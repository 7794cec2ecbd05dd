// The Phong-style family: Filament's specular-glossiness model with a grey specular colour
// ("SpecularFactor"), a glossiness ("GlossinessFactor") and an emission that lets the surface
// glow in its own colour ("EmissiveFactor").
void kvShadePhong(inout MaterialInputs material, vec4 color) {
    material.baseColor = kvSurfaceColor(color);
    material.specularColor = vec3(clamp(materialParams.SpecularFactor, 0.0, 1.0));
    material.glossiness = clamp(materialParams.GlossinessFactor, 0.0, 1.0);
    material.emissive = kvEmission(max(materialParams.EmissiveFactor, 0.0) * color.rgb);
}
