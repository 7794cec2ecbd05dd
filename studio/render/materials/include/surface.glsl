// Helpers shared by the surface materials (fragment stage).

// Blended materials hand Filament a premultiplied colour; opaque ones keep the alpha as it is.
vec4 kvSurfaceColor(vec4 color) {
#if defined(BLEND_MODE_OPAQUE)
    return color;
#else
    return vec4(color.rgb * color.a, color.a);
#endif
}

// Light added on top of the shaded colour, in display units: it is not scaled by the camera's
// exposure, so an emission of 1 shows the colour at full strength whatever the light levels.
vec4 kvEmission(vec3 rgb) {
    return vec4(rgb, 0.0);
}
