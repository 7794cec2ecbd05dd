// Model descriptions in JSON: parsing into a specification and compiling it into a model.
// Every fault is reported with the path of the offending field, e.g.
// "worldbody.bodies[0].joints[1].type: unknown joint type 'hing'".
#include "platform/kinevo/src/internal.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process/never_destroyed.h"

namespace {

using json = nlohmann::json;
using kinevo::internal::SetError;

// What kvSpec::_impl points to. The parsed document is kept rather than a finished model, so
// kv_compile can build from it repeatedly. MakeSpec creates it and kv_deleteSpec deletes it.
struct SpecImpl {
  json root;
  std::string dir;  // folder of the description, for texture files
};

// A description fault; the message starts with the field's path.
struct DescriptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Does not return, so the readers below can use a value right after its check. The exception is
// turned into an error text at the C interface.
[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw DescriptionError(path + ": " + what);
}

// With an empty path the key stands alone, which is how fields of the document's root are named:
// "" and "option" give "option", while "worldbody" and "geoms" give "worldbody.geoms".
std::string Join(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}
// Element 2 of "worldbody.bodies" becomes "worldbody.bodies[2]".
std::string Index(const std::string& path, size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// Null means that the key is missing. A key written with the JSON value null is found and then
// fails the caller's type check; it does not take the default.
const json* Get(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Has to come before CheckKeys, which asks the iterator for keys, and an array element has none.
void CheckObject(const json& j, const std::string& path) {
  if (!j.is_object()) Fail(path, "must be an object");
}

// Turns a misspelt field into an error instead of a silently used default. A new field must be
// added to the key list as well as to the code that reads it.
void CheckKeys(const json& obj, const std::string& path, std::initializer_list<const char*> keys) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool known = false;
    for (const char* k : keys) known = known || it.key() == k;
    if (!known) Fail(Join(path, it.key()), "unknown field");
  }
}

// The fallback is returned as it is; a value that was given must be a finite number. Ranges are
// left to the caller.
double Number(const json& obj, const char* key, const std::string& path, double fallback) {
  const json* v = Get(obj, key);
  if (!v) return fallback;
  if (!v->is_number()) Fail(Join(path, key), "must be a number");
  double x = v->get<double>();
  if (!std::isfinite(x)) Fail(Join(path, key), "must be finite");
  return x;
}

// A number written with a fraction or exponent, such as 64.0, is not an integer to the JSON
// library and is refused. The range is tested on the wide value, before it is narrowed to int. The
// fallback is not range-checked.
int Integer(const json& obj, const char* key, const std::string& path, int fallback, int lo = 0,
            int hi = 1 << 28) {
  const json* v = Get(obj, key);
  if (!v) return fallback;
  if (!v->is_number_integer()) Fail(Join(path, key), "must be an integer");
  long long x = v->get<long long>();
  if (x < lo || x > hi) {
    Fail(Join(path, key), "must be in [" + std::to_string(lo) + ", " + std::to_string(hi) + "]");
  }
  return static_cast<int>(x);
}

// Takes JSON true and false; 0 and 1 are refused.
bool Bool(const json& obj, const char* key, const std::string& path, bool fallback) {
  const json* v = Get(obj, key);
  if (!v) return fallback;
  if (!v->is_boolean()) Fail(Join(path, key), "must be true or false");
  return v->get<bool>();
}

// The callers in this file pass an empty fallback, so for them an explicit empty string reads the
// same as a missing key.
std::string Text(const json& obj, const char* key, const std::string& path,
                 const std::string& fallback) {
  const json* v = Get(obj, key);
  if (!v) return fallback;
  if (!v->is_string()) Fail(Join(path, key), "must be a string");
  return v->get<std::string>();
}

// A fixed-length array of numbers; `n` entries, or any count in [min_n, n] when min_n > 0.
template <typename T>
void Numbers(const json& obj, const char* key, const std::string& path, T* out, int n,
             int min_n = 0) {
  // A missing key leaves out untouched, so the defaults are whatever the caller's array held
  // before.
  const json* v = Get(obj, key);
  if (!v) return;
  std::string p = Join(path, key);
  if (!v->is_array()) Fail(p, "must be an array of " + std::to_string(n) + " numbers");
  int count = static_cast<int>(v->size());
  // With min_n 2 and n 3, as for a capsule's size, 2 or 3 entries pass. When 2 are given, out[2]
  // keeps its earlier value. With min_n 0 the count must equal n.
  if (min_n > 0 ? (count < min_n || count > n) : count != n) {
    Fail(p, "must have " + (min_n > 0 ? std::to_string(min_n) + " to " : std::string()) +
                std::to_string(n) + " numbers, got " + std::to_string(count));
  }
  for (int i = 0; i < count; ++i) {
    const json& x = (*v)[static_cast<size_t>(i)];
    if (!x.is_number() || !std::isfinite(x.get<double>()))
      Fail(Index(p, static_cast<size_t>(i)), "must be a finite number");
    out[i] = static_cast<T>(x.get<double>());
  }
}

// What List gives for a missing key; made as the library loads, never destroyed.
[[gnu::init_priority(kinevo::kMadeAtLoad)]] kinevo::NeverDestroyed<const json> empty_list(
    json::array());

// Returns a reference into the document, or to the shared empty list. A temporary array could not
// be returned here, since callers keep the reference while they loop.
const json& List(const json& obj, const char* key, const std::string& path) {
  const json* v = Get(obj, key);
  if (!v) return *empty_list;
  if (!v->is_array()) Fail(Join(path, key), "must be an array");
  return *v;
}

// Maps a name to its engine constant. The message lists the accepted names in the map's sorted
// order, so for a joint type it reads "ball, free, hinge, slide".
int Choice(const json& obj, const char* key, const std::string& path, int fallback,
           const std::map<std::string, int>& choices) {
  const json* v = Get(obj, key);
  if (!v) return fallback;
  if (!v->is_string()) Fail(Join(path, key), "must be a string");
  auto it = choices.find(v->get<std::string>());
  if (it == choices.end()) {
    std::string names;
    for (auto& c : choices) names += (names.empty() ? "" : ", ") + c.first;
    Fail(Join(path, key),
         "unknown value '" + v->get<std::string>() + "' (expected one of " + names + ")");
  }
  return it->second;
}

// Scales to unit length in place: [2, 0, 0, 0] becomes [1, 0, 0, 0]. Near-zero input is refused
// because it would be divided by its own length. Readers call it on default quaternions too, which
// are unit already.
void Normalize4(double* q, const std::string& path) {
  double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (n < 1e-10) Fail(path, "quaternion must not be zero");
  for (int i = 0; i < 4; ++i) q[i] /= n;
}

// ---- collected objects -------------------------------------------------------------------

struct Geom {
  // The material stays a name because materials are read after the bodies. The path is kept so
  // that a name which cannot be resolved later can still be reported at the geom's own place.
  std::string name, material, path;
  int type = kvGEOM_SPHERE, group = 0, contype = 1, conaffinity = 1, body = 0;
  double size[3] = {0, 0, 0}, pos[3] = {0, 0, 0}, quat[4] = {1, 0, 0, 0};
  float rgba[4] = {0.5f, 0.5f, 0.5f, 1};
  bool castshadow = true;
  double density = 1000;
};
// The sizes default entry by entry: a description with a single size sets size[0] and leaves the
// other two at 0.005.
struct Site {
  std::string name, material;
  int type = kvGEOM_SPHERE, group = 0, body = 0;
  double size[3] = {0.005, 0.005, 0.005}, pos[3] = {0, 0, 0}, quat[4] = {1, 0, 0, 0};
  float rgba[4] = {0.5f, 0.5f, 0.5f, 1};
};
// The body is an index into Builder::bodies. The axis is stored as given and scaled to unit length
// when the model is filled.
struct Joint {
  std::string name;
  int type = kvJNT_HINGE, group = 0, body = 0;
  double pos[3] = {0, 0, 0}, axis[3] = {0, 0, 1}, range[2] = {0, 0};
  double stiffness = 0, damping = 0, armature = 0, ref = 0, springref = 0;
  bool limited = false;
};
// The target is a body's name, looked up after the whole tree is read, so a camera may point at a
// body that comes later in the description.
struct Camera {
  std::string name, target;
  int body = 0, mode = kvCAMLIGHT_FIXED;
  double pos[3] = {0, 0, 0}, quat[4] = {1, 0, 0, 0}, fovy = 45, ipd = 0.068;
  bool orthographic = false;
};
// The texture is held by name, since textures are read after the bodies. The direction keeps its
// given length until the model is filled.
struct Light {
  std::string name, texture;
  int body = 0, type = kvLIGHT_SPOT, mode = kvCAMLIGHT_FIXED;
  double pos[3] = {0, 0, 3}, dir[3] = {0, 0, -1};
  float diffuse[3] = {0.7f, 0.7f, 0.7f}, ambient[3] = {0, 0, 0}, specular[3] = {0.3f, 0.3f, 0.3f};
  float attenuation[3] = {1, 0, 0};
  float intensity = 0, range = 10, cutoff = 45, exponent = 10, bulbradius = 0.02f;
  bool castshadow = true, active = true;
};
// The parent is an index into Builder::bodies, and joints and geoms hold indices into the
// Builder's lists. While reading, mocap is just a flag: -1 for no, 0 for yes.
struct Body {
  std::string name;
  int parent = 0, mocap = -1, tree = -1, sleep_policy = kvSLEEP_POLICY_AUTO;
  double pos[3] = {0, 0, 0}, quat[4] = {1, 0, 0, 0};
  bool has_inertial = false;
  double mass = 0, ipos[3] = {0, 0, 0}, iquat[4] = {1, 0, 0, 0}, inertia[3] = {0, 0, 0};
  std::vector<int> joints, geoms;
};

// Collects the description before any size is known. A body's position in the list is its final
// number, and a parent is appended before its children, so parent indices are smaller than child
// indices; the loops in CompileJson depend on that. The path lists run parallel to cameras and
// lights.
struct Builder {
  std::vector<Body> bodies;
  std::vector<Joint> joints;
  std::vector<Geom> geoms;
  std::vector<Site> sites;
  std::vector<Camera> cameras;
  std::vector<Light> lights;
  std::vector<std::string> camera_paths, light_paths;
};

// Used for geoms and sites. A new shape also has to be handled in GeomSizeCount, in GeomInertia
// and in the bounding radius that CompileJson works out.
const std::map<std::string, int> kGeomTypes = {
    {"plane", kvGEOM_PLANE},         {"sphere", kvGEOM_SPHERE},     {"capsule", kvGEOM_CAPSULE},
    {"ellipsoid", kvGEOM_ELLIPSOID}, {"cylinder", kvGEOM_CYLINDER}, {"box", kvGEOM_BOX}};
const std::map<std::string, int> kJointTypes = {
    {"free", kvJNT_FREE}, {"ball", kvJNT_BALL}, {"slide", kvJNT_SLIDE}, {"hinge", kvJNT_HINGE}};
const std::map<std::string, int> kLightTypes = {{"spot", kvLIGHT_SPOT},
                                                {"directional", kvLIGHT_DIRECTIONAL},
                                                {"point", kvLIGHT_POINT},
                                                {"image", kvLIGHT_IMAGE}};
// Shared by cameras and lights.
const std::map<std::string, int> kCamLightModes = {{"fixed", kvCAMLIGHT_FIXED},
                                                   {"track", kvCAMLIGHT_TRACK},
                                                   {"trackcom", kvCAMLIGHT_TRACKCOM},
                                                   {"targetbody", kvCAMLIGHT_TARGETBODY},
                                                   {"targetbodycom", kvCAMLIGHT_TARGETBODYCOM}};

// Minimum geom sizes by type: how many size entries must be given.
int GeomSizeCount(int type) {
  // A sphere needs its radius, a capsule or cylinder its radius and half-length, and a box or
  // ellipsoid three half-sizes. A plane needs two entries, which may be zero.
  switch (type) {
    case kvGEOM_SPHERE:
      return 1;
    case kvGEOM_CAPSULE:
    case kvGEOM_CYLINDER:
      return 2;
    case kvGEOM_PLANE:
      return 2;
    default:
      return 3;
  }
}

// Checks one geom and appends it to the Builder's list, recording its index in the owning body so
// that mass and numbering can be worked out per body later.
void ReadGeom(const json& j, const std::string& path, int body, Builder& b) {
  CheckObject(j, path);
  CheckKeys(j, path,
            {"name", "type", "size", "pos", "quat", "rgba", "material", "group", "contype",
             "conaffinity", "castshadow", "density"});
  Geom g;
  g.path = path;
  g.body = body;
  g.name = Text(j, "name", path, "");
  g.type = Choice(j, "type", path, kvGEOM_SPHERE, kGeomTypes);
  // Geoms have no default size, unlike sites, so a missing one is an error rather than a shape of
  // size zero.
  if (!Get(j, "size")) Fail(Join(path, "size"), "is required");
  Numbers(j, "size", path, g.size, 3, GeomSizeCount(g.type));
  // Checks the entries that the shape requires. Zero passes for a plane and fails for the solid
  // shapes; a negative entry fails for both.
  for (int k = 0; k < GeomSizeCount(g.type); ++k) {
    if (g.size[k] <= 0 && g.type != kvGEOM_PLANE)
      Fail(Index(Join(path, "size"), static_cast<size_t>(k)), "must be positive");
    if (g.size[k] < 0)
      Fail(Index(Join(path, "size"), static_cast<size_t>(k)), "must not be negative");
  }
  Numbers(j, "pos", path, g.pos, 3);
  Numbers(j, "quat", path, g.quat, 4);
  Normalize4(g.quat, Join(path, "quat"));
  Numbers(j, "rgba", path, g.rgba, 4);
  g.material = Text(j, "material", path, "");
  g.group = Integer(j, "group", path, 0, 0, kvNGROUP - 1);
  g.contype = Integer(j, "contype", path, 1, 0, 0x7fffffff);
  g.conaffinity = Integer(j, "conaffinity", path, 1, 0, 0x7fffffff);
  g.castshadow = Bool(j, "castshadow", path, true);
  g.density = Number(j, "density", path, 1000);
  if (g.density < 0) Fail(Join(path, "density"), "must not be negative");
  // Taken before the push_back below, so the current list size is the index the new geom will get.
  b.bodies[static_cast<size_t>(body)].geoms.push_back(static_cast<int>(b.geoms.size()));
  b.geoms.push_back(g);
}

// Same fields as a geom without contact and mass. A site records its body but the body keeps no
// list of sites, so sites stay in reading order in the model.
void ReadSite(const json& j, const std::string& path, int body, Builder& b) {
  CheckObject(j, path);
  CheckKeys(j, path, {"name", "type", "size", "pos", "quat", "rgba", "material", "group"});
  Site s;
  s.body = body;
  s.name = Text(j, "name", path, "");
  s.type = Choice(j, "type", path, kvGEOM_SPHERE, kGeomTypes);
  Numbers(j, "size", path, s.size, 3, 1);
  Numbers(j, "pos", path, s.pos, 3);
  Numbers(j, "quat", path, s.quat, 4);
  Normalize4(s.quat, Join(path, "quat"));
  Numbers(j, "rgba", path, s.rgba, 4);
  s.material = Text(j, "material", path, "");
  s.group = Integer(j, "group", path, 0, 0, kvNGROUP - 1);
  b.sites.push_back(s);
}

// Stores the target unresolved, together with the camera's path for a later error about it.
void ReadCamera(const json& j, const std::string& path, int body, Builder& b) {
  CheckObject(j, path);
  CheckKeys(j, path, {"name", "pos", "quat", "fovy", "ipd", "orthographic", "mode", "target"});
  Camera c;
  c.body = body;
  c.name = Text(j, "name", path, "");
  Numbers(j, "pos", path, c.pos, 3);
  Numbers(j, "quat", path, c.quat, 4);
  Normalize4(c.quat, Join(path, "quat"));
  c.fovy = Number(j, "fovy", path, 45);
  // Both ends are excluded: a field of view of 0 or 180 degrees fails.
  if (c.fovy <= 0 || c.fovy >= 180) Fail(Join(path, "fovy"), "must be in (0, 180)");
  c.ipd = Number(j, "ipd", path, 0.068);
  c.orthographic = Bool(j, "orthographic", path, false);
  c.mode = Choice(j, "mode", path, kvCAMLIGHT_FIXED, kCamLightModes);
  c.target = Text(j, "target", path, "");
  b.cameras.push_back(c);
  // Pushed in step with the camera, so index i means the same camera in both lists.
  b.camera_paths.push_back(path);
}

// Values missing from the description repeat the defaults of Light. The texture name is resolved
// once the textures have been read.
void ReadLight(const json& j, const std::string& path, int body, Builder& b) {
  CheckObject(j, path);
  CheckKeys(
      j, path,
      {"name", "type", "pos", "dir", "diffuse", "ambient", "specular", "attenuation", "intensity",
       "range", "cutoff", "exponent", "bulbradius", "castshadow", "active", "mode", "texture"});
  Light l;
  l.body = body;
  l.name = Text(j, "name", path, "");
  l.type = Choice(j, "type", path, kvLIGHT_SPOT, kLightTypes);
  Numbers(j, "pos", path, l.pos, 3);
  Numbers(j, "dir", path, l.dir, 3);
  // The direction is divided by its length when the model is filled, so a zero vector has to be
  // stopped here.
  if (std::sqrt(l.dir[0] * l.dir[0] + l.dir[1] * l.dir[1] + l.dir[2] * l.dir[2]) < 1e-10) {
    Fail(Join(path, "dir"), "must not be zero");
  }
  Numbers(j, "diffuse", path, l.diffuse, 3);
  Numbers(j, "ambient", path, l.ambient, 3);
  Numbers(j, "specular", path, l.specular, 3);
  Numbers(j, "attenuation", path, l.attenuation, 3);
  l.intensity = static_cast<float>(Number(j, "intensity", path, 0));
  l.range = static_cast<float>(Number(j, "range", path, 10));
  l.cutoff = static_cast<float>(Number(j, "cutoff", path, 45));
  l.exponent = static_cast<float>(Number(j, "exponent", path, 10));
  l.bulbradius = static_cast<float>(Number(j, "bulbradius", path, 0.02));
  l.castshadow = Bool(j, "castshadow", path, true);
  l.active = Bool(j, "active", path, true);
  l.mode = Choice(j, "mode", path, kvCAMLIGHT_FIXED, kCamLightModes);
  l.texture = Text(j, "texture", path, "");
  b.lights.push_back(l);
  b.light_paths.push_back(path);
}

// Appends the joint to the Builder's list and its index to the owning body. The body must already
// be in the list, since its parent is looked at below.
void ReadJoint(const json& j, const std::string& path, int body, Builder& b) {
  CheckObject(j, path);
  CheckKeys(j, path,
            {"name", "type", "pos", "axis", "range", "limited", "stiffness", "damping", "armature",
             "ref", "springref", "group"});
  Joint jt;
  jt.body = body;
  jt.name = Text(j, "name", path, "");
  jt.type = Choice(j, "type", path, kvJNT_HINGE, kJointTypes);
  Numbers(j, "pos", path, jt.pos, 3);
  Numbers(j, "axis", path, jt.axis, 3);
  // The axis is divided by its length later on, so it must not be zero. The test applies to free
  // and ball joints as well.
  if (std::sqrt(jt.axis[0] * jt.axis[0] + jt.axis[1] * jt.axis[1] + jt.axis[2] * jt.axis[2]) <
      1e-10) {
    Fail(Join(path, "axis"), "must not be zero");
  }
  Numbers(j, "range", path, jt.range, 2);
  // Giving a range switches the limit on unless "limited" says otherwise. "limited": true without
  // a range leaves [0, 0] and fails the test below; "limited": false keeps the range in the model
  // without testing its order.
  jt.limited = Bool(j, "limited", path, Get(j, "range") != nullptr);
  if (jt.limited && jt.range[0] >= jt.range[1])
    Fail(Join(path, "range"), "lower limit must be below the upper");
  jt.stiffness = Number(j, "stiffness", path, 0);
  jt.damping = Number(j, "damping", path, 0);
  jt.armature = Number(j, "armature", path, 0);
  if (jt.stiffness < 0) Fail(Join(path, "stiffness"), "must not be negative");
  if (jt.damping < 0) Fail(Join(path, "damping"), "must not be negative");
  if (jt.armature < 0) Fail(Join(path, "armature"), "must not be negative");
  jt.ref = Number(j, "ref", path, 0);
  // The spring rests at the joint's reference value unless told otherwise, so ref has to be read
  // first.
  jt.springref = Number(j, "springref", path, jt.ref);
  jt.group = Integer(j, "group", path, 0, 0, kvNGROUP - 1);
  // Parent 0 means the body hangs directly on the world. The world itself cannot reach this line,
  // as "joints" is not a field of worldbody.
  if (jt.type == kvJNT_FREE && b.bodies[static_cast<size_t>(body)].parent != 0) {
    Fail(path, "a free joint is allowed only on a body of the world");
  }
  b.bodies[static_cast<size_t>(body)].joints.push_back(static_cast<int>(b.joints.size()));
  b.joints.push_back(jt);
}

// Reads a body, then its contents, then its children by recursion. The body takes its number
// before its children are read, which gives depth-first numbering: a body is followed directly by
// everything below it.
void ReadBody(const json& j, const std::string& path, int parent, int tree, Builder& b, int depth) {
  CheckObject(j, path);
  // Bounds the recursion. Children of the world start at depth 1, so 100 levels pass and the 101st
  // fails.
  if (depth > 100) Fail(path, "bodies nest deeper than 100 levels");
  CheckKeys(j, path,
            {"name", "pos", "quat", "joints", "geoms", "sites", "cameras", "lights", "bodies",
             "inertial", "mocap", "sleep"});
  int id = static_cast<int>(b.bodies.size());
  b.bodies.emplace_back();
  {
    // This reference holds just inside the block. Reading the children below appends to b.bodies,
    // which can move its elements, so after the block the body is reached through id.
    Body& body = b.bodies.back();
    body.parent = parent;
    body.name = Text(j, "name", path, "");
    Numbers(j, "pos", path, body.pos, 3);
    Numbers(j, "quat", path, body.quat, 4);
    Normalize4(body.quat, Join(path, "quat"));
    body.tree = tree;
    // Accepts a policy name or its integer value. The policy belongs to a whole tree, and is
    // therefore taken from the tree's topmost body alone.
    if (const json* sleep = Get(j, "sleep")) {
      if (parent != 0) Fail(Join(path, "sleep"), "is allowed only on a body of the world");
      if (sleep->is_number_integer())
        body.sleep_policy = Integer(j, "sleep", path, 0, 0, kvSLEEP_POLICY_AUTO_ALLOWED);
      else
        body.sleep_policy = Choice(j, "sleep", path, 0,
                                   {{"auto", kvSLEEP_POLICY_AUTO},
                                    {"never", kvSLEEP_POLICY_NEVER},
                                    {"allowed", kvSLEEP_POLICY_ALLOWED},
                                    {"init", kvSLEEP_POLICY_INIT}});
    }
    if (Bool(j, "mocap", path, false)) {
      if (parent != 0) Fail(Join(path, "mocap"), "is allowed only on a body of the world");
      body.mocap = 0;  // numbered later
    }
    // A given inertial replaces what would be derived from the geoms; the two are not added.
    // Fields it leaves out keep the defaults of Body, so omitting "mass" gives 0.
    if (const json* in = Get(j, "inertial")) {
      std::string ip = Join(path, "inertial");
      CheckObject(*in, ip);
      CheckKeys(*in, ip, {"mass", "pos", "quat", "diaginertia"});
      body.has_inertial = true;
      body.mass = Number(*in, "mass", ip, 0);
      if (body.mass < 0) Fail(Join(ip, "mass"), "must not be negative");
      Numbers(*in, "pos", ip, body.ipos, 3);
      Numbers(*in, "quat", ip, body.iquat, 4);
      Normalize4(body.iquat, Join(ip, "quat"));
      Numbers(*in, "diaginertia", ip, body.inertia, 3);
      for (int k = 0; k < 3; ++k) {
        if (body.inertia[k] < 0)
          Fail(Index(Join(ip, "diaginertia"), static_cast<size_t>(k)), "must not be negative");
      }
    }
  }
  // Joints are read before the child bodies, so the Builder's list is in body order. CompileJson
  // numbers the model's joints in the same order, and so an actuator can use an index into this
  // list as the model's joint number.
  const json& joints = List(j, "joints", path);
  for (size_t i = 0; i < joints.size(); ++i)
    ReadJoint(joints[i], Index(Join(path, "joints"), i), id, b);
  // Done after the joints are read, so a fault inside one of them is reported ahead of this one.
  // An empty "joints" list is accepted.
  if (b.bodies[static_cast<size_t>(id)].mocap >= 0 && !joints.empty()) {
    Fail(Join(path, "joints"), "a mocap body cannot have joints");
  }
  const json& geoms = List(j, "geoms", path);
  for (size_t i = 0; i < geoms.size(); ++i)
    ReadGeom(geoms[i], Index(Join(path, "geoms"), i), id, b);
  const json& sites = List(j, "sites", path);
  for (size_t i = 0; i < sites.size(); ++i)
    ReadSite(sites[i], Index(Join(path, "sites"), i), id, b);
  const json& cams = List(j, "cameras", path);
  for (size_t i = 0; i < cams.size(); ++i)
    ReadCamera(cams[i], Index(Join(path, "cameras"), i), id, b);
  const json& lights = List(j, "lights", path);
  for (size_t i = 0; i < lights.size(); ++i)
    ReadLight(lights[i], Index(Join(path, "lights"), i), id, b);
  // Children come last, so joints, geoms, sites, cameras and lights of this body precede those of
  // the bodies below it.
  const json& children = List(j, "bodies", path);
  for (size_t i = 0; i < children.size(); ++i) {
    ReadBody(children[i], Index(Join(path, "bodies"), i), id, tree, b, depth + 1);
  }
}

// Mass properties of a solid geom: mass, and the diagonal inertia about its centre in its frame.
void GeomInertia(const Geom& g, double* mass, double inertia[3]) {
  const double* s = g.size;
  double volume = 0;
  double I[3] = {0, 0, 0};
  switch (g.type) {
    case kvGEOM_SPHERE:
      volume = 4.0 / 3 * kvPI * s[0] * s[0] * s[0];
      I[0] = I[1] = I[2] = 0.4 * s[0] * s[0];
      break;
    case kvGEOM_ELLIPSOID:
      volume = 4.0 / 3 * kvPI * s[0] * s[1] * s[2];
      I[0] = 0.2 * (s[1] * s[1] + s[2] * s[2]);
      I[1] = 0.2 * (s[0] * s[0] + s[2] * s[2]);
      I[2] = 0.2 * (s[0] * s[0] + s[1] * s[1]);
      break;
    case kvGEOM_BOX:
      // The sizes are half-extents, hence the factor 8. A cube with half-sizes 0.5 has volume 1,
      // and at density 1000 its diagonal inertia is 1000 * (0.25 + 0.25) / 3, about 166.7.
      volume = 8 * s[0] * s[1] * s[2];
      I[0] = (s[1] * s[1] + s[2] * s[2]) / 3;
      I[1] = (s[0] * s[0] + s[2] * s[2]) / 3;
      I[2] = (s[0] * s[0] + s[1] * s[1]) / 3;
      break;
    case kvGEOM_CYLINDER:
    case kvGEOM_CAPSULE: {
      // a cylinder of radius s0 and half-length s1 (a capsule adds its caps to the length)
      double r = s[0], h = s[1] + (g.type == kvGEOM_CAPSULE ? 2 * r / 3 : 0);
      // The added 2r/3 at each end makes the capsule's volume exact, while its inertia is that of
      // the longer cylinder. For r 0.1 and s1 0.2, h is 0.2667 and the volume 0.01676, the same as
      // 0.01257 for the cylinder plus 0.00419 for the two caps.
      volume = kvPI * r * r * 2 * h;
      I[0] = I[1] = (3 * r * r + 4 * h * h) / 12;
      I[2] = 0.5 * r * r;
      break;
    }
    default:
      break;  // planes have no mass
  }
  *mass = g.density * volume;
  for (int k = 0; k < 3; ++k) inertia[k] = *mass * I[k];
}

// Bytes needed to store the strings one after another, each with its terminating null: "arm" and
// "leg1" take 4 + 5 = 9.
int CountNames(const std::vector<std::string>& names) {
  int n = 0;
  for (const auto& s : names) n += static_cast<int>(s.size()) + 1;
  return n;
}

}  // namespace

namespace kinevo::internal {

// Compiles a parsed description into a model; throws DescriptionError.
kvModel* CompileJson(const json& root, const std::string& dir) {
  CheckObject(root, "model");
  // The path is empty here so that an unknown top-level field is reported by its bare name.
  CheckKeys(root, "",
            {"name", "option", "visual", "statistic", "size", "textures", "materials", "worldbody",
             "actuators", "sensors", "keyframes", "custom"});
  Builder b;
  // Body 0 exists even when the description has no worldbody, so the code below can rely on at
  // least one body.
  b.bodies.emplace_back();
  b.bodies[0].name = "world";
  b.bodies[0].parent = 0;

  // world body contents and the trees below it
  if (const json* world = Get(root, "worldbody")) {
    const std::string wp = "worldbody";
    CheckObject(*world, wp);
    CheckKeys(*world, wp, {"geoms", "sites", "cameras", "lights", "bodies"});
    // The world's own objects go to body 0 and are read before any other body's, so they come
    // first in the collected lists.
    const json& geoms = List(*world, "geoms", wp);
    for (size_t i = 0; i < geoms.size(); ++i) ReadGeom(geoms[i], Index(Join(wp, "geoms"), i), 0, b);
    const json& sites = List(*world, "sites", wp);
    for (size_t i = 0; i < sites.size(); ++i) ReadSite(sites[i], Index(Join(wp, "sites"), i), 0, b);
    const json& cams = List(*world, "cameras", wp);
    for (size_t i = 0; i < cams.size(); ++i)
      ReadCamera(cams[i], Index(Join(wp, "cameras"), i), 0, b);
    const json& lights = List(*world, "lights", wp);
    for (size_t i = 0; i < lights.size(); ++i)
      ReadLight(lights[i], Index(Join(wp, "lights"), i), 0, b);
    const json& bodies = List(*world, "bodies", wp);
    for (size_t i = 0; i < bodies.size(); ++i) {
      // The parent is 0, the world, and the nesting depth starts at 1.
      ReadBody(bodies[i], Index(Join(wp, "bodies"), i), 0, -1, b, 1);
    }
  }
  int nbody = static_cast<int>(b.bodies.size());

  // Trees: a world child and everything below it; only trees with joints count as trees.
  int ntree = 0;
  // The world child above each body, found in one pass because parents precede children. If bodies
  // 1 and 3 hang on the world and 2 hangs on 1, root_of is {0, 1, 1, 3}.
  std::vector<int> root_of(static_cast<size_t>(nbody), 0);
  for (int i = 1; i < nbody; ++i) {
    int p = b.bodies[static_cast<size_t>(i)].parent;
    root_of[static_cast<size_t>(i)] = p == 0 ? i : root_of[static_cast<size_t>(p)];
  }
  std::vector<int> tree_of_root(static_cast<size_t>(nbody), -1);
  std::vector<bool> root_has_dofs(static_cast<size_t>(nbody), false);
  // One joint anywhere below a world child is enough to make the whole branch a tree, even if the
  // child itself has no joints.
  for (int i = 1; i < nbody; ++i) {
    if (!b.bodies[static_cast<size_t>(i)].joints.empty())
      root_has_dofs[static_cast<size_t>(root_of[static_cast<size_t>(i)])] = true;
  }
  // Tree numbers follow the order of the world children. If just body 2 of the example has a
  // joint, its root 1 becomes tree 0, and body 3 stays at -1 because nothing in its branch can
  // move.
  for (int i = 1; i < nbody; ++i) {
    if (b.bodies[static_cast<size_t>(i)].parent == 0 && root_has_dofs[static_cast<size_t>(i)])
      tree_of_root[static_cast<size_t>(i)] = ntree++;
  }

  // Name tables for references.
  auto find = [](const auto& list, const std::string& name) {
    for (size_t i = 0; i < list.size(); ++i) {
      // Unnamed objects cannot be referred to, so an empty name matches nothing. The position in
      // the list is also the object's number in the model for the lists searched here.
      if (!name.empty() && list[i].name == name) return static_cast<int>(i);
    }
    return -1;
  };
  // References are resolved by the first match, so duplicates within one kind are refused. Unnamed
  // objects may repeat, and a body and a geom may share a name because each list is checked alone.
  auto check_unique = [](const auto& list, const std::string& what) {
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].name.empty()) continue;
      if (!seen.emplace(list[i].name, i).second)
        Fail(what, "duplicate name '" + list[i].name + "'");
    }
  };
  check_unique(b.bodies, "worldbody.bodies");
  check_unique(b.joints, "joints");
  check_unique(b.geoms, "geoms");
  check_unique(b.sites, "sites");
  check_unique(b.cameras, "cameras");
  check_unique(b.lights, "lights");

  // textures and materials
  struct Texture {
    // A built-in texture fills pixels, and a file texture fills file and keeps pixels empty. The
    // code that fills the model tells the two apart by pixels.
    std::string name, file;
    int type = kvTEXTURE_2D, colorspace = kvCOLORSPACE_AUTO, width = 0, height = 0, nchannel = 3;
    std::vector<unsigned char> pixels;
  };
  struct Material {
    std::string name;
    // Index into textures, or -1 for none.
    int tex = -1;
    float rgba[4] = {1, 1, 1, 1}, texrepeat[2] = {1, 1};
    float emission = 0, specular = 0.5f, shininess = 0.5f, reflectance = 0, metallic = 0,
          roughness = 1;
    bool texuniform = false;
  };
  std::vector<Texture> textures;
  const json& tex_list = List(root, "textures", "");
  for (size_t i = 0; i < tex_list.size(); ++i) {
    std::string p = Index("textures", i);
    const json& j = tex_list[i];
    CheckObject(j, p);
    CheckKeys(j, p,
              {"name", "type", "colorspace", "builtin", "width", "height", "rgb1", "rgb2", "file"});
    Texture t;
    t.name = Text(j, "name", p, "");
    t.type = Choice(j, "type", p, kvTEXTURE_2D,
                    {{"2d", kvTEXTURE_2D}, {"cube", kvTEXTURE_CUBE}, {"skybox", kvTEXTURE_SKYBOX}});
    t.colorspace = Choice(j, "colorspace", p, kvCOLORSPACE_AUTO,
                          {{"auto", kvCOLORSPACE_AUTO},
                           {"linear", kvCOLORSPACE_LINEAR},
                           {"srgb", kvCOLORSPACE_SRGB}});
    t.file = Text(j, "file", p, "");
    std::string builtin = Text(j, "builtin", p, "");
    // The two tests are equal both when neither is given and when both are, so one comparison
    // catches either mistake.
    if (builtin.empty() == t.file.empty()) Fail(p, "needs exactly one of 'builtin' and 'file'");
    if (!builtin.empty()) {
      if (builtin != "checker" && builtin != "gradient" && builtin != "flat") {
        Fail(Join(p, "builtin"),
             "unknown value '" + builtin + "' (expected one of checker, flat, gradient)");
      }
      t.width = Integer(j, "width", p, 64, 1, 4096);
      t.height = Integer(j, "height", p, 64, 1, 4096);
      double rgb1[3] = {0.8, 0.8, 0.8}, rgb2[3] = {0.2, 0.2, 0.2};
      Numbers(j, "rgb1", p, rgb1, 3);
      Numbers(j, "rgb2", p, rgb2, 3);
      // Cube maps and skyboxes are made of six faces.
      int faces = t.type == kvTEXTURE_2D ? 1 : 6;
      // Three bytes per pixel. A 64 by 64 texture takes 12288 bytes, and a cube of that size
      // 73728.
      t.pixels.resize(static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * 3 *
                      static_cast<size_t>(faces));
      for (int f = 0; f < faces; ++f) {
        for (int y = 0; y < t.height; ++y) {
          for (int x = 0; x < t.width; ++x) {
            // The share of rgb2 in the pixel. The checker is two squares by two: at width 64, x *
            // 2 / width is 0 up to column 31 and 1 from 32, and an odd sum with the row's half
            // selects rgb2. The gradient runs from rgb1 in the first row to rgb2 in the last, and
            // "flat" stays at rgb1.
            double w = 0;
            if (builtin == "checker")
              w = ((x * 2 / t.width) + (y * 2 / t.height)) % 2 ? 1 : 0;
            else if (builtin == "gradient")
              w = static_cast<double>(y) / std::max(1, t.height - 1);
            // Rows run left to right and the faces lie below one another. In a 64 by 64 cube, face
            // 1 begins at 3 * 64 * 64 = 12288.
            size_t at =
                3 *
                ((static_cast<size_t>(f) * static_cast<size_t>(t.height) + static_cast<size_t>(y)) *
                     static_cast<size_t>(t.width) +
                 static_cast<size_t>(x));
            for (int k = 0; k < 3; ++k) {
              // The mix is clamped before conversion, so a colour outside [0, 1] saturates instead
              // of wrapping in a byte. 0.8 gives 204.
              double v = (1 - w) * rgb1[k] + w * rgb2[k];
              t.pixels[at + static_cast<size_t>(k)] =
                  static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
            }
          }
        }
      }
      // The faces are stacked, so the stored image is six times as high: a 64 by 64 cube becomes
      // 64 by 384. This has to wait until the loops above are done, as they use the height of a
      // single face.
      if (faces == 6) t.height *= 6;
    }
    textures.push_back(std::move(t));
  }
  check_unique(textures, "textures");
  std::vector<Material> materials;
  const json& mat_list = List(root, "materials", "");
  for (size_t i = 0; i < mat_list.size(); ++i) {
    std::string p = Index("materials", i);
    const json& j = mat_list[i];
    CheckObject(j, p);
    CheckKeys(j, p,
              {"name", "texture", "rgba", "texrepeat", "texuniform", "emission", "specular",
               "shininess", "reflectance", "metallic", "roughness"});
    Material mt;
    mt.name = Text(j, "name", p, "");
    std::string tex = Text(j, "texture", p, "");
    if (!tex.empty()) {
      // Depends on the textures being read already. The index found is stored in the model
      // unchanged.
      mt.tex = find(textures, tex);
      if (mt.tex < 0) Fail(Join(p, "texture"), "no texture named '" + tex + "'");
    }
    Numbers(j, "rgba", p, mt.rgba, 4);
    Numbers(j, "texrepeat", p, mt.texrepeat, 2);
    mt.texuniform = Bool(j, "texuniform", p, false);
    mt.emission = static_cast<float>(Number(j, "emission", p, 0));
    mt.specular = static_cast<float>(Number(j, "specular", p, 0.5));
    mt.shininess = static_cast<float>(Number(j, "shininess", p, 0.5));
    mt.reflectance = static_cast<float>(Number(j, "reflectance", p, 0));
    mt.metallic = static_cast<float>(Number(j, "metallic", p, 0));
    mt.roughness = static_cast<float>(Number(j, "roughness", p, 1));
    materials.push_back(mt);
  }
  check_unique(materials, "materials");

  // actuators
  struct Actuator {
    std::string name;
    // The joint is an index into b.joints. The defaults describe an actuator without dynamics and
    // with a fixed gain.
    int joint = -1, dyntype = kvDYN_NONE, gaintype = kvGAIN_FIXED, biastype = kvBIAS_NONE,
        group = 0;
    double gear = 1, ctrlrange[2] = {0, 0}, forcerange[2] = {0, 0};
    // {1} sets the first parameter to 1 and the remaining ones to 0.
    double dynprm[kvNGAIN] = {1}, gainprm[kvNGAIN] = {1}, biasprm[kvNGAIN] = {0};
    bool ctrllimited = false, forcelimited = false;
  };
  std::vector<Actuator> actuators;
  const json& act_list = List(root, "actuators", "");
  for (size_t i = 0; i < act_list.size(); ++i) {
    std::string p = Index("actuators", i);
    const json& j = act_list[i];
    CheckObject(j, p);
    CheckKeys(j, p,
              {"name", "joint", "gear", "ctrlrange", "ctrllimited", "forcerange", "forcelimited",
               "dyntype", "gaintype", "biastype", "dynprm", "gainprm", "biasprm", "group"});
    Actuator a;
    a.name = Text(j, "name", p, "");
    std::string joint = Text(j, "joint", p, "");
    if (joint.empty()) Fail(Join(p, "joint"), "is required");
    a.joint = find(b.joints, joint);
    if (a.joint < 0) Fail(Join(p, "joint"), "no joint named '" + joint + "'");
    // The actuator drives a single coordinate, so free and ball joints are refused.
    int jt = b.joints[static_cast<size_t>(a.joint)].type;
    if (jt != kvJNT_HINGE && jt != kvJNT_SLIDE)
      Fail(Join(p, "joint"), "must be a hinge or slide joint");
    a.gear = Number(j, "gear", p, 1);
    Numbers(j, "ctrlrange", p, a.ctrlrange, 2);
    // As with joints, giving the range turns the limit on unless the flag says otherwise. A limit
    // without a usable range then fails the order test below. The force limit works the same way.
    a.ctrllimited = Bool(j, "ctrllimited", p, Get(j, "ctrlrange") != nullptr);
    if (a.ctrllimited && a.ctrlrange[0] >= a.ctrlrange[1])
      Fail(Join(p, "ctrlrange"), "lower limit must be below the upper");
    Numbers(j, "forcerange", p, a.forcerange, 2);
    a.forcelimited = Bool(j, "forcelimited", p, Get(j, "forcerange") != nullptr);
    if (a.forcelimited && a.forcerange[0] >= a.forcerange[1])
      Fail(Join(p, "forcerange"), "lower limit must be below the upper");
    a.dyntype = Choice(j, "dyntype", p, kvDYN_NONE,
                       {{"none", kvDYN_NONE},
                        {"integrator", kvDYN_INTEGRATOR},
                        {"filter", kvDYN_FILTER},
                        {"user", kvDYN_USER}});
    a.gaintype =
        Choice(j, "gaintype", p, kvGAIN_FIXED,
               {{"fixed", kvGAIN_FIXED}, {"affine", kvGAIN_AFFINE}, {"user", kvGAIN_USER}});
    a.biastype = Choice(j, "biastype", p, kvBIAS_NONE,
                        {{"none", kvBIAS_NONE}, {"affine", kvBIAS_AFFINE}, {"user", kvBIAS_USER}});
    // Between 1 and kvNGAIN entries may be given, and the rest keep their defaults. A gainprm of
    // [50] sets the first parameter and leaves the others 0.
    Numbers(j, "dynprm", p, a.dynprm, kvNGAIN, 1);
    Numbers(j, "gainprm", p, a.gainprm, kvNGAIN, 1);
    Numbers(j, "biasprm", p, a.biasprm, kvNGAIN, 1);
    a.group = Integer(j, "group", p, 0, 0, 30);
    actuators.push_back(a);
  }
  check_unique(actuators, "actuators");

  // sensors
  struct Sensor {
    std::string name;
    // The object type and number stay unknown and -1 for sensors that measure no object. dim is
    // the number of values that the sensor writes.
    int type = kvSENS_USER, objtype = kvOBJ_UNKNOWN, objid = -1, dim = 1;
  };
  std::vector<Sensor> sensors;
  const json& sens_list = List(root, "sensors", "");
  const std::map<std::string, int> sensor_types = {
      {"jointpos", kvSENS_JOINTPOS},       {"jointvel", kvSENS_JOINTVEL},
      {"actuatorfrc", kvSENS_ACTUATORFRC}, {"framepos", kvSENS_FRAMEPOS},
      {"framequat", kvSENS_FRAMEQUAT},     {"clock", kvSENS_CLOCK},
      {"subtreecom", kvSENS_SUBTREECOM},   {"user", kvSENS_USER}};
  for (size_t i = 0; i < sens_list.size(); ++i) {
    std::string p = Index("sensors", i);
    const json& j = sens_list[i];
    CheckObject(j, p);
    CheckKeys(j, p, {"name", "type", "obj", "dim"});
    Sensor s;
    s.name = Text(j, "name", p, "");
    if (!Get(j, "type")) Fail(Join(p, "type"), "is required");
    s.type = Choice(j, "type", p, kvSENS_USER, sensor_types);
    std::string obj = Text(j, "obj", p, "");
    // Stores the object a sensor measures, or fails with a message that says what kind is missing.
    // The id passed in is already looked up, and -1 means that no such name exists.
    auto need = [&](int objtype, int id, const char* what) {
      if (obj.empty())
        Fail(Join(p, "obj"), std::string("is required: the ") + what + " to measure");
      if (id < 0) Fail(Join(p, "obj"), std::string("no ") + what + " named '" + obj + "'");
      s.objtype = objtype;
      s.objid = id;
    };
    switch (s.type) {
      case kvSENS_JOINTPOS:
      case kvSENS_JOINTVEL: {
        // Throws when the joint is not found, so the index used on the next line is valid.
        need(kvOBJ_JOINT, find(b.joints, obj), "joint");
        int jt = b.joints[static_cast<size_t>(s.objid)].type;
        if (jt != kvJNT_HINGE && jt != kvJNT_SLIDE)
          Fail(Join(p, "obj"), "must be a hinge or slide joint");
        s.dim = 1;
        break;
      }
      case kvSENS_ACTUATORFRC:
        // Actuators have to be read before sensors for this lookup to work.
        need(kvOBJ_ACTUATOR, find(actuators, obj), "actuator");
        s.dim = 1;
        break;
      case kvSENS_FRAMEPOS:
        need(kvOBJ_BODY, find(b.bodies, obj), "body");
        s.dim = 3;
        break;
      // A quaternion has four values, where a position or a centre of mass has three.
      case kvSENS_FRAMEQUAT:
        need(kvOBJ_BODY, find(b.bodies, obj), "body");
        s.dim = 4;
        break;
      case kvSENS_SUBTREECOM:
        need(kvOBJ_BODY, find(b.bodies, obj), "body");
        s.dim = 3;
        break;
      // Time belongs to no object, so objid stays -1.
      case kvSENS_CLOCK:
        s.dim = 1;
        break;
      case kvSENS_USER:
        // A user sensor states its own number of values, from 1 to 65536; the other types have
        // theirs fixed above.
        s.dim = Integer(j, "dim", p, 1, 1, 1 << 16);
        break;
    }
    // A given dim on a built-in type is an error, even one that happens to equal the fixed size.
    if (s.type != kvSENS_USER && Get(j, "dim"))
      Fail(Join(p, "dim"), "is set only for user sensors");
    sensors.push_back(s);
  }
  check_unique(sensors, "sensors");

  // custom numeric and text elements
  struct Numeric {
    std::string name;
    std::vector<double> data;
  };
  struct TextElem {
    std::string name, data;
  };
  std::vector<Numeric> numerics;
  std::vector<TextElem> texts;
  if (const json* custom = Get(root, "custom")) {
    CheckObject(*custom, "custom");
    CheckKeys(*custom, "custom", {"numeric", "text"});
    const json& nl = List(*custom, "numeric", "custom");
    for (size_t i = 0; i < nl.size(); ++i) {
      std::string p = Index("custom.numeric", i);
      CheckObject(nl[i], p);
      CheckKeys(nl[i], p, {"name", "data"});
      Numeric n;
      n.name = Text(nl[i], "name", p, "");
      if (n.name.empty()) Fail(Join(p, "name"), "is required");
      const json* data = Get(nl[i], "data");
      if (!data) Fail(Join(p, "data"), "is required");
      // A single number is accepted as a list of one: "data": 3 and "data": [3] give the same
      // element.
      if (data->is_number())
        n.data.push_back(Number(nl[i], "data", p, 0));
      else if (data->is_array()) {
        if (data->empty()) Fail(Join(p, "data"), "must not be empty");
        // The room has to be made first, since Numbers writes through a plain pointer. It is
        // passed the array's own length, so its length test passes and its work here is checking
        // and converting each entry.
        n.data.resize(data->size());
        Numbers(nl[i], "data", p, n.data.data(), static_cast<int>(data->size()));
      } else
        Fail(Join(p, "data"), "must be a number or an array of numbers");
      numerics.push_back(n);
    }
    const json& tl = List(*custom, "text", "custom");
    for (size_t i = 0; i < tl.size(); ++i) {
      std::string p = Index("custom.text", i);
      CheckObject(tl[i], p);
      CheckKeys(tl[i], p, {"name", "data"});
      TextElem t;
      t.name = Text(tl[i], "name", p, "");
      if (t.name.empty()) Fail(Join(p, "name"), "is required");
      if (!Get(tl[i], "data")) Fail(Join(p, "data"), "is required");
      t.data = Text(tl[i], "data", p, "");
      texts.push_back(t);
    }
  }
  check_unique(numerics, "custom.numeric");
  check_unique(texts, "custom.text");

  // sizes
  kvModel sizes;
  // Just the counts get filled in; AllocModel reads them and ignores the rest of this struct. They
  // start at zero because several are summed up below.
  std::memset(&sizes, 0, sizeof(sizes));
  sizes.nbody = nbody;
  sizes.ntree = ntree;
  sizes.njnt = static_cast<int>(b.joints.size());
  // Positions and velocities are counted apart, because orientation is stored as a quaternion. A
  // free joint has 7 positions, 3 for place and 4 for orientation.
  for (const Joint& jt : b.joints) {
    sizes.nq += JointQposSize(jt.type);
    sizes.nv += JointDofSize(jt.type);
  }
  sizes.ngeom = static_cast<int>(b.geoms.size());
  sizes.nsite = static_cast<int>(b.sites.size());
  sizes.ncam = static_cast<int>(b.cameras.size());
  sizes.nlight = static_cast<int>(b.lights.size());
  sizes.ntex = static_cast<int>(textures.size());
  for (const Texture& t : textures) sizes.ntexdata += static_cast<int>(t.pixels.size());
  sizes.nmat = static_cast<int>(materials.size());
  sizes.nactuator = static_cast<int>(actuators.size());
  // Each actuator has exactly one control.
  sizes.nu = sizes.nactuator;
  // An actuator with dynamics has one activation value, and one without has none. The addresses
  // handed out later follow the same rule.
  for (const Actuator& a : actuators) sizes.na += a.dyntype != kvDYN_NONE ? 1 : 0;
  sizes.nJmom = sizes.nactuator;
  sizes.nsensor = static_cast<int>(sensors.size());
  for (const Sensor& s : sensors) sizes.nsensordata += s.dim;
  sizes.nnumeric = static_cast<int>(numerics.size());
  for (const Numeric& n : numerics) sizes.nnumericdata += static_cast<int>(n.data.size());
  sizes.ntext = static_cast<int>(texts.size());
  // The terminating null of each text is stored as well.
  for (const TextElem& t : texts) sizes.ntextdata += static_cast<int>(t.data.size()) + 1;
  // Turns the flag set while reading into a count; the mocap numbers themselves are given out when
  // the bodies are written.
  for (const Body& body : b.bodies) sizes.nmocap += body.mocap >= 0 ? 1 : 0;
  sizes.nM = sizes.nv * sizes.nv;
  sizes.nD = sizes.nv * sizes.nv;
  // Only the number of keyframes matters here. Their contents can be read once the arrays exist
  // and qpos0 is known.
  const json& keys = List(root, "keyframes", "");
  sizes.nkey = static_cast<int>(keys.size());
  // These counts size arrays of the model, so the section has to be read before AllocModel.
  if (const json* size = Get(root, "size")) {
    CheckObject(*size, "size");
    CheckKeys(*size, "size",
              {"nuserdata", "nuser_body", "nuser_jnt", "nuser_geom", "nuser_site", "nuser_cam",
               "nuser_actuator", "nuser_sensor", "nhistory", "nplastic"});
    sizes.nuserdata = Integer(*size, "nuserdata", "size", 0, 0, 1 << 20);
    sizes.nuser_body = Integer(*size, "nuser_body", "size", 0, 0, 1 << 10);
    sizes.nuser_jnt = Integer(*size, "nuser_jnt", "size", 0, 0, 1 << 10);
    sizes.nuser_geom = Integer(*size, "nuser_geom", "size", 0, 0, 1 << 10);
    sizes.nuser_site = Integer(*size, "nuser_site", "size", 0, 0, 1 << 10);
    sizes.nuser_cam = Integer(*size, "nuser_cam", "size", 0, 0, 1 << 10);
    sizes.nuser_actuator = Integer(*size, "nuser_actuator", "size", 0, 0, 1 << 10);
    sizes.nuser_sensor = Integer(*size, "nuser_sensor", "size", 0, 0, 1 << 10);
    sizes.nhistory = Integer(*size, "nhistory", "size", 0, 0, 1 << 20);
    sizes.nplastic = Integer(*size, "nplastic", "size", 0, 0, 1 << 20);
  }
  // names: offset 0 is the empty name of unnamed objects
  std::vector<std::string> all_names;
  // Gathers the names that put_name writes later, which fixes the size of m->names. A kind of
  // object added to one place but not to the other would make put_name write past the end.
  auto collect = [&](const auto& list) {
    for (const auto& o : list)
      if (!o.name.empty()) all_names.push_back(o.name);
  };
  collect(b.bodies);
  collect(b.joints);
  collect(b.geoms);
  collect(b.sites);
  collect(b.cameras);
  collect(b.lights);
  collect(textures);
  collect(materials);
  collect(actuators);
  collect(sensors);
  collect(numerics);
  collect(texts);
  std::vector<std::string> key_names;
  for (size_t i = 0; i < keys.size(); ++i) {
    // An entry that is not an object is passed over here; the keyframe loop further down refuses
    // it with its path.
    if (keys[i].is_object()) key_names.push_back(Text(keys[i], "name", Index("keyframes", i), ""));
  }
  for (const auto& n : key_names)
    if (!n.empty()) all_names.push_back(n);
  // The leading 1 is the empty string at offset 0. With the names "world" and "arm" the table
  // needs 1 + 6 + 4 = 11 bytes.
  sizes.nnames = 1 + CountNames(all_names);
  // Texture paths stay as the description writes them; the description's folder is kept apart,
  // and relative files are read from it.
  std::vector<std::string> paths;
  for (const Texture& t : textures) {
    if (!t.file.empty()) paths.push_back(t.file);
  }
  sizes.npaths = paths.empty() ? 0 : CountNames(paths);
  // The folder is stored just when some texture comes from a file and the folder is known;
  // otherwise the array has size zero.
  sizes.nmodeldir = paths.empty() || dir.empty() ? 0 : static_cast<int>(dir.size()) + 1;

  char error[512] = "";
  kvModel* m = AllocModel(&sizes, error, sizeof(error));
  // The allocator's message, such as a count out of range or the memory limit, becomes a
  // description error under "model".
  if (!m) Fail("model", error);

  // From here on the model owns memory: free it on any fault.
  try {
    if (m->nmodeldir > 0) std::memcpy(m->modeldir, dir.c_str(), dir.size() + 1);
    int name_at = 1;
    // Appends a name with its null and returns its offset. "world" goes to offset 1 and the next
    // name to 7. An empty name takes no space and gets offset 0, the empty string.
    auto put_name = [&](const std::string& name) {
      if (name.empty()) return 0;
      int at = name_at;
      std::memcpy(m->names + at, name.c_str(), name.size() + 1);
      name_at += static_cast<int>(name.size()) + 1;
      return at;
    };

    // options, visual settings, statistics
    if (const json* o = Get(root, "option")) {
      std::string p = "option";
      CheckObject(*o, p);
      CheckKeys(*o, p,
                {"timestep", "gravity", "wind", "magnetic", "density", "viscosity", "integrator",
                 "iterations", "tolerance", "disableflags", "enableflags", "disableactuator",
                 "impratio"});
      m->opt.timestep = Number(*o, "timestep", p, m->opt.timestep);
      if (!(m->opt.timestep > 0)) Fail(Join(p, "timestep"), "must be positive");
      Numbers(*o, "gravity", p, m->opt.gravity, 3);
      Numbers(*o, "wind", p, m->opt.wind, 3);
      Numbers(*o, "magnetic", p, m->opt.magnetic, 3);
      m->opt.density = Number(*o, "density", p, m->opt.density);
      m->opt.viscosity = Number(*o, "viscosity", p, m->opt.viscosity);
      m->opt.impratio = Number(*o, "impratio", p, m->opt.impratio);
      m->opt.tolerance = Number(*o, "tolerance", p, m->opt.tolerance);
      m->opt.integrator = Choice(*o, "integrator", p, kvINT_EULER,
                                 {{"euler", kvINT_EULER},
                                  {"rk4", kvINT_RK4},
                                  {"implicit", kvINT_IMPLICIT},
                                  {"implicitfast", kvINT_IMPLICITFAST}});
      m->opt.iterations = Integer(*o, "iterations", p, m->opt.iterations, 0, 1 << 20);
      // The upper bound has the lowest kvNDISABLE bits set, so a bit beyond the known flags is
      // refused.
      m->opt.disableflags = Integer(*o, "disableflags", p, 0, 0, (1 << kvNDISABLE) - 1);
      m->opt.enableflags = Integer(*o, "enableflags", p, 0, 0, (1 << kvNENABLE) - 1);
      m->opt.disableactuator = Integer(*o, "disableactuator", p, 0, 0, 0x7fffffff);
    }
    // Each part of this section may be missing and then keeps what DefaultVisual set. Within a
    // given part the same holds for each field.
    if (const json* v = Get(root, "visual")) {
      std::string p = "visual";
      CheckObject(*v, p);
      CheckKeys(*v, p, {"headlight", "global", "quality", "map"});
      if (const json* h = Get(*v, "headlight")) {
        std::string hp = Join(p, "headlight");
        CheckObject(*h, hp);
        CheckKeys(*h, hp, {"active", "ambient", "diffuse", "specular"});
        m->vis.headlight.active = Integer(*h, "active", hp, m->vis.headlight.active, 0, 2);
        Numbers(*h, "ambient", hp, m->vis.headlight.ambient, 3);
        Numbers(*h, "diffuse", hp, m->vis.headlight.diffuse, 3);
        Numbers(*h, "specular", hp, m->vis.headlight.specular, 3);
      }
      if (const json* g = Get(*v, "global")) {
        std::string gp = Join(p, "global");
        CheckObject(*g, gp);
        CheckKeys(*g, gp,
                  {"fovy", "azimuth", "elevation", "orthographic", "offwidth", "offheight"});
        m->vis.global.fovy = static_cast<float>(Number(*g, "fovy", gp, m->vis.global.fovy));
        m->vis.global.azimuth =
            static_cast<float>(Number(*g, "azimuth", gp, m->vis.global.azimuth));
        m->vis.global.elevation =
            static_cast<float>(Number(*g, "elevation", gp, m->vis.global.elevation));
        m->vis.global.orthographic = Bool(*g, "orthographic", gp, false) ? 1 : 0;
        m->vis.global.offwidth = Integer(*g, "offwidth", gp, m->vis.global.offwidth, 1, 1 << 14);
        m->vis.global.offheight = Integer(*g, "offheight", gp, m->vis.global.offheight, 1, 1 << 14);
      }
      if (const json* q = Get(*v, "quality")) {
        std::string qp = Join(p, "quality");
        CheckObject(*q, qp);
        CheckKeys(*q, qp, {"shadowsize", "offsamples", "numslices", "numstacks", "numquads"});
        m->vis.quality.shadowsize =
            Integer(*q, "shadowsize", qp, m->vis.quality.shadowsize, 0, 1 << 14);
        m->vis.quality.offsamples = Integer(*q, "offsamples", qp, m->vis.quality.offsamples, 0, 64);
        m->vis.quality.numslices = Integer(*q, "numslices", qp, m->vis.quality.numslices, 1, 1024);
        m->vis.quality.numstacks = Integer(*q, "numstacks", qp, m->vis.quality.numstacks, 1, 1024);
        m->vis.quality.numquads = Integer(*q, "numquads", qp, m->vis.quality.numquads, 1, 1024);
      }
      if (const json* mp = Get(*v, "map")) {
        std::string pp = Join(p, "map");
        CheckObject(*mp, pp);
        CheckKeys(
            *mp, pp,
            {"znear", "zfar", "haze", "alpha", "fogstart", "fogend", "shadowclip", "shadowscale"});
        m->vis.map.znear = static_cast<float>(Number(*mp, "znear", pp, m->vis.map.znear));
        m->vis.map.zfar = static_cast<float>(Number(*mp, "zfar", pp, m->vis.map.zfar));
        m->vis.map.haze = static_cast<float>(Number(*mp, "haze", pp, m->vis.map.haze));
        m->vis.map.alpha = static_cast<float>(Number(*mp, "alpha", pp, m->vis.map.alpha));
        m->vis.map.fogstart = static_cast<float>(Number(*mp, "fogstart", pp, m->vis.map.fogstart));
        m->vis.map.fogend = static_cast<float>(Number(*mp, "fogend", pp, m->vis.map.fogend));
        m->vis.map.shadowclip =
            static_cast<float>(Number(*mp, "shadowclip", pp, m->vis.map.shadowclip));
        m->vis.map.shadowscale =
            static_cast<float>(Number(*mp, "shadowscale", pp, m->vis.map.shadowscale));
      }
    }

    // bodies, in depth-first order (the order they were read)
    int jnt = 0, qadr = 0, dadr = 0;
    // For each body, the last degree of freedom on the way from the world down to and including
    // it, or -1 when there is none. The first joint of a child links to its parent's entry.
    std::vector<int> last_dof(static_cast<size_t>(nbody), -1);
    int mocap = 0;
    for (int i = 0; i < nbody; ++i) {
      Body& body = b.bodies[static_cast<size_t>(i)];
      size_t u = static_cast<size_t>(i);
      m->name_bodyadr[u] = put_name(body.name);
      m->body_parentid[u] = body.parent;
      // The world is its own root and belongs to no tree. Other bodies get their tree from their
      // world child, so a jointless body inside a moving branch still carries the tree's number.
      m->body_rootid[u] = i == 0 ? 0 : root_of[u];
      m->body_treeid[u] = i == 0 ? -1 : tree_of_root[static_cast<size_t>(root_of[u])];
      // Replaces the flag by a running number, so mocap bodies are numbered in body order.
      m->body_mocapid[u] = body.mocap >= 0 ? mocap++ : -1;
      // A body without joints cannot move against its parent and takes over the parent's weld
      // number, which is set already because parents come first. A jointless hand on arm 3 gets 3.
      m->body_weldid[u] = (i == 0 || !body.joints.empty()) ? i : m->body_weldid[body.parent];
      std::memcpy(m->body_pos + 3 * u, body.pos, sizeof(body.pos));
      std::memcpy(m->body_quat + 4 * u, body.quat, sizeof(body.quat));
      // mass properties: given, or from the body's geoms
      if (body.has_inertial) {
        // Taken as described; the geoms' sizes and densities have no effect on this body's mass.
        m->body_mass[u] = body.mass;
        std::memcpy(m->body_ipos + 3 * u, body.ipos, sizeof(body.ipos));
        std::memcpy(m->body_iquat + 4 * u, body.iquat, sizeof(body.iquat));
        std::memcpy(m->body_inertia + 3 * u, body.inertia, sizeof(body.inertia));
      } else if (i > 0) {
        // Two passes are needed: the first finds the total mass and its centre, and the second
        // sums the inertia about that centre.
        double total = 0, com[3] = {0, 0, 0};
        for (int g : body.geoms) {
          double gm, gi[3];
          GeomInertia(b.geoms[static_cast<size_t>(g)], &gm, gi);
          total += gm;
          for (int k = 0; k < 3; ++k) com[k] += gm * b.geoms[static_cast<size_t>(g)].pos[k];
        }
        // A body without geoms, or with massless ones, keeps the centre at its origin instead of
        // dividing by zero.
        if (total > 0)
          for (double& c : com) c /= total;
        double inertia[3] = {0, 0, 0};
        for (int g : body.geoms) {
          double gm, gi[3];
          const Geom& geom = b.geoms[static_cast<size_t>(g)];
          GeomInertia(geom, &gm, gi);
          // Offset of the geom from the centre of mass. For a mass of 2 at (0.5, 0, 0) the
          // parallel-axis terms below add 2 * 0.25 = 0.5 about y and z, and nothing about x.
          double r[3] = {geom.pos[0] - com[0], geom.pos[1] - com[1], geom.pos[2] - com[2]};
          // approximate: the geom's principal inertia taken in the body frame, plus parallel axes
          inertia[0] += gi[0] + gm * (r[1] * r[1] + r[2] * r[2]);
          inertia[1] += gi[1] + gm * (r[0] * r[0] + r[2] * r[2]);
          inertia[2] += gi[2] + gm * (r[0] * r[0] + r[1] * r[1]);
        }
        m->body_mass[u] = total;
        std::memcpy(m->body_ipos + 3 * u, com, sizeof(com));
        // The summed inertia is expressed along the body's axes, so the inertial frame is not
        // rotated.
        m->body_iquat[4 * u] = 1;
        std::memcpy(m->body_inertia + 3 * u, inertia, sizeof(inertia));
      } else {
        // The world keeps zero mass, but its inertial frame still needs a unit quaternion.
        m->body_iquat[0] = 1;
      }
      // Joints of a body are numbered consecutively, so the first index and the count describe
      // them. A body without joints has -1.
      m->body_jntadr[u] = body.joints.empty() ? -1 : jnt;
      m->body_jntnum[u] = static_cast<int>(body.joints.size());
      m->body_dofadr[u] = -1;
      // Starts the chain at the parent body's last degree of freedom, or at -1 under the world.
      int parent_dof = i == 0 ? -1 : last_dof[static_cast<size_t>(body.parent)];
      for (int jid : body.joints) {
        const Joint& jt = b.joints[static_cast<size_t>(jid)];
        size_t ju = static_cast<size_t>(jnt);
        m->name_jntadr[ju] = put_name(jt.name);
        m->jnt_type[ju] = jt.type;
        m->jnt_bodyid[ju] = i;
        m->jnt_group[ju] = jt.group;
        m->jnt_limited[ju] = jt.limited;
        m->jnt_qposadr[ju] = qadr;
        m->jnt_dofadr[ju] = dadr;
        std::memcpy(m->jnt_pos + 3 * ju, jt.pos, sizeof(jt.pos));
        // Stored with unit length: [0, 0, 2] becomes [0, 0, 1]. ReadJoint has refused axes too
        // short to divide by.
        double axis[3] = {jt.axis[0], jt.axis[1], jt.axis[2]};
        double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        for (int k = 0; k < 3; ++k) m->jnt_axis[3 * ju + static_cast<size_t>(k)] = axis[k] / n;
        m->jnt_range[2 * ju] = jt.range[0];
        m->jnt_range[2 * ju + 1] = jt.range[1];
        m->jnt_stiffness[ju] = jt.stiffness;
        // default pose
        if (jt.type == kvJNT_FREE) {
          // A free joint's position is the pose of its body, so the starting pose comes from the
          // body's pos and quat, and ref plays no part.
          for (int k = 0; k < 3; ++k) m->qpos0[qadr + k] = body.pos[k];
          for (int k = 0; k < 4; ++k) m->qpos0[qadr + 3 + k] = body.quat[k];
        } else if (jt.type == kvJNT_BALL) {
          // The unit quaternion [1, 0, 0, 0]; the other three entries are zero from the
          // allocation.
          m->qpos0[qadr] = 1;
        } else {
          m->qpos0[qadr] = jt.ref;
        }
        // The spring's rest pose begins as the default pose. For hinge and slide joints the next
        // step replaces it by springref.
        for (int k = 0; k < JointQposSize(jt.type); ++k)
          m->qpos_spring[qadr + k] = m->qpos0[qadr + k];
        if (jt.type == kvJNT_HINGE || jt.type == kvJNT_SLIDE) m->qpos_spring[qadr] = jt.springref;
        // Set by the first joint alone; body_dofnum below adds up over the body's joints.
        if (m->body_dofadr[u] < 0) m->body_dofadr[u] = dadr;
        // Links each degree of freedom to the one before it, across joints and bodies. If a body's
        // two hinges are 0 and 1, their parents are -1 and 0, and a hinge on its child body is 2
        // with parent 1.
        for (int k = 0; k < JointDofSize(jt.type); ++k) {
          size_t du = static_cast<size_t>(dadr + k);
          m->dof_bodyid[du] = i;
          m->dof_jntid[du] = jnt;
          m->dof_parentid[du] = parent_dof;
          m->dof_treeid[du] = m->body_treeid[u];
          m->dof_damping[du] = jt.damping;
          m->dof_armature[du] = jt.armature;
          parent_dof = dadr + k;
        }
        m->body_dofnum[u] += JointDofSize(jt.type);
        qadr += JointQposSize(jt.type);
        dadr += JointDofSize(jt.type);
        ++jnt;
      }
      // Stored for bodies without joints too. They pass on what they inherited, so a moving body
      // below a jointless one still links to the right ancestor.
      last_dof[u] = parent_dof;
    }
    // Joints were numbered in body order, which is the order they were read in.
    for (int t = 0; t < ntree; ++t) {
      // Marks the trees as not seen yet; the loop below fills in the first address it meets.
      m->tree_bodyadr[t] = -1;
      m->tree_dofadr[t] = -1;
    }
    for (int i = 1; i < nbody; ++i) {
      int t = m->body_treeid[i];
      if (t < 0) continue;
      // Bodies come in rising order, so the first one met is the tree's world child. Depth-first
      // numbering keeps a tree's bodies together, which makes the first index and the count enough
      // to describe it.
      if (m->tree_bodyadr[t] < 0) m->tree_bodyadr[t] = i;
      m->tree_bodynum[t] += 1;
      if (m->body_dofnum[i] > 0) {
        // Can belong to a body below the root, as the root itself may have no joints.
        if (m->tree_dofadr[t] < 0) m->tree_dofadr[t] = m->body_dofadr[i];
        m->tree_dofnum[t] += m->body_dofnum[i];
      }
      // ReadBody accepts "sleep" on world children alone, so the root body speaks for the tree. A
      // branch without joints was skipped above and has no policy to store.
      if (b.bodies[static_cast<size_t>(i)].parent == 0)
        m->tree_sleep_policy[t] = b.bodies[static_cast<size_t>(i)].sleep_policy;
    }

    // geoms, grouped by body
    int g_out = 0;
    // From the order of reading to the number in the model. The numbers are given out body by
    // body, so that the geoms of one body form a consecutive range.
    std::vector<int> geom_index(b.geoms.size(), -1);
    for (int i = 0; i < nbody; ++i) {
      const Body& body = b.bodies[static_cast<size_t>(i)];
      m->body_geomadr[i] = body.geoms.empty() ? -1 : g_out;
      m->body_geomnum[i] = static_cast<int>(body.geoms.size());
      for (int g : body.geoms) geom_index[static_cast<size_t>(g)] = g_out++;
    }
    for (size_t gi = 0; gi < b.geoms.size(); ++gi) {
      const Geom& g = b.geoms[gi];
      size_t u = static_cast<size_t>(geom_index[gi]);
      m->name_geomadr[u] = put_name(g.name);
      m->geom_type[u] = g.type;
      m->geom_bodyid[u] = g.body;
      m->geom_dataid[u] = -1;
      m->geom_group[u] = g.group;
      m->geom_contype[u] = g.contype;
      m->geom_conaffinity[u] = g.conaffinity;
      m->geom_castshadow[u] = g.castshadow;
      m->geom_matid[u] = -1;
      if (!g.material.empty()) {
        // Materials are complete by now. The geom keeps its own path, so a missing name is
        // reported where the description has it.
        m->geom_matid[u] = find(materials, g.material);
        if (m->geom_matid[u] < 0)
          Fail(Join(g.path, "material"), "no material named '" + g.material + "'");
      }
      std::memcpy(m->geom_size + 3 * u, g.size, sizeof(g.size));
      // A sphere carries its radius in all three entries, whatever the description gave for the
      // other two.
      if (g.type == kvGEOM_SPHERE) m->geom_size[3 * u + 1] = m->geom_size[3 * u + 2] = g.size[0];
      std::memcpy(m->geom_pos + 3 * u, g.pos, sizeof(g.pos));
      std::memcpy(m->geom_quat + 4 * u, g.quat, sizeof(g.quat));
      std::memcpy(m->geom_rgba + 4 * u, g.rgba, sizeof(g.rgba));
      const double* s = g.size;
      double rbound = 0;
      // Radius of a sphere around the geom's centre that encloses it. A box with half-sizes 0.3,
      // 0.4 and 1.2 gets sqrt(0.09 + 0.16 + 1.44) = 1.3, and a capsule with radius 0.1 and
      // half-length 0.2 gets 0.3.
      switch (g.type) {
        case kvGEOM_SPHERE:
          rbound = s[0];
          break;
        case kvGEOM_CAPSULE:
          rbound = s[0] + s[1];
          break;
        case kvGEOM_CYLINDER:
          rbound = std::sqrt(s[0] * s[0] + s[1] * s[1]);
          break;
        case kvGEOM_ELLIPSOID:
          rbound = std::max({s[0], s[1], s[2]});
          break;
        case kvGEOM_BOX:
          rbound = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
          break;
        default:
          rbound = 0;  // planes are unbounded
      }
      m->geom_rbound[u] = rbound;
    }
    for (size_t i = 0; i < b.sites.size(); ++i) {
      const Site& s = b.sites[i];
      m->name_siteadr[i] = put_name(s.name);
      m->site_type[i] = s.type;
      m->site_bodyid[i] = s.body;
      m->site_dataid[i] = -1;
      m->site_group[i] = s.group;
      m->site_matid[i] = s.material.empty() ? -1 : find(materials, s.material);
      if (!s.material.empty() && m->site_matid[i] < 0)
        Fail(Index("sites", i) + ".material", "no material named '" + s.material + "'");
      std::memcpy(m->site_size + 3 * i, s.size, sizeof(s.size));
      std::memcpy(m->site_pos + 3 * i, s.pos, sizeof(s.pos));
      std::memcpy(m->site_quat + 4 * i, s.quat, sizeof(s.quat));
      std::memcpy(m->site_rgba + 4 * i, s.rgba, sizeof(s.rgba));
    }
    for (size_t i = 0; i < b.cameras.size(); ++i) {
      const Camera& c = b.cameras[i];
      m->name_camadr[i] = put_name(c.name);
      m->cam_bodyid[i] = c.body;
      m->cam_mode[i] = c.mode;
      m->cam_targetbodyid[i] = -1;
      if (!c.target.empty()) {
        // The index found is the body's number in the model, because bodies are written in list
        // order.
        m->cam_targetbodyid[i] = find(b.bodies, c.target);
        if (m->cam_targetbodyid[i] < 0)
          Fail(Join(b.camera_paths[i], "target"), "no body named '" + c.target + "'");
      }
      m->cam_orthographic[i] = c.orthographic;
      std::memcpy(m->cam_pos + 3 * i, c.pos, sizeof(c.pos));
      std::memcpy(m->cam_quat + 4 * i, c.quat, sizeof(c.quat));
      m->cam_fovy[i] = c.fovy;
      m->cam_ipd[i] = c.ipd;
    }
    for (size_t i = 0; i < b.lights.size(); ++i) {
      const Light& l = b.lights[i];
      m->name_lightadr[i] = put_name(l.name);
      m->light_bodyid[i] = l.body;
      m->light_mode[i] = l.mode;
      m->light_type[i] = l.type;
      m->light_texid[i] = -1;
      if (!l.texture.empty()) {
        m->light_texid[i] = find(textures, l.texture);
        // The path saved while reading lets this late error point at the light itself.
        if (m->light_texid[i] < 0)
          Fail(Join(b.light_paths[i], "texture"), "no texture named '" + l.texture + "'");
      }
      m->light_castshadow[i] = l.castshadow;
      m->light_active[i] = l.active;
      std::memcpy(m->light_pos + 3 * i, l.pos, sizeof(l.pos));
      double n = std::sqrt(l.dir[0] * l.dir[0] + l.dir[1] * l.dir[1] + l.dir[2] * l.dir[2]);
      // Stored with unit length: (0, 0, -2) becomes (0, 0, -1). ReadLight has ruled out a zero
      // direction.
      for (int k = 0; k < 3; ++k) m->light_dir[3 * i + static_cast<size_t>(k)] = l.dir[k] / n;
      m->light_bulbradius[i] = l.bulbradius;
      m->light_intensity[i] = l.intensity;
      m->light_range[i] = l.range;
      m->light_cutoff[i] = l.cutoff;
      m->light_exponent[i] = l.exponent;
      std::memcpy(m->light_attenuation + 3 * i, l.attenuation, sizeof(l.attenuation));
      std::memcpy(m->light_ambient + 3 * i, l.ambient, sizeof(l.ambient));
      std::memcpy(m->light_diffuse + 3 * i, l.diffuse, sizeof(l.diffuse));
      std::memcpy(m->light_specular + 3 * i, l.specular, sizeof(l.specular));
    }

    // textures and materials
    kvtSize tex_at = 0;
    int path_at = 0;
    for (size_t i = 0; i < textures.size(); ++i) {
      const Texture& t = textures[i];
      m->name_texadr[i] = put_name(t.name);
      m->tex_type[i] = t.type;
      m->tex_colorspace[i] = t.colorspace;
      m->tex_width[i] = t.width;
      m->tex_height[i] = t.height;
      m->tex_nchannel[i] = 3;
      m->tex_altpathadr[i] = -1;
      // Pixels mean a built-in texture. Exactly one of tex_adr and tex_pathadr gets a real offset,
      // and the other is -1.
      if (!t.pixels.empty()) {
        m->tex_adr[i] = tex_at;
        std::memcpy(m->tex_data + tex_at, t.pixels.data(), t.pixels.size());
        tex_at += static_cast<kvtSize>(t.pixels.size());
        m->tex_pathadr[i] = -1;
      } else {
        m->tex_adr[i] = -1;
        m->tex_pathadr[i] = path_at;
        // The strings are written in the order in which their sizes were summed for npaths, each
        // with its null.
        std::memcpy(m->paths + path_at, t.file.c_str(), t.file.size() + 1);
        path_at += static_cast<int>(t.file.size()) + 1;
      }
    }
    for (size_t i = 0; i < materials.size(); ++i) {
      const Material& mt = materials[i];
      m->name_matadr[i] = put_name(mt.name);
      // A texture index of 0 is a real texture, so the roles have to be set to -1 explicitly. Just
      // the RGB role can then be filled from the description.
      for (int r = 0; r < kvNTEXROLE; ++r)
        m->mat_texid[kvNTEXROLE * i + static_cast<size_t>(r)] = -1;
      m->mat_texid[kvNTEXROLE * i + kvTEXROLE_RGB] = mt.tex;
      m->mat_texuniform[i] = mt.texuniform;
      std::memcpy(m->mat_texrepeat + 2 * i, mt.texrepeat, sizeof(mt.texrepeat));
      std::memcpy(m->mat_rgba + 4 * i, mt.rgba, sizeof(mt.rgba));
      m->mat_emission[i] = mt.emission;
      m->mat_specular[i] = mt.specular;
      m->mat_shininess[i] = mt.shininess;
      m->mat_reflectance[i] = mt.reflectance;
      m->mat_metallic[i] = mt.metallic;
      m->mat_roughness[i] = mt.roughness;
    }

    // actuators
    int act_at = 0;
    for (size_t i = 0; i < actuators.size(); ++i) {
      const Actuator& a = actuators[i];
      m->name_actuatoradr[i] = put_name(a.name);
      m->actuator_trntype[i] = kvTRN_JOINT;
      // The joint's index in reading order equals its number in the model. The second entry is not
      // used by a joint transmission and is set to -1.
      m->actuator_trnid[2 * i] = a.joint;
      m->actuator_trnid[2 * i + 1] = -1;
      m->actuator_dyntype[i] = a.dyntype;
      m->actuator_gaintype[i] = a.gaintype;
      m->actuator_biastype[i] = a.biastype;
      m->actuator_group[i] = a.group;
      m->actuator_ctrladr[i] = static_cast<int>(i);
      m->actuator_ctrlnum[i] = 1;
      // Activations are handed out in order to actuators with dynamics. For the types none,
      // filter, integrator the addresses are -1, 0, 1.
      m->actuator_actadr[i] = a.dyntype != kvDYN_NONE ? act_at : -1;
      m->actuator_actnum[i] = a.dyntype != kvDYN_NONE ? 1 : 0;
      act_at += m->actuator_actnum[i];
      m->actuator_ctrllimited[i] = a.ctrllimited;
      m->actuator_forcelimited[i] = a.forcelimited;
      m->actuator_ctrlrange[2 * i] = a.ctrlrange[0];
      m->actuator_ctrlrange[2 * i + 1] = a.ctrlrange[1];
      m->actuator_forcerange[2 * i] = a.forcerange[0];
      m->actuator_forcerange[2 * i + 1] = a.forcerange[1];
      // There are six gear entries per actuator. The description sets the first, and the others
      // stay zero.
      m->actuator_gear[6 * i] = a.gear;
      std::memcpy(m->actuator_dynprm + kvNGAIN * i, a.dynprm, sizeof(a.dynprm));
      std::memcpy(m->actuator_gainprm + kvNGAIN * i, a.gainprm, sizeof(a.gainprm));
      std::memcpy(m->actuator_biasprm + kvNGAIN * i, a.biasprm, sizeof(a.biasprm));
    }
    // sensors
    int sens_at = 0;
    for (size_t i = 0; i < sensors.size(); ++i) {
      const Sensor& s = sensors[i];
      m->name_sensoradr[i] = put_name(s.name);
      m->sensor_type[i] = s.type;
      m->sensor_objtype[i] = s.objtype;
      m->sensor_objid[i] = s.objid;
      m->sensor_dim[i] = s.dim;
      // Running offset into the sensor values. A framepos, a clock and a framequat start at 0, 3
      // and 4, and nsensordata is 8.
      m->sensor_adr[i] = sens_at;
      sens_at += s.dim;
    }
    // custom elements
    int num_at = 0;
    for (size_t i = 0; i < numerics.size(); ++i) {
      m->name_numericadr[i] = put_name(numerics[i].name);
      // The values of all numeric elements lie in one array; the address and size cut out each
      // element's part.
      m->numeric_adr[i] = num_at;
      m->numeric_size[i] = static_cast<int>(numerics[i].data.size());
      for (double v : numerics[i].data) m->numeric_data[num_at++] = v;
    }
    int text_at = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      m->name_textadr[i] = put_name(texts[i].name);
      m->text_adr[i] = text_at;
      // The stored size counts the terminating null, so an empty text has size 1.
      m->text_size[i] = static_cast<int>(texts[i].data.size()) + 1;
      std::memcpy(m->text_data + text_at, texts[i].data.c_str(), texts[i].data.size() + 1);
      text_at += m->text_size[i];
    }
    // keyframes: given entries replace the defaults
    for (size_t k = 0; k < keys.size(); ++k) {
      std::string p = Index("keyframes", k);
      const json& j = keys[k];
      CheckObject(j, p);
      CheckKeys(j, p, {"name", "time", "qpos", "qvel", "act", "ctrl", "mpos", "mquat"});
      m->name_keyadr[k] = put_name(Text(j, "name", p, ""));
      m->key_time[k] = Number(j, "time", p, 0);
      // A keyframe starts from the default pose, which is why the bodies must have been written
      // before this loop. Velocities, activations and controls start at zero from the allocation.
      if (m->nq)
        std::memcpy(m->key_qpos + k * static_cast<size_t>(m->nq), m->qpos0,
                    sizeof(kvtNum) * static_cast<size_t>(m->nq));
      // Mocap orientations default to the unit quaternion, as an all-zero one would be no
      // rotation.
      for (int i = 0; i < m->nmocap; ++i)
        m->key_mquat[4 * (k * static_cast<size_t>(m->nmocap) + static_cast<size_t>(i))] = 1;
      // Overwrites the defaults when the key is given, and then asks for exactly n numbers. Where
      // the model has none of them, even an empty list is refused, with a message that says why.
      auto vec = [&](const char* key, kvtNum* out, int n) {
        if (!Get(j, key)) return;
        if (n == 0) Fail(Join(p, key), "the model has no such values");
        Numbers(j, key, p, out, n);
      };
      // The keyframes are rows of one array per quantity. With nq 7, the qpos of key 2 starts at
      // entry 14.
      vec("qpos", m->key_qpos + k * static_cast<size_t>(m->nq), m->nq);
      vec("qvel", m->key_qvel + k * static_cast<size_t>(m->nv), m->nv);
      vec("act", m->key_act + k * static_cast<size_t>(m->na), m->na);
      vec("ctrl", m->key_ctrl + k * static_cast<size_t>(m->nu), m->nu);
      vec("mpos", m->key_mpos + k * 3 * static_cast<size_t>(m->nmocap), 3 * m->nmocap);
      vec("mquat", m->key_mquat + k * 4 * static_cast<size_t>(m->nmocap), 4 * m->nmocap);
    }
    // key names that were in the name table count
    (void)key_names;

    // statistics: extent of the model around its centre
    if (const json* st = Get(root, "statistic")) {
      // Just the field names are checked here. The values are read after the computed statistics,
      // so that given ones win.
      CheckObject(*st, "statistic");
      CheckKeys(*st, "statistic", {"center", "extent", "meansize", "meanmass", "meaninertia"});
    }
    {
      // The bounds start inverted, so the first body sets both ends.
      double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
      bool any = false;
      // Scratch simulation data, needed to get the bodies' world positions from kv_kinematics. If
      // it cannot be made, the default centre and extent stay and the compile goes on.
      kvData* d = kv_makeData(m);
      if (d) {
        kv_kinematics(m, d);
        // Uses the origins of the body frames, not the extents of their geoms, and leaves out the
        // world.
        for (int i = 1; i < nbody; ++i) {
          any = true;
          for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], d->xpos[3 * i + k]);
            hi[k] = std::max(hi[k], d->xpos[3 * i + k]);
          }
        }
        kv_deleteData(d);
      }
      double mass = 0;
      for (int i = 1; i < nbody; ++i) mass += m->body_mass[i];
      if (any) {
        double extent = 0;
        for (int k = 0; k < 3; ++k) {
          m->stat.center[k] = 0.5 * (lo[k] + hi[k]);
          // The extent is the longest side of the box around the origins. Bodies at x = 0 and x =
          // 2 give centre 1 and extent 2.
          extent = std::max(extent, hi[k] - lo[k]);
        }
        // A single body has a box of size zero, so the extent is kept at 0.5 or more.
        m->stat.extent = std::max(extent, 0.5);
      }
      // The world is not counted, and a model with nothing else keeps the default instead of
      // dividing by zero.
      if (nbody > 1) m->stat.meanmass = mass / (nbody - 1);
      // Fields given here replace the computed ones, and the others keep them.
      if (const json* st = Get(root, "statistic")) {
        Numbers(*st, "center", "statistic", m->stat.center, 3);
        m->stat.extent = Number(*st, "extent", "statistic", m->stat.extent);
        m->stat.meansize = Number(*st, "meansize", "statistic", m->stat.meansize);
        m->stat.meanmass = Number(*st, "meanmass", "statistic", m->stat.meanmass);
        m->stat.meaninertia = Number(*st, "meaninertia", "statistic", m->stat.meaninertia);
      }
    }
    char verror[256];
    // Last check over the finished model, after the readers have checked the fields one by one.
    if (kv_validateModel(m, verror, sizeof(verror)) != 0) Fail("model", verror);
  } catch (...) {
    // Rethrows the original exception, so callers can still tell a description error from other
    // failures.
    kv_deleteModel(m);
    throw;
  }
  return m;
}

}  // namespace kinevo::internal

namespace {

// Takes over the document on success. The returned spec belongs to the caller, who frees it with
// kv_deleteSpec.
kvSpec* MakeSpec(json&& root, const std::string& dir, char* error, int nerror) {
  // Compile once to check the description and to read its settings.
  kvModel* m = nullptr;
  try {
    m = kinevo::internal::CompileJson(root, dir);
  } catch (const DescriptionError& e) {
    SetError(error, nerror, "%s", e.what());
    return nullptr;
  } catch (const std::exception& e) {
    SetError(error, nerror, "model: %s", e.what());
    return nullptr;
  }
  auto* spec = new kvSpec;
  // The compiled settings are copied into the spec, where the caller can change them; kv_compile
  // later puts them into its result.
  spec->option = m->opt;
  spec->visual = m->vis;
  spec->stat = m->stat;
  // The document is moved just now because the compile above still read it. The folder goes along,
  // so later compiles record the same one.
  spec->_impl = new SpecImpl{std::move(root), dir};
  kv_deleteModel(m);
  return spec;
}

// The text of a failed compile: a description error names its field; anything else met on the
// way (no memory, an engine error) is reported as the model's.
void SetCompileError(const std::exception& e, char* error, int nerror) {
  // A description error already starts with its field's path, so no prefix is added.
  if (dynamic_cast<const DescriptionError*>(&e)) {
    SetError(error, nerror, "%s", e.what());
  } else {
    SetError(error, nerror, "model: %s", e.what());
  }
}

// Turns the JSON library's exceptions into a message and false. A syntax error also gives the byte
// at which parsing stopped.
bool ParseText(const char* text, size_t n, json* out, char* error, int nerror) {
  try {
    *out = json::parse(text, text + n);
    return true;
  } catch (const json::parse_error& e) {
    SetError(error, nerror, "model: JSON syntax error at byte %zu: %s", e.byte, e.what());
  } catch (const std::exception& e) {
    // A number too large for a double (out_of_range), or no memory for the document.
    SetError(error, nerror, "model: %s", e.what());
  }
  return false;
}

// "robots/arm/model.json" gives "robots/arm", and "model.json" gives an empty string, for which no
// folder is stored in the model.
std::string DirOf(const char* filename) {
  std::string f = filename;
  size_t slash = f.rfind('/');
  return slash == std::string::npos ? std::string() : f.substr(0, slash);
}

// Reads a resource whole; false with a message on failure.
bool ReadAll(const char* filename, const kvVFS* vfs, std::vector<char>* bytes, char* error,
             int nerror) {
  char err[512] = "";
  kvResource* res = kvu_openResource(nullptr, filename, vfs, err, sizeof(err));
  if (!res) {
    SetError(error, nerror, "%s", err);
    return false;
  }
  const void* buf = nullptr;
  int n = kvu_readResource(res, &buf);
  // Zero bytes without a buffer count as an empty resource, not as a failure; an empty file is
  // then refused by the JSON parser.
  if (n < 0 || (n > 0 && !buf)) {
    kvu_closeResource(res);
    SetError(error, nerror, "could not read '%s'", filename);
    return false;
  }
  const char* p = static_cast<const char*>(buf);
  try {
    // The bytes are copied out before the resource is closed, and the buffer is not touched after
    // that. The failure path closes the resource too.
    bytes->assign(p, p + n);
  } catch (const std::exception&) {
    kvu_closeResource(res);
    SetError(error, nerror, "could not read '%s': no memory for its %d bytes", filename, n);
    return false;
  }
  kvu_closeResource(res);
  return true;
}

// Tells the two file formats apart by the first eight bytes, which must match kMagic in model.cpp.
// Shorter files are not saved models.
bool IsSavedModel(const std::vector<char>& bytes) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), "KVMODEL1", 8) == 0;
}

// The offset of the first byte that cannot be part of a UTF-8 text (a NUL byte, or a byte that
// breaks the UTF-8 encoding), or `n` when the bytes are such a text.
size_t FirstNonTextByte(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    // A zero byte is valid UTF-8 but does not occur in a JSON text, so it marks the file as
    // binary.
    if (c == 0) return i;
    size_t more = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead byte
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // Lead bytes C2 to DF take one following byte: C3 A9 is accepted as a pair. C0 and C1 could
      // just encode characters that fit in one byte, so they fall to the refusal at the end.
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;   // no overlong forms
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
      // Reached by a continuation byte without a lead byte, by C0 and C1, and by F5 to FF.
      return i;
    }
    // The text ends inside a character. The subtraction cannot wrap, because i is below n here.
    if (more > n - i - 1) return i;
    for (size_t k = 1; k <= more; ++k) {
      const unsigned char b = p[i + k];
      // The narrowed range applies to the first byte after the lead byte; the later ones use the
      // full range of 80 to BF. The lead byte's offset is returned, not that of the byte which
      // broke the rule.
      if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return i;
    }
    i += more + 1;
  }
  return n;
}

// A model file is a JSON text: bytes that are not text (a picture given by mistake) are refused
// before the parser sees them.
bool CheckModelText(const std::vector<char>& bytes, char* error, int nerror) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // For a PNG picture this is byte 0, whose value 0x89 cannot start a character. An empty file
  // passes here, since the offset equals the size, and is left to the parser.
  const size_t at = FirstNonTextByte(p, bytes.size());
  if (at == bytes.size()) return true;
  SetError(error, nerror,
           "the file is not text (byte %zu is 0x%02x); a model file holds a JSON description", at,
           p[at]);
  return false;
}

// Puts the file's name in front of an error of its contents, "could not load model '<file>':
// <error>", so that a refusal says which file it was; the "model: " that begins an error without
// a field to name is dropped. Nothing may be thrown out of the C interface: without memory for
// the copy the error stays as it was.
void NameFileInError(const char* filename, char* error, int nerror) {
  if (!error || nerror <= 0) return;
  try {
    // The old text has to be copied first, because the new message is written into the same buffer
    // it is taken from.
    std::string what(error);
    if (what.rfind("model: ", 0) == 0) what.erase(0, 7);
    SetError(error, nerror, "could not load model '%s': %s", filename, what.c_str());
  } catch (const std::exception&) {
  }
}

// The model held in a file's bytes, a saved model or a JSON description; null with an error
// that does not name the file yet.
kvModel* ModelFromFileBytes(const std::vector<char>& bytes, const char* filename, char* error,
                            int nerror) {
  if (IsSavedModel(bytes)) {
    // The loader takes its length as an int, so the size is tested before it is narrowed.
    if (bytes.size() > 0x7fffffffu) {
      SetError(error, nerror, "saved model is too large");
      return nullptr;
    }
    return kv_loadModelBuffer(bytes.data(), static_cast<int>(bytes.size()), error, nerror);
  }
  if (!CheckModelText(bytes, error, nerror)) return nullptr;
  json root;
  if (!ParseText(bytes.data(), bytes.size(), &root, error, nerror)) return nullptr;
  try {
    // The folder of the file is recorded with the model when it has file textures, so relative
    // texture names can be found later.
    return kinevo::internal::CompileJson(root, DirOf(filename));
  } catch (const std::exception& e) {
    SetCompileError(e, error, nerror);
  }
  return nullptr;
}

// Has no branch for saved models, as a spec needs the JSON document to compile from. A saved model
// given here is refused as not being a JSON text.
kvSpec* SpecFromFileBytes(const std::vector<char>& bytes, const char* filename, char* error,
                          int nerror) {
  if (!CheckModelText(bytes, error, nerror)) return nullptr;
  json root;
  if (!ParseText(bytes.data(), bytes.size(), &root, error, nerror)) return nullptr;
  std::string dir;
  try {
    dir = DirOf(filename);
  } catch (const std::exception& e) {
    SetError(error, nerror, "model: %s", e.what());
    return nullptr;
  }
  return MakeSpec(std::move(root), dir, error, nerror);
}

}  // namespace

extern "C" {

// Parses a description held in memory. With no file there is no folder either, so none is recorded
// for relative texture names.
KV_API kvSpec* kv_parseSpec(const char* text, char* error, int nerror) {
  if (!text) {
    SetError(error, nerror, "model: no description given");
    return nullptr;
  }
  json root;
  if (!ParseText(text, std::strlen(text), &root, error, nerror)) return nullptr;
  return MakeSpec(std::move(root), "", error, nerror);
}

// The spec belongs to the caller. Errors in the file's contents get its name put in front; an
// error from reading is passed on as ReadAll wrote it.
KV_API kvSpec* kv_loadSpec(const char* filename, const kvVFS* vfs, char* error, int nerror) {
  std::vector<char> bytes;
  if (!filename || !ReadAll(filename, vfs, &bytes, error, nerror)) return nullptr;
  kvSpec* spec = SpecFromFileBytes(bytes, filename, error, nerror);
  if (!spec) NameFileInError(filename, error, nerror);
  return spec;
}

// Compiles the kept document afresh on each call and leaves the spec unchanged, so one spec can
// yield several independent models, each owned by the caller.
KV_API kvModel* kv_compile(const kvSpec* spec, char* error, int nerror) {
  if (!spec || !spec->_impl) {
    SetError(error, nerror, "model: no specification given");
    return nullptr;
  }
  auto* impl = static_cast<const SpecImpl*>(spec->_impl);
  kvModel* m = nullptr;
  try {
    m = kinevo::internal::CompileJson(impl->root, impl->dir);
  } catch (const std::exception& e) {
    SetCompileError(e, error, nerror);
    return nullptr;
  }
  // The spec's settings replace those compiled from the document as whole structs, so changes the
  // caller made to them take effect. Without changes they equal what MakeSpec read.
  m->opt = spec->option;
  m->vis = spec->visual;
  m->stat = spec->stat;
  return m;
}

// The document has to be deleted through its real type, since the spec holds it as an untyped
// pointer. Null is accepted.
KV_API void kv_deleteSpec(kvSpec* spec) {
  if (!spec) return;
  delete static_cast<SpecImpl*>(spec->_impl);
  delete spec;
}

// Goes from text to model without a spec in between, which compiles the description once, where
// kv_parseSpec followed by kv_compile does it twice.
KV_API kvModel* kv_parseModel(const char* text, char* error, int nerror) {
  if (!text) {
    SetError(error, nerror, "model: no description given");
    return nullptr;
  }
  json root;
  if (!ParseText(text, std::strlen(text), &root, error, nerror)) return nullptr;
  try {
    return kinevo::internal::CompileJson(root, "");
  } catch (const std::exception& e) {
    SetCompileError(e, error, nerror);
  }
  return nullptr;
}

// Accepts a saved model or a JSON description and decides by the contents, not by the file's
// extension. The caller owns the model.
KV_API kvModel* kv_loadModel(const char* filename, const kvVFS* vfs, char* error, int nerror) {
  std::vector<char> bytes;
  if (!filename) {
    SetError(error, nerror, "model: no file name given");
    return nullptr;
  }
  if (!ReadAll(filename, vfs, &bytes, error, nerror)) return nullptr;
  kvModel* m = ModelFromFileBytes(bytes, filename, error, nerror);
  // Applies to both formats, after the bytes have been read.
  if (!m) NameFileInError(filename, error, nerror);
  return m;
}

}  // extern "C"
