// Texture coordinates for meshes without uvs: the object-space position projected along the
// axis the surface faces most (x-y for faces along z, y-z along x, x-z along y), then scaled and
// offset per instance. Needs the objPos and objNormal variables and "UvScale", "UvOffset".
vec2 kvGeneratedUv() {
    vec3 p = variable_objPos.xyz;
    vec3 n = abs(variable_objNormal.xyz);
    vec2 st;
    if (n.z >= n.x && n.z >= n.y) {
        st = p.xy;
    } else if (n.x >= n.y) {
        st = p.yz;
    } else {
        st = p.xz;
    }
    return st * materialParams.UvScale.xy + materialParams.UvOffset.xy;
}
