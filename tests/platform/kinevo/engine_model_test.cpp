// Model loading, validation, copying, saving and names.
#include "tests/platform/kinevo/engine_fixture.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kinevo::testing;

// Takes models through their whole life: built from a JSON description, a spec or bare counts,
// then validated, copied, saved, loaded back and stepped. The refusal tests mostly start from
// valid input, spoil one value and expect both a failure result and an error text that points at
// the spoilt place. Many tests share sample.json and rely on its counts, which the first test
// pins. The assertions on struct sizes stop the build when a layout changes, before a test can
// run.
static_assert(sizeof(kvOption) == 304);
static_assert(sizeof(kvVisual) == 632);
static_assert(sizeof(kvStatistic) == 56);
static_assert(sizeof(kvvCamera) == 72);
static_assert(sizeof(kvvPerturb) == 144);
static_assert(sizeof(kvvOption) == 92);
static_assert(sizeof(kvvGeom) == 256);

class ModelTest : public EngineTest {};

// Other tests lean on these numbers, for example by poking joint 3 or reading the name of body 1,
// so a change to the sample starts here.
TEST_F(ModelTest, SampleHasTheAdvertisedContent) {
  ModelPtr m = LoadModel("sample.json");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->nbody, 5);
  EXPECT_EQ(m->njnt, 4);
  EXPECT_EQ(m->nq, 10);
  EXPECT_EQ(m->nv, 9);
  EXPECT_EQ(m->ntree, 3);
  EXPECT_EQ(m->ncam, 1);
  EXPECT_EQ(m->nlight, 2);
  EXPECT_EQ(m->nkey, 1);
  EXPECT_EQ(m->nu, 3);
  EXPECT_EQ(m->na, 1);
  EXPECT_EQ(m->ntex, 2);
  EXPECT_EQ(m->geom_type[0], kvGEOM_PLANE);
  int grid = kv_name2id(m.get(), kvOBJ_MATERIAL, "grid");
  // Must stop the test on failure: with -1 the index below would fall before the start of
  // mat_texid.
  ASSERT_GE(grid, 0);
  // Each material owns kvNTEXROLE consecutive slots, one per role, so the index is row times width
  // plus role.
  EXPECT_EQ(m->mat_texid[kvNTEXROLE * grid + kvTEXROLE_RGB],
            kv_name2id(m.get(), kvOBJ_TEXTURE, "grid"));
  int exposure = kv_name2id(m.get(), kvOBJ_NUMERIC, "filament.exposure");
  ASSERT_GE(exposure, 0);
  EXPECT_EQ(m->numeric_data[m->numeric_adr[exposure]], 1.0);
  // A null error buffer of size 0 is accepted when only the result matters.
  EXPECT_EQ(kv_validateModel(m.get(), nullptr, 0), 0);
}

TEST_F(ModelTest, NamesRoundTripAndOutOfRangeIdsGiveNull) {
  ModelPtr m = LoadModel("sample.json");
  for (int type : {kvOBJ_BODY, kvOBJ_JOINT, kvOBJ_GEOM, kvOBJ_ACTUATOR, kvOBJ_SENSOR, kvOBJ_KEY}) {
    // The counts must match the object type; actuators go by nactuator, not by nu, which counts
    // controls separately.
    int count = type == kvOBJ_BODY       ? m->nbody
                : type == kvOBJ_JOINT    ? m->njnt
                : type == kvOBJ_GEOM     ? m->ngeom
                : type == kvOBJ_ACTUATOR ? m->nactuator
                : type == kvOBJ_SENSOR   ? m->nsensor
                                         : m->nkey;
    for (int id = 0; id < count; ++id) {
      const char* name = kv_id2name(m.get(), type, id);
      ASSERT_NE(name, nullptr) << type << " " << id;
      // This holds only while names are unique within their type, since the lookup has to come
      // back to the same id.
      EXPECT_EQ(kv_name2id(m.get(), type, name), id);
    }
    // The two ids next to the valid range, one below 0 and one past the last.
    EXPECT_EQ(kv_id2name(m.get(), type, -1), nullptr);
    EXPECT_EQ(kv_id2name(m.get(), type, count), nullptr);
  }
  EXPECT_EQ(kv_id2name(m.get(), 999, 0), nullptr);
  // Failed lookups by name give -1, while failed lookups by id give null.
  EXPECT_EQ(kv_name2id(m.get(), kvOBJ_BODY, "nothing"), -1);
  EXPECT_EQ(kv_name2id(m.get(), kvOBJ_BODY, ""), -1);
  EXPECT_EQ(kv_name2id(m.get(), -3, "pole"), -1);
  EXPECT_STREQ(kv_actuatorInputName(m.get(), 0, 0), "swing_motor");
  // Actuator 0 has a single input, so input 1 is already out of range.
  EXPECT_EQ(kv_actuatorInputName(m.get(), 0, 1), nullptr);
  EXPECT_EQ(kv_actuatorInputName(m.get(), m->nactuator, 0), nullptr);
}

TEST_F(ModelTest, SavedModelLoadsBackEqual) {
  ModelPtr m = LoadModel("sample.json");
  int size = kv_sizeModel(m.get());
  ASSERT_GT(size, 0);
  std::vector<unsigned char> buffer(static_cast<size_t>(size));
  kv_saveModel(m.get(), nullptr, buffer.data(), size);
  char error[256] = "";
  ModelPtr back(kv_loadModelBuffer(buffer.data(), size, error, sizeof(error)));
  ASSERT_TRUE(back) << error;
  std::vector<unsigned char> again(static_cast<size_t>(size));
  kv_saveModel(back.get(), nullptr, again.data(), size);
  // Comparing the bytes of two saves covers everything that is stored without listing fields. Both
  // saves use the first model's size, so the reloaded model must need the same amount.
  EXPECT_EQ(buffer, again);

  // a copy steps exactly like the original
  ModelPtr copy(kv_copyModel(nullptr, m.get()));
  // Each model gets its own data, so the two runs share no state.
  DataPtr d1(kv_makeData(m.get())), d2(kv_makeData(copy.get()));
  for (int i = 0; i < 50; ++i) {
    kv_step(m.get(), d1.get());
    kv_step(copy.get(), d2.get());
  }
  // Compared bit for bit, without a tolerance: the same model stepped the same number of times has
  // to give identical positions.
  EXPECT_EQ(std::memcmp(d1->qpos, d2->qpos, sizeof(kvtNum) * static_cast<size_t>(m->nq)), 0);
}

TEST_F(ModelTest, DamagedSavedModelsAreRefused) {
  ModelPtr m = LoadModel("sample.json");
  int size = kv_sizeModel(m.get());
  std::vector<unsigned char> buffer(static_cast<size_t>(size));
  kv_saveModel(m.get(), nullptr, buffer.data(), size);
  char error[256] = "";
  // One byte short, then only 4 bytes, which is less than the 8 bytes that precede the header.
  EXPECT_EQ(kv_loadModelBuffer(buffer.data(), size - 1, error, sizeof(error)), nullptr);
  EXPECT_EQ(kv_loadModelBuffer(buffer.data(), 4, error, sizeof(error)), nullptr);
  // an index pointing outside its array: body_parentid of the last body
  std::vector<unsigned char> bad = buffer;
  kvModel header;
  // The saved form is 8 bytes, the kvModel up to and including stat, then the arrays. Nothing past
  // stat is filled in here, so only the leading members of header may be read.
  std::memcpy(&header, bad.data() + 8, offsetof(kvModel, stat) + sizeof(kvStatistic));
  // Skips two kvtNum arrays of nq entries to reach body_parentid; with the sample's nq of 10 that
  // is 20 numbers. A change in the order of the saved arrays has to be followed here.
  size_t offset = 8 + offsetof(kvModel, stat) + sizeof(kvStatistic) +
                  sizeof(kvtNum) * 2 * static_cast<size_t>(header.nq);
  int parent = 1000;
  // Copied as bytes because the offset need not be aligned for an int. With 5 bodies this writes
  // entry 4, and parent 1000 is far outside the range.
  std::memcpy(bad.data() + offset + sizeof(int) * static_cast<size_t>(header.nbody - 1), &parent,
              sizeof(int));
  EXPECT_EQ(kv_loadModelBuffer(bad.data(), size, error, sizeof(error)), nullptr);
  EXPECT_NE(std::strstr(error, "body_parentid"), nullptr) << error;
  // a too-small buffer is reported and left alone
  std::vector<unsigned char> small(16, 0xAB);
  kv_saveModel(m.get(), nullptr, small.data(), 16);
  EXPECT_EQ(small, std::vector<unsigned char>(16, 0xAB));
}

// The message is a part of the expected error text, not the whole of it.
struct BadDescription {
  const char* json;
  const char* message;
};

TEST_F(ModelTest, MalformedDescriptionsNameTheField) {
  // Misspellings such as 'optoin' and 'hing' are deliberate. Paths count from 0, so size[2] is the
  // third number, the -1 in [1, 1, -1].
  const BadDescription cases[] = {
      {"{", "JSON syntax error"},
      {"[]", "model: must be an object"},
      {R"({"option": {"timestep": -1}})", "option.timestep: must be positive"},
      {R"({"option": {"gravity": [0, 0]}})", "option.gravity: must have 3 numbers, got 2"},
      {R"({"optoin": {}})", "optoin: unknown field"},
      {R"({"worldbody": {"bodies": [{"joints": [{"type": "hing"}]}]}})",
       "worldbody.bodies[0].joints[0].type: unknown value 'hing'"},
      {R"({"worldbody": {"bodies": [{"geoms": [{"type": "sphere"}]}]}})",
       "worldbody.bodies[0].geoms[0].size: is required"},
      {R"({"worldbody": {"bodies": [{"geoms": [{"type": "box", "size": [1, 1, -1]}]}]}})",
       "worldbody.bodies[0].geoms[0].size[2]: must be positive"},
      {R"({"worldbody": {"bodies": [{"quat": [0, 0, 0, 0]}]}})",
       "worldbody.bodies[0].quat: quaternion must not be zero"},
      {R"({"worldbody": {"bodies": [{"bodies": [{"joints": [{"type": "free"}]}]}]}})",
       "worldbody.bodies[0].bodies[0].joints[0]: a free joint is allowed only on a body of the "
       "world"},
      {R"({"actuators": [{"joint": "nope"}]})", "actuators[0].joint: no joint named 'nope'"},
      {R"({"sensors": [{"type": "framepos"}]})", "sensors[0].obj: is required"},
      {R"({"worldbody": {"geoms": [{"type": "plane", "size": [1, 1], "material": "m"}]}})",
       "worldbody.geoms[0].material: no material named 'm'"},
      {R"({"keyframes": [{"qpos": [1]}]})", "keyframes[0].qpos: the model has no such values"},
      {R"({"worldbody": {"bodies": [{"name": "a"}, {"name": "a"}]}})", "duplicate name 'a'"},
      {R"({"textures": [{"builtin": "checker", "file": "x.ppm"}]})",
       "textures[0]: needs exactly one of"},
      {R"({"option": {"timestep": "fast"}})", "option.timestep: must be a number"},
      // The head light's `active` is 0, 1 or 2 (off, on, on when no light has an intensity); a
      // light's is true or false.
      {R"({"visual": {"headlight": {"active": true}}})",
       "visual.headlight.active: must be an integer"},
      {R"({"visual": {"headlight": {"active": 3}}})", "visual.headlight.active: must be in [0, 2]"},
      {R"({"worldbody": {"lights": [{"active": 1}]}})",
       "worldbody.lights[0].active: must be true or false"},
  };
  // Expectations here do not stop the test, so one run reports every failing case.
  for (const BadDescription& c : cases) {
    char error[512] = "";
    ModelPtr m(kv_parseModel(c.json, error, sizeof(error)));
    EXPECT_FALSE(m) << c.json;
    EXPECT_NE(std::strstr(error, c.message), nullptr) << c.json << " gave: " << error;
  }
}

// Numbers the JSON reader cannot hold are errors of the description like any other, through
// every entry point that reads one; nothing is thrown out of the C interface. A description read
// from a file is named in its error.
TEST_F(ModelTest, NumbersTooLargeForTheReaderAreDescriptionErrors) {
  const std::string path = ::testing::TempDir() + "kinevo_overflow.json";
  const std::string named = "could not load model '" + path + "': ";
  // The largest double is about 1.8e308, so all three overflow: inside an array, in a known field
  // and as the whole document.
  for (const char* text : {"[1e999]", R"({"option": {"timestep": 1e999}})", "-1e400"}) {
    {
      // The same text goes to a file, so the two file loaders meet the same number as the two
      // parsers.
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs(text, f);
      std::fclose(f);
    }
    char error[512] = "";
    EXPECT_EQ(kv_parseModel(text, error, sizeof(error)), nullptr) << text;
    EXPECT_EQ(std::strncmp(error, "model: ", 7), 0) << text << " gave: " << error;
    // Cleared before each call, so a message left by the previous one cannot satisfy the next
    // check.
    error[0] = '\0';
    EXPECT_EQ(kv_loadModel(path.c_str(), nullptr, error, sizeof(error)), nullptr) << text;
    // A search that may only match at position 0 is a test for a prefix.
    EXPECT_EQ(std::string(error).rfind(named, 0), 0u) << text << " gave: " << error;
    error[0] = '\0';
    EXPECT_EQ(kv_parseSpec(text, error, sizeof(error)), nullptr) << text;
    EXPECT_EQ(std::strncmp(error, "model: ", 7), 0) << text << " gave: " << error;
    error[0] = '\0';
    EXPECT_EQ(kv_loadSpec(path.c_str(), nullptr, error, sizeof(error)), nullptr) << text;
    EXPECT_EQ(std::string(error).rfind(named, 0), 0u) << text << " gave: " << error;
  }
  std::remove(path.c_str());
}

TEST_F(ModelTest, MissingFilesAndProvidersAreReported) {
  char error[512] = "";
  EXPECT_EQ(kv_loadModel("/nonexistent/model.json", nullptr, error, sizeof(error)), nullptr);
  EXPECT_NE(std::strstr(error, "/nonexistent/model.json"), nullptr) << error;
  // an error buffer of size 0 is never written
  char untouched[4] = "abc";
  EXPECT_EQ(kv_parseModel("{", untouched, 0), nullptr);
  EXPECT_STREQ(untouched, "abc");
}

TEST_F(ModelTest, ModelsFromCountsAreValidAndStep) {
  kvModel sizes;
  // Every count not set below must be 0, as kv_makeModel reads its sizes from this struct.
  std::memset(&sizes, 0, sizeof(sizes));
  sizes.nbody = 3;
  sizes.njnt = 5;  // more joints than coordinates: the extra ones stay inert
  sizes.nq = 2;
  sizes.nv = 2;
  sizes.nu = 3;
  sizes.nactuator = 2;
  sizes.ntree = 2;
  sizes.ngeom = 2;
  sizes.nsensor = 2;
  sizes.nsensordata = 3;
  sizes.nkey = 1;
  sizes.nM = 4;
  char error[256] = "";
  ModelPtr m(kv_makeModel(&sizes, error, sizeof(error)));
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(kv_validateModel(m.get(), error, sizeof(error)), 0) << error;
  DataPtr d(kv_makeData(m.get()));
  for (int i = 0; i < 10; ++i) kv_step(m.get(), d.get());
  // Needs a tolerance, because adding the timestep ten times can round differently from one
  // multiplication.
  EXPECT_NEAR(d->time, 10 * m->opt.timestep, 1e-12);

  sizes.nbody = -1;
  EXPECT_EQ(kv_makeModel(&sizes, error, sizeof(error)), nullptr);
  // A positive count can be refused too: about a billion bodies, with the other counts unchanged.
  sizes.nbody = 1 << 30;
  EXPECT_EQ(kv_makeModel(&sizes, error, sizeof(error)), nullptr);
}

// Texture sizes come from saved files: every product is checked for overflow and the channel
// count is one a texture format has, so a model cannot claim more pixels than it holds.
TEST_F(ModelTest, TextureSizesThatOverflowOrExceedTheDataAreRefused) {
  struct Case {
    const char* name;
    int width, height, nchannel;
    kvtSize adr;
  };
  // Unchecked 64-bit arithmetic would let these through. 2^21 * 2^21 * 2^22 wraps to 0 bytes, and
  // (2^31-1)^2 * 4 is 2^64 - 2^34 + 4, which is negative when read as signed. Five channels need
  // only 5 of the 8 bytes, so only the rule on channel counts can refuse them.
  const Case cases[] = {
      {"2^21 x 2^21 pixels of 2^22 channels (2^64 bytes)", 1 << 21, 1 << 21, 1 << 22, 0},
      {"2^31-1 x 2^31-1 pixels of 4 channels", 0x7fffffff, 0x7fffffff, 4, 0},
      {"five channels", 1, 1, 5, 0},
      {"negative channels", 1, 1, -1, 0},
      {"an address whose end overflows", 1, 1, 1, INT64_MAX},
  };
  for (const Case& c : cases) {
    kvModel sizes;
    std::memset(&sizes, 0, sizeof(sizes));
    sizes.nbody = 1;
    sizes.ntex = 1;
    // Enough data for one small pixel, so the 1 x 1 cases fail for their own reason and not for
    // lack of bytes.
    sizes.ntexdata = 8;
    char error[256] = "";
    ModelPtr m(kv_makeModel(&sizes, error, sizeof(error)));
    ASSERT_TRUE(m) << error;
    // Spoilt after creation, because kv_makeModel takes counts only and returns a model that is
    // still valid.
    m->tex_width[0] = c.width;
    m->tex_height[0] = c.height;
    m->tex_nchannel[0] = c.nchannel;
    m->tex_adr[0] = c.adr;
    EXPECT_NE(kv_validateModel(m.get(), error, sizeof(error)), 0) << c.name;
    EXPECT_STRNE(error, "") << c.name;

    // A saved copy is refused on loading.
    const int size = kv_sizeModel(m.get());
    std::vector<unsigned char> saved(static_cast<size_t>(size));
    // Relies on saving without validation, so that the bad values reach the loader.
    kv_saveModel(m.get(), nullptr, saved.data(), size);
    EXPECT_EQ(kv_loadModelBuffer(saved.data(), size, error, sizeof(error)), nullptr) << c.name;

    // Read from the unchecked model, the pixels are refused rather than read past the data.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(kv_loadTexture(m.get(), 0, &pixels, &w, &h, nullptr, error, sizeof(error)), -1)
        << c.name;
    EXPECT_EQ(pixels, nullptr) << c.name;
  }
}

TEST_F(ModelTest, ValidationCatchesIndicesOutsideTheirArrays) {
  ModelPtr m = LoadModel("sample.json");
  char error[256];
  // The pointers lead into the arrays of m, so a poke changes the model itself.
  struct Poke {
    int* at;
    int value;
    const char* field;
  } pokes[] = {
      {&m->jnt_qposadr[3], m->nq - 2, "jnt_qposadr"},
      {&m->geom_bodyid[0], m->nbody, "geom_bodyid"},
      {&m->actuator_ctrladr[0], m->nu, "actuator_ctrladr"},
      {&m->sensor_adr[0], m->nsensordata, "sensor_adr"},
      {&m->name_bodyadr[1], m->nnames, "name_bodyadr"},
      {&m->mat_texid[0], m->ntex, "mat_texid"},
  };
  for (Poke& p : pokes) {
    // Put back after each check, so that one field at a time is wrong; the final validation
    // confirms it.
    int kept = *p.at;
    *p.at = p.value;
    EXPECT_EQ(kv_validateModel(m.get(), error, sizeof(error)), -1) << p.field;
    EXPECT_NE(std::strstr(error, p.field), nullptr) << error;
    *p.at = kept;
  }
  EXPECT_EQ(kv_validateModel(m.get(), error, sizeof(error)), 0) << error;
}

TEST_F(ModelTest, SpecOptionsReachTheCompiledModel) {
  char error[256] = "";
  kvSpec* spec = kv_loadSpec(ModelPath("sample.json").c_str(), nullptr, error, sizeof(error));
  ASSERT_NE(spec, nullptr) << error;
  // Pins the starting value, so the 0.01 found later can only come from the edit to the spec.
  EXPECT_EQ(spec->option.timestep, 0.002);
  spec->option.timestep = 0.01;
  ModelPtr m(kv_compile(spec, error, sizeof(error)));
  // Deleted before the assertion that may leave the test, so the spec is freed on that path too.
  // Reading m afterwards shows that the model does not depend on the spec.
  kv_deleteSpec(spec);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->opt.timestep, 0.01);
}

TEST_F(ModelTest, SavedModelFilesLoadThroughTheSameEntry) {
  ModelPtr m = LoadModel("sample.json");
  std::string path = ::testing::TempDir() + "/kv_saved.bin";
  // With a path given, the buffer is null and its size 0; the earlier tests do the reverse.
  kv_saveModel(m.get(), path.c_str(), nullptr, 0);
  char error[256] = "";
  // The same function that reads JSON descriptions also accepts the saved binary form.
  ModelPtr back(kv_loadModel(path.c_str(), nullptr, error, sizeof(error)));
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->nq, m->nq);
  // Names are stored as well; body 0 is the world, so 1 is the first named in the description.
  EXPECT_STREQ(kv_id2name(back.get(), kvOBJ_BODY, 1), "pole");
  std::remove(path.c_str());
}
