// The Phong-style family: Filament's specular-glossiness model with a grey specular colour
// ("SpecularFactor"), a glossiness ("GlossinessFactor") and an emission that lets the surface
// glow in its own colour ("EmissiveFactor"). The specular factor is a highlight strength, not a
// reflectance at normal incidence: it maps like Filament's reflectance (0.16 s^2), so the common
// 0.5 gives the 4 % of plastics and the diffuse colour stays intact.
void kvShadePhong(inout MaterialInputs material, vec4 color) {
    material.baseColor = kvSurfaceColor(color);
    float specular = clamp(materialParams.SpecularFactor, 0.0, 1.0);
    material.specularColor = vec3(0.16 * specular * specular);
    material.glossiness = clamp(materialParams.GlossinessFactor, 0.0, 1.0);
    material.emissive = kvEmission(max(materialParams.EmissiveFactor, 0.0) * color.rgb);
}
