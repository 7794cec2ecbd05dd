// Small engine models for the model-scene tests, made with kv_makeModel and filled by hand so
// that every path (and every malformed index) can be shown on a model of a few elements, plus
// an in-memory "scenetex:" file provider that counts the texture files it opens.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <kinevo/kinevo.h>

namespace kinevo::testing {

// n floats from p, to compare a mesh's arrays with expected values.
inline std::vector<float> Vec(const float* p, int n) {
  return std::vector<float>(p, p + n);
}

struct ModelDeleter {
  void operator()(kvModel* m) const { kv_deleteModel(m); }
};
struct DataDeleter {
  void operator()(kvData* d) const { kv_deleteData(d); }
};
using TestModelPtr = std::unique_ptr<kvModel, ModelDeleter>;
using TestDataPtr = std::unique_ptr<kvData, DataDeleter>;

// A model with one world body and the counts that `sizes` sets; its arrays are zero except for
// kv_makeModel's defaults.
TestModelPtr MakeModel(const std::function<void(kvModel&)>& sizes);
// Data for `m` with every body at the origin and unturned.
TestDataPtr MakeData(const kvModel* m);

// Height field 0 of `rows` x `cols` samples (row by row), size {s0, s1, s2, s3}, quad count q.
TestModelPtr HeightFieldModel(int rows, int cols, const std::vector<float>& samples,
                              const std::vector<double>& size, int quads);

// Mesh 0 made of `faces` triangles over `vertices` (3 floats each) with one normal per vertex
// (3 floats each), and texture coordinates when `uvs` is not empty (one per vertex).
TestModelPtr TriangleMeshModel(const std::vector<float>& vertices,
                               const std::vector<float>& normals, const std::vector<int>& faces,
                               const std::vector<float>& uvs = {});

// A flex: its dimension, vertex positions (also the data's current ones), elements with one
// material each, shell fragments, optional texture coordinates (one per vertex), radius and
// flat-shading flag.
struct FlexSpec {
  int dim = 2;
  std::vector<double> positions;  // 3 per vertex
  std::vector<int> elements;      // dim + 1 per element
  std::vector<int> materials;     // one per element
  std::vector<int> shells;        // dim per fragment
  std::vector<float> texcoords;   // 2 per vertex, or none
  double radius = 0.1;
  bool flat = false;
};
struct Flex {
  TestModelPtr m;
  TestDataPtr d;
};
Flex MakeFlex(const FlexSpec& spec);
// A unit square in the xy plane: two triangles and four boundary edges.
FlexSpec Square(std::vector<int> materials);

// A triangle in the xy plane facing +z, skinned to `bones` bones on bodies 1, 2, ... (bind
// pose: the origin, unturned), each influencing every vertex with weight `weight`.
struct Skin {
  TestModelPtr m;
  TestDataPtr d;
};
Skin MakeSkin(float weight, int bones);

// Sets the model's text buffer of file names (NUL-separated) and returns each name's address.
std::vector<int> SetPaths(kvModel* m, const std::vector<std::string>& names);
// Adds a numeric custom element per (name, values) pair; the model must have been made with
// these counts (see CustomModel). `sizes` may set further counts.
TestModelPtr CustomModel(const std::vector<std::pair<std::string, std::vector<double>>>& numerics,
                         const std::function<void(kvModel&)>& sizes = {});

// In-memory texture files served as "scenetex:<name>"; Opens() counts every attempt to open
// one, found or not.
struct TextureFiles {
  static std::map<std::string, std::vector<uint8_t>>& Files();
  static int& Opens();
  // Registers the provider once per process; clears the files and the count.
  static void Use();
};

// A binary PPM of one colour.
std::vector<uint8_t> Ppm(int width, int height, uint8_t r, uint8_t g, uint8_t b);

}  // namespace kinevo::testing
