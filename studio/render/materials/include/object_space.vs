// Passes the object-space position and normal to the fragment stage, for materials that make
// their own texture coordinates. Needs the variables objPos and objNormal.
void materialVertex(inout MaterialVertexInputs material) {
    material.objPos = vec4(getPosition().xyz, 0.0);
    // The normal matrix is the inverse transpose of the model matrix, so its transpose brings a
    // world normal back to object space (up to scale).
    material.objNormal = vec4(transpose(mat3(getWorldFromModelMatrix())) * material.worldNormal, 0.0);
}
