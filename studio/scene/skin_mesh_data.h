// Triangle meshes of skins: vertices blended from the current poses of their bones, with
// area-weighted smooth normals, pushed out along them by the skin's inflation. The skin's own
// face list serves as the index buffer.
#pragma once

#include <kinevo/kinevo.h>

#include "studio/scene/interleaved_mesh.h"
#include "studio/render/renderer.h"

namespace kinevo {

class RenderContext;

// The vertices of the skin mesh, apart from the engine. False, with nothing made, after
// reporting a skin whose addresses, face ids, bone bodies or influence vertex ids fall outside
// the model's arrays.
bool MakeSkinMeshData(const kvModel* m, const kvData* d, int skin, InterleavedMeshData* out);

// The skin mesh on the context's engine; null when the skin is malformed (reported). Its
// indices are the model's faces, used in place: the model must outlive the upload.
MeshPtr BuildSkinMeshData(RenderContext* context, const kvModel* m, const kvData* d, int skin);

}  // namespace kinevo
