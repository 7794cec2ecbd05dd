// Object names and the engine's name tables.
#include "platform/kinevo/src/internal.h"

#include <cstdio>
#include <cstring>

namespace {

// The name-address array and count of an object type, or null.
const int* NameAddresses(const kvModel* m, int type, int* count) {
  // Every branch writes *count, including the default one, so a caller may read it even when the
  // returned array is null.
  switch (type) {
    // Both body types share one count and one address array, so an id maps to the same name under
    // either type.
    case kvOBJ_BODY:
    case kvOBJ_XBODY:
      *count = m->nbody;
      return m->name_bodyadr;
    case kvOBJ_JOINT:
      *count = m->njnt;
      return m->name_jntadr;
    case kvOBJ_GEOM:
      *count = m->ngeom;
      return m->name_geomadr;
    case kvOBJ_SITE:
      *count = m->nsite;
      return m->name_siteadr;
    case kvOBJ_CAMERA:
      *count = m->ncam;
      return m->name_camadr;
    case kvOBJ_LIGHT:
      *count = m->nlight;
      return m->name_lightadr;
    case kvOBJ_FLEX:
      *count = m->nflex;
      return m->name_flexadr;
    case kvOBJ_MESH:
      *count = m->nmesh;
      return m->name_meshadr;
    case kvOBJ_SKIN:
      *count = m->nskin;
      return m->name_skinadr;
    case kvOBJ_HFIELD:
      *count = m->nhfield;
      return m->name_hfieldadr;
    case kvOBJ_TEXTURE:
      *count = m->ntex;
      return m->name_texadr;
    case kvOBJ_MATERIAL:
      *count = m->nmat;
      return m->name_matadr;
    case kvOBJ_EQUALITY:
      *count = m->neq;
      return m->name_eqadr;
    case kvOBJ_TENDON:
      *count = m->ntendon;
      return m->name_tendonadr;
    case kvOBJ_ACTUATOR:
      *count = m->nactuator;
      return m->name_actuatoradr;
    case kvOBJ_SENSOR:
      *count = m->nsensor;
      return m->name_sensoradr;
    case kvOBJ_NUMERIC:
      *count = m->nnumeric;
      return m->name_numericadr;
    case kvOBJ_TEXT:
      *count = m->ntext;
      return m->name_textadr;
    case kvOBJ_KEY:
      *count = m->nkey;
      return m->name_keyadr;
    // An unknown type yields a null array and a zero count; both lookups below test the array
    // before using it.
    default:
      *count = 0;
      return nullptr;
  }
}

// Turns an id into a pointer inside m->names. It indexes adr unchecked, so the caller must first
// keep id within the count from NameAddresses.
const char* NameAt(const kvModel* m, const int* adr, int id) {
  int a = adr[id];
  // With nnames at 10, offsets 0 to 9 pass and 10 is rejected. An object whose name is empty
  // counts as unnamed and gives null.
  if (a < 0 || a >= m->nnames || !m->names || m->names[a] == '\0') return nullptr;
  return m->names + a;
}

}  // namespace

extern "C" {

// Scans the names of one type in id order with an exact, case-sensitive comparison, so the cost
// grows with the object count. Returns -1 when nothing matches.
KV_API int kv_name2id(const kvModel* m, int type, const char* name) {
  if (!m || !name || !name[0]) return -1;
  int count = 0;
  const int* adr = NameAddresses(m, type, &count);
  if (!adr) return -1;
  for (int i = 0; i < count; ++i) {
    const char* n = NameAt(m, adr, i);
    // Unnamed objects give null here and must be skipped before strcmp. If two objects share a
    // name, the lowest id wins.
    if (n && std::strcmp(n, name) == 0) return i;
  }
  return -1;
}

// The result points into the model's own name buffer, so it must not be freed or used after that
// buffer is gone. Null also covers a valid id whose object is unnamed.
KV_API const char* kv_id2name(const kvModel* m, int type, int id) {
  if (!m) return nullptr;
  int count = 0;
  const int* adr = NameAddresses(m, type, &count);
  // This range check has to come before NameAt, which reads adr[id] directly.
  if (!adr || id < 0 || id >= count) return nullptr;
  return NameAt(m, adr, id);
}

KV_API const char* kv_actuatorInputName(const kvModel* m, int act, int j) {
  // The order matters: act is proven in range before it indexes actuator_ctrlnum. With 3 inputs, j
  // may be 0 to 2; with none, every j gives null.
  if (!m || act < 0 || act >= m->nactuator || j < 0 || j >= m->actuator_ctrlnum[act])
    return nullptr;
  const char* name = kv_id2name(m, kvOBJ_ACTUATOR, act);
  if (!name) return nullptr;
  // A single input needs no suffix and returns the model's string. For an actuator "arm" with 3
  // inputs, j = 2 gives "arm[2]" instead.
  if (m->actuator_ctrlnum[act] == 1) return name;
  // One buffer per thread: the next call that formats a name on the same thread overwrites the
  // earlier result, so copy it if it must last.
  thread_local char text[256];
  // Output is cut to 255 characters plus the terminator, so a very long name can lose its index
  // suffix.
  std::snprintf(text, sizeof(text), "%s[%d]", name, j);
  return text;
}

// Entries are found by position, so inserting one in the middle shifts all later names. The
// explicit size rejects extra entries at compile time, but missing ones silently become null.
KV_API const char* kvDISABLESTRING[kvNDISABLE] = {
    "Constraint", "Equality",  "Frictionloss", "Limit",        "Contact",   "Spring",  "Damper",
    "Gravity",    "Clampctrl", "Warmstart",    "Filterparent", "Actuation", "Refsafe", "Sensor",
    "Midphase",   "Eulerdamp", "AutoReset",    "NativeCCD",    "Island",    "Passive"};

KV_API const char* kvENABLESTRING[kvNENABLE] = {"Override", "Energy",   "Fwdinv",  "InvDiscrete",
                                                "Sleep",    "MultiCCD", "History", "Plastic"};

KV_API const char* kvSTATESTRING[kvNSTATE] = {
    "TIME",      "QPOS",       "QVEL",         "ACT",          "HISTORY",
    "WARMSTART", "CTRL",       "QFRC_APPLIED", "XFRC_APPLIED", "EQ_ACTIVE",
    "MOCAP_POS", "MOCAP_QUAT", "USERDATA",     "PLUGIN",       "PLASTIC"};

KV_API const char* kvTIMERSTRING[kvNTIMER] = {
    "step",          "forward",    "inverse",     "position",       "velocity",
    "actuation",     "constraint", "advance",     "pos_kinematics", "pos_inertia",
    "pos_collision", "pos_make",   "pos_project", "col_broadphase", "col_narrowphase"};

// Each row holds a label, a "0" or "1", and a single character. The second column is text, so test
// its character: the pointer to "0" is itself non-null.
KV_API const char* kvVISSTRING[kvNVISFLAG][3] = {
    {"Convex Hull", "0", "H"},   {"Texture", "1", "X"},        {"Joint", "0", "J"},
    {"Camera", "0", "Q"},        {"Actuator", "0", "U"},       {"Activation", "0", ","},
    {"Light", "0", "Z"},         {"Tendon", "1", "V"},         {"Range Finder", "1", "Y"},
    {"Constraint", "0", "N"},    {"Inertia", "0", "I"},        {"SCL Inertia", "0", "S"},
    {"Perturb Force", "0", "B"}, {"Perturb Object", "1", "O"}, {"Contact Point", "0", "C"},
    {"Island", "0", "L"},        {"Contact Force", "0", "F"},  {"Contact Split", "0", "P"},
    {"Transparent", "0", "T"},   {"Auto Connect", "0", "A"},   {"Center of Mass", "0", "M"},
    {"Select Point", "0", "E"},  {"Static Body", "1", "D"},    {"Skin", "1", ";"},
    {"Flex Vert", "0", "'"},     {"Flex Edge", "1", "["},      {"Flex Face", "0", "]"},
    {"Flex Skin", "1", "\\"},    {"Body Tree", "0", "`"},      {"Mesh Tree", "0", "\\"},
    {"SDF iters", "0", "G"}};

// Same three-column layout as kvVISSTRING. Some third-column characters occur in both tables, such
// as "S", so a character alone does not tell which table it belongs to.
KV_API const char* kvRNDSTRING[kvNRNDFLAG][3] = {
    {"Shadow", "1", "S"},    {"Wireframe", "0", "W"},    {"Reflection", "1", "R"},
    {"Additive", "0", "L"},  {"Skybox", "1", "K"},       {"Fog", "0", "G"},
    {"Haze", "1", "/"},      {"Segment", "0", ","},      {"Id Color", "0", "."},
    {"Cull Face", "1", "F"}, {"Post Process", "1", "P"}, {"Bloom", "0", "B"}};

KV_API const char* kvLABELSTRING[kvNLABEL] = {
    "None",      "Body",     "Joint",    "Geom",         "Site",  "Camera",
    "Light",     "Tendon",   "Actuator", "Constraint",   "Flex",  "Skin",
    "Selection", "SelPoint", "Contact",  "ContactForce", "Island"};

// Positions differ from kvLABELSTRING despite shared words: "Camera" is 4 here and 5 there, so an
// index into one must not be used on the other.
KV_API const char* kvFRAMESTRING[kvNFRAME] = {"None",   "Body",  "Geom",    "Site",
                                              "Camera", "Light", "Contact", "World"};

}  // extern "C"
