/*
 * Builds engine models of a few elements in two steps: the counts go to kv_makeModel, which
 * allocates the arrays, and the arrays are then filled by hand. MakeModel is the base of the other
 * model builders, and MakeData adds a pose where one is needed. The texture part keeps a
 * process-wide file map and open counter, which the tests fill and read and the provider callbacks
 * use. Call TextureFiles::Use() before adding files, since it empties the map.
 */
#include "scene_fixture.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace kinevo::testing {

// The world body is counted before `sizes` runs, so a callback may raise the number, as MakeSkin
// does with 3. The arrays are allocated from these counts, so whatever a test will write must be
// counted here.
TestModelPtr MakeModel(const std::function<void(kvModel&)>& sizes) {
  kvModel counts;
  std::memset(&counts, 0, sizeof(counts));
  counts.nbody = 1;
  sizes(counts);
  char error[256] = {};
  kvModel* m = kv_makeModel(&counts, error, sizeof(error));
  if (!m) throw std::runtime_error(std::string("kv_makeModel: ") + error);
  return TestModelPtr(m);
}

// xpos holds 3 numbers per body and xquat 4, with the real part first, so (1, 0, 0, 0) is no
// rotation. Body 2, for example, has its position at 6 to 8 and its quaternion at 8 to 11.
TestDataPtr MakeData(const kvModel* m) {
  TestDataPtr d(kv_makeData(m));
  if (!d) throw std::runtime_error("kv_makeData failed");
  for (int b = 0; b < m->nbody; ++b) {
    for (int c = 0; c < 3; ++c) d->xpos[3 * b + c] = 0;
    d->xquat[4 * b] = 1;
    for (int c = 1; c < 4; ++c) d->xquat[4 * b + c] = 0;
  }
  return d;
}

// `size` must hold at least 4 values. The sample array is sized by samples.size(), while rows and
// cols are stored as given.
TestModelPtr HeightFieldModel(int rows, int cols, const std::vector<float>& samples,
                              const std::vector<double>& size, int quads) {
  TestModelPtr m = MakeModel([&](kvModel& s) {
    s.nhfield = 1;
    s.nhfielddata = static_cast<int>(samples.size());
  });
  m->hfield_nrow[0] = rows;
  m->hfield_ncol[0] = cols;
  m->hfield_adr[0] = 0;
  for (int k = 0; k < 4; ++k) m->hfield_size[k] = size[k];
  std::copy(samples.begin(), samples.end(), m->hfield_data);
  m->vis.quality.numquads = quads;
  return m;
}

// Counts come from the list lengths: 12 vertex floats make 4 vertices and 6 face indices make 2
// triangles.
TestModelPtr TriangleMeshModel(const std::vector<float>& vertices,
                               const std::vector<float>& normals, const std::vector<int>& faces,
                               const std::vector<float>& uvs) {
  const int nvert = static_cast<int>(vertices.size() / 3);
  const int nface = static_cast<int>(faces.size() / 3);
  TestModelPtr m = MakeModel([&](kvModel& s) {
    s.nmesh = 1;
    s.nmeshvert = nvert;
    s.nmeshnormal = static_cast<int>(normals.size() / 3);
    s.nmeshtexcoord = static_cast<int>(uvs.size() / 2);
    s.nmeshface = nface;
  });
  m->mesh_vertadr[0] = 0;
  m->mesh_vertnum[0] = nvert;
  m->mesh_normaladr[0] = 0;
  m->mesh_normalnum[0] = m->nmeshnormal;
  // -1 marks a mesh without texture coordinates; 0 would be a valid address.
  m->mesh_texcoordadr[0] = uvs.empty() ? -1 : 0;
  m->mesh_texcoordnum[0] = m->nmeshtexcoord;
  m->mesh_faceadr[0] = 0;
  m->mesh_facenum[0] = nface;
  m->mesh_graphadr[0] = -1;
  m->mesh_quat[0] = 1;
  std::copy(vertices.begin(), vertices.end(), m->mesh_vert);
  std::copy(normals.begin(), normals.end(), m->mesh_normal);
  std::copy(uvs.begin(), uvs.end(), m->mesh_texcoord);
  std::copy(faces.begin(), faces.end(), m->mesh_face);
  // Normals and texture coordinates are listed per vertex, so the vertex indices of each face
  // serve for them too.
  std::copy(faces.begin(), faces.end(), m->mesh_facenormal);
  std::copy(faces.begin(), faces.end(), m->mesh_facetexcoord);
  return m;
}

// The order matters: counts, model arrays, then data, because MakeData works from the finished
// model. The positions go into the data only; the model just gets their number.
Flex MakeFlex(const FlexSpec& spec) {
  const int nvert = static_cast<int>(spec.positions.size() / 3);
  const int nelem = static_cast<int>(spec.materials.size());
  // Integers per shell fragment: 2 for the edges of a surface, 3 for the triangles of a solid.
  // Below dimension 2 it is 1, which also keeps the division below from dividing by zero. A Square
  // has 8 / 2 = 4 fragments.
  const int per_fragment = spec.dim >= 2 ? spec.dim : 1;
  Flex flex;
  flex.m = MakeModel([&](kvModel& s) {
    s.nflex = 1;
    s.nflexvert = nvert;
    s.nflexelem = nelem;
    s.nflexelemdata = static_cast<int>(spec.elements.size());
    s.nflexshelldata = static_cast<int>(spec.shells.size());
    s.nflextexcoord = static_cast<int>(spec.texcoords.size() / 2);
  });
  kvModel* m = flex.m.get();
  m->flex_dim[0] = spec.dim;
  m->flex_vertnum[0] = nvert;
  m->flex_elemnum[0] = nelem;
  m->flex_shellnum[0] = static_cast<int>(spec.shells.size()) / per_fragment;
  m->flex_texcoordadr[0] = spec.texcoords.empty() ? -1 : 0;
  m->flex_radius[0] = spec.radius;
  m->flex_flatskin[0] = spec.flat;
  std::copy(spec.elements.begin(), spec.elements.end(), m->flex_elem);
  std::copy(spec.elements.begin(), spec.elements.end(), m->flex_elemtexcoord);
  std::copy(spec.materials.begin(), spec.materials.end(), m->flex_elemmatid);
  std::copy(spec.shells.begin(), spec.shells.end(), m->flex_shell);
  std::copy(spec.texcoords.begin(), spec.texcoords.end(), m->flex_texcoord);
  flex.d = MakeData(m);
  std::copy(spec.positions.begin(), spec.positions.end(), flex.d->flexvert_xpos);
  return flex;
}

// A unit square in the xy plane: two triangles and four boundary edges.
FlexSpec Square(std::vector<int> materials) {
  FlexSpec spec;
  spec.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  // Both triangles run counter-clockwise seen from +z and share the diagonal 0-2, which is
  // therefore missing from the boundary edges.
  spec.elements = {0, 1, 2, 0, 2, 3};
  // MakeFlex takes the element count from the length of this list, so two materials give both
  // triangles.
  spec.materials = std::move(materials);
  spec.shells = {0, 1, 1, 2, 2, 3, 3, 0};
  return spec;
}

// Bone b follows body 1 + b, and the model has the world plus two bodies, so `bones` may be at
// most 2 for valid body ids. Weights are stored as given: two bones need 0.5 each to add up to 1.
Skin MakeSkin(float weight, int bones) {
  Skin skin;
  skin.m = MakeModel([&](kvModel& s) {
    s.nbody = 3;
    s.nskin = 1;
    s.nskinvert = 3;
    s.nskinface = 1;
    s.nskinbone = bones;
    s.nskinbonevert = 3 * bones;
  });
  kvModel* m = skin.m.get();
  m->skin_vertnum[0] = 3;
  m->skin_facenum[0] = 1;
  m->skin_bonenum[0] = bones;
  m->skin_texcoordadr[0] = -1;
  const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::copy_n(vertices, 9, m->skin_vert);
  const int face[3] = {0, 1, 2};
  std::copy_n(face, 3, m->skin_face);
  for (int b = 0; b < bones; ++b) {
    m->skin_bonebodyid[b] = 1 + b;
    m->skin_bonebindquat[4 * b] = 1;
    // Each bone has its own run of three influences: bone 0 uses entries 0 to 2, bone 1 entries 3
    // to 5.
    m->skin_bonevertadr[b] = 3 * b;
    m->skin_bonevertnum[b] = 3;
    for (int v = 0; v < 3; ++v) {
      m->skin_bonevertid[3 * b + v] = v;
      m->skin_bonevertweight[3 * b + v] = weight;
    }
  }
  skin.d = MakeData(m);
  return skin;
}

// The model must have been made with npaths large enough for all names and their NULs. "a.png" and
// "b.png" get the addresses 0 and 6 and need 12 bytes.
std::vector<int> SetPaths(kvModel* m, const std::vector<std::string>& names) {
  std::vector<int> addresses;
  int at = 0;
  for (const std::string& name : names) {
    if (at + static_cast<int>(name.size()) + 1 > m->npaths) {
      throw std::runtime_error("SetPaths: the model's path buffer is too small");
    }
    addresses.push_back(at);
    std::memcpy(m->paths + at, name.c_str(), name.size() + 1);
    at += static_cast<int>(name.size()) + 1;
  }
  return addresses;
}

TestModelPtr CustomModel(const std::vector<std::pair<std::string, std::vector<double>>>& numerics,
                         const std::function<void(kvModel&)>& sizes) {
  // Names start at 1, which leaves byte 0 of the buffer unused by them. One numeric "ab" with two
  // values needs 1 + 3 = 4 name bytes and 2 data entries.
  int names = 1, data = 0;
  for (const auto& [name, values] : numerics) {
    names += static_cast<int>(name.size()) + 1;
    data += static_cast<int>(values.size());
  }
  TestModelPtr m = MakeModel([&](kvModel& s) {
    s.nnumeric = static_cast<int>(numerics.size());
    s.nnumericdata = data;
    s.nnames = names;
    // Runs last, so it can also replace the counts set above. The test is needed because calling
    // an empty std::function throws.
    if (sizes) sizes(s);
  });
  int name_at = 1, data_at = 0;
  for (size_t i = 0; i < numerics.size(); ++i) {
    const auto& [name, values] = numerics[i];
    m->name_numericadr[i] = name_at;
    std::memcpy(m->names + name_at, name.c_str(), name.size() + 1);
    name_at += static_cast<int>(name.size()) + 1;
    m->numeric_adr[i] = data_at;
    m->numeric_size[i] = static_cast<int>(values.size());
    for (double v : values) m->numeric_data[data_at++] = v;
  }
  return m;
}

namespace {

// "scenetex:wood.ppm" gives "wood.ppm". Without a colon, find returns npos, npos + 1 wraps to 0
// and the whole name is kept.
std::string FileName(const kvResource* resource) {
  const std::string name = resource->name;
  return name.substr(name.find(':') + 1);
}

// The count goes up before the lookup so that misses are counted too. A missing file and an empty
// one both return 0.
int Open(kvResource* resource) {
  ++TextureFiles::Opens();
  auto it = TextureFiles::Files().find(FileName(resource));
  if (it == TextureFiles::Files().end()) return 0;
  // Points into the map, so the entry must stay until the resource is closed. Adding other files
  // does not move it, as std::map nodes keep their address.
  resource->data = &it->second;
  return static_cast<int>(it->second.size());
}

// Hands out the map's own bytes without a copy; they stay valid until that file is changed or
// removed.
int Read(kvResource* resource, const void** buffer) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(resource->data);
  *buffer = bytes->data();
  return static_cast<int>(bytes->size());
}

// Nothing to free: the bytes belong to Files().
void Close(kvResource* resource) {
  resource->data = nullptr;
}

}  // namespace

std::map<std::string, std::vector<uint8_t>>& TextureFiles::Files() {
  static std::map<std::string, std::vector<uint8_t>> files;
  return files;
}

int& TextureFiles::Opens() {
  static int opens = 0;
  return opens;
}

// Files and count are reset on each call, but the static's initializer registers the provider only
// once. If it throws, the static stays uninitialized and the next call tries again.
void TextureFiles::Use() {
  Files().clear();
  Opens() = 0;
  static const bool registered = [] {
    kvpResourceProvider provider{};
    provider.prefix = "scenetex";
    provider.open = &Open;
    provider.read = &Read;
    provider.close = &Close;
    if (kvp_registerProvider(&provider) <= 0) throw std::runtime_error("scenetex provider taken");
    return true;
  }();
  (void)registered;
}

// A 2 x 1 image is the 11-byte header "P6\n2 1\n255\n" plus 6 colour bytes, 17 in all.
std::vector<uint8_t> Ppm(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  const std::string header =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  for (int i = 0; i < width * height; ++i) {
    bytes.push_back(r);
    bytes.push_back(g);
    bytes.push_back(b);
  }
  return bytes;
}

}  // namespace kinevo::testing
