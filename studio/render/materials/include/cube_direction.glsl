// Lookup direction of a cube-map texture: the object-space position scaled per instance
// ("UvScale"), turned from the scene's z-up frame into the cube map's y-up frame so that the
// map's top face lies on the object's +z side. Needs the objPos variable.
vec3 kvCubeDirection() {
    vec3 d = variable_objPos.xyz * materialParams.UvScale;
    return vec3(d.x, d.z, -d.y);
}
