// libFuzzer harness for the model-scene geometry builders: a small model whose index and
// address arrays come from the fuzz input (meshes, hull records, height fields, flexes, skins
// and tendon wrap points) must be refused with a message or built within its arrays, never read
// or written outside them. Built and run by scripts/fuzz.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <kinevo/kinevo.h>

#include "studio/scene/flex_mesh_data.h"
#include "studio/scene/model_mesh_data.h"
#include "studio/scene/skin_mesh_data.h"
#include "studio/scene/tendon_path.h"

namespace {

// Reads ints from the input, then zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Packs up to four bytes, first byte highest, and folds them into lo..hi with both ends
  // included. For Next(-4, 40) the span is 45, so bytes 0 0 0 50 give 50 % 45 = 5 and the result
  // 1. Once the input runs out v stays 0 and the result is lo, not 0.
  int Next(int lo, int hi) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && at_ < size_; ++i) v = (v << 8) | data_[at_++];
    return lo + static_cast<int>(v % static_cast<uint32_t>(hi - lo + 1));
  }
  // Goes below zero and past the largest array size drawn below (24), so an address or count can
  // miss its array on either side.
  int Any() { return Next(-4, 40); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void FillInts(int* values, int n, Input& in) {
  for (int i = 0; i < n; ++i) values[i] = in.Any();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static initializer, so the error mode and log handler are set once, on the first input,
  // before any model is made.
  static const bool quiet = [] {
    kvu_setErrorMode(kvERRMODE_RETURN);
    kvu_setLogHandler([](const kvLogRecord*) {});
    return true;
  }();
  (void)quiet;
  Input in(data, size);
  kvModel sizes;
  // Sizes that are not drawn below stay 0.
  std::memset(&sizes, 0, sizeof(sizes));
  sizes.nbody = in.Next(1, 3);
  sizes.ngeom = in.Next(0, 3);
  // One object of each kind, so that id 0, which every builder call below uses, exists.
  sizes.nmesh = sizes.nhfield = sizes.nflex = sizes.nskin = sizes.ntendon = 1;
  sizes.nmeshvert = sizes.nmeshnormal = sizes.nmeshtexcoord = in.Next(0, 8);
  sizes.nmeshface = in.Next(0, 4);
  sizes.nmeshgraph = in.Next(0, 24);
  sizes.nhfielddata = in.Next(0, 16);
  sizes.nflexvert = in.Next(0, 6);
  sizes.nflexelem = in.Next(0, 3);
  sizes.nflexelemdata = in.Next(0, 12);
  sizes.nflexshelldata = in.Next(0, 12);
  sizes.nflextexcoord = in.Next(0, 6);
  sizes.nskinvert = sizes.nskintexvert = in.Next(0, 6);
  sizes.nskinface = in.Next(0, 3);
  sizes.nskinbone = in.Next(0, 2);
  sizes.nskinbonevert = in.Next(0, 6);
  sizes.nwrap = in.Next(0, 3);
  // The arrays get the sizes drawn above; the values filled in afterwards are drawn independently
  // of them.
  kvModel* m = kv_makeModel(&sizes, nullptr, 0);
  if (!m) return 0;
  kvData* d = kv_makeData(m);
  if (!d) {
    // This early return skips the cleanup at the end, so the model is freed here.
    kv_deleteModel(m);
    return 0;
  }

  for (int* field : {m->mesh_vertadr, m->mesh_vertnum, m->mesh_normaladr, m->mesh_normalnum,
                     m->mesh_texcoordadr, m->mesh_texcoordnum, m->mesh_faceadr, m->mesh_facenum,
                     m->mesh_graphadr, m->hfield_nrow, m->hfield_ncol, m->hfield_adr}) {
    // One value each, since there is a single mesh and a single height field.
    FillInts(field, 1, in);
  }
  FillInts(m->mesh_face, 3 * m->nmeshface, in);
  FillInts(m->mesh_facenormal, 3 * m->nmeshface, in);
  FillInts(m->mesh_facetexcoord, 3 * m->nmeshface, in);
  FillInts(m->mesh_graph, m->nmeshgraph, in);
  // Zero and negative quad counts are included.
  m->vis.quality.numquads = in.Next(-2, 4);
  m->vis.quality.numslices = in.Next(0, 80);
  m->flex_dim[0] = in.Next(0, 4);
  for (int* field :
       {m->flex_vertadr, m->flex_vertnum, m->flex_elemadr, m->flex_elemnum, m->flex_elemdataadr,
        m->flex_shelladr, m->flex_shellnum, m->flex_texcoordadr}) {
    FillInts(field, 1, in);
  }
  FillInts(m->flex_elem, m->nflexelemdata, in);
  FillInts(m->flex_elemtexcoord, m->nflexelemdata, in);
  FillInts(m->flex_elemmatid, m->nflexelem, in);
  FillInts(m->flex_shell, m->nflexshelldata, in);
  for (int* field : {m->skin_vertadr, m->skin_vertnum, m->skin_faceadr, m->skin_facenum,
                     m->skin_boneadr, m->skin_bonenum, m->skin_texcoordadr}) {
    FillInts(field, 1, in);
  }
  FillInts(m->skin_face, 3 * m->nskinface, in);
  FillInts(m->skin_bonebodyid, m->nskinbone, in);
  FillInts(m->skin_bonevertadr, m->nskinbone, in);
  FillInts(m->skin_bonevertnum, m->nskinbone, in);
  FillInts(m->skin_bonevertid, m->nskinbonevert, in);
  // The wrap arrays belong to the data, not the model, so they are filled through d.
  d->ten_wrapadr[0] = in.Any();
  d->ten_wrapnum[0] = in.Any();
  // Two entries per wrap: nwrap = 3 fills indices 0 to 5.
  for (int i = 0; i < 2 * m->nwrap; ++i) d->wrap_obj[i] = in.Next(-3, 4);

  for (int type : {kinevo::kModelMesh, kinevo::kModelConvexHull, kinevo::kModelHeightField}) {
    kvrfMeshConfig_ config{};
    kvrfMeshData_ mesh{};
    // The mesh is released only after a successful build; a refusal is an accepted outcome.
    if (kinevo::BuildModelMeshData(&config, &mesh, m, 0, type)) mesh.release(mesh.user_data);
  }
  kinevo::InterleavedMeshData flex, skin;
  // Results are not checked, because refusing and building are both fine here.
  kinevo::MakeFlexMeshData(m, d, 0, &flex);
  kinevo::FlexMaterialSegments(m, 0);
  kinevo::MakeSkinMeshData(m, d, 0, &skin);
  std::vector<kinevo::TendonPoint> points;
  kinevo::AppendTendonPath(m, d, 0, &points);

  // The data was made from the model, so it is deleted first.
  kv_deleteData(d);
  kv_deleteModel(m);
  return 0;
}
