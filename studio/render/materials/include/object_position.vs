// Passes the object-space position to the fragment stage. Needs the variable objPos.
void materialVertex(inout MaterialVertexInputs material) {
    material.objPos = vec4(getPosition().xyz, 0.0);
}
