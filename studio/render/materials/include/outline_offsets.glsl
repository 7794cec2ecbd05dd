// The selection outline's texel code, shared by its passes. A texel names the nearest selected
// pixel as an integer offset from itself: red and green hold dx + 128 and dy + 128 as bytes,
// alpha is 1 when a selected pixel was found. RGBA8 stores these offsets exactly.

const int kvMaxOutlineOffset = 127;

vec4 kvEncodeOffset(ivec2 offset) {
    return vec4(vec2(offset + 128) / 255.0, 0.0, 1.0);
}

ivec2 kvDecodeOffset(vec4 texel) {
    return ivec2(floor(texel.rg * 255.0 + 0.5)) - 128;
}

bool kvHasSeed(vec4 texel) {
    return texel.a > 0.5;
}

// Pixel of the current fragment inside the pass's viewport, in texels of a source of that size.
ivec2 kvViewportPixel(ivec2 size) {
    return clamp(ivec2(getNormalizedViewportCoord().xy * vec2(size)), ivec2(0), size - 1);
}
