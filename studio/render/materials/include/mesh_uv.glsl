// Texture coordinates from the mesh's first uv set, scaled and offset per instance ("UvScale",
// "UvOffset"). Needs the uv0 attribute and both parameters.
vec2 kvMeshUv() {
    return getUV0() * materialParams.UvScale.xy + materialParams.UvOffset.xy;
}
