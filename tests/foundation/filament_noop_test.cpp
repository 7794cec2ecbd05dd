// Filament on the NOOP backend must load a material compiled by matc at build time.
#include <gtest/gtest.h>

#include <filament/Engine.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>

#include <fstream>
#include <iterator>
#include <vector>

// Reads the package named by SMOKE_MATERIAL, builds a material from it and sets a parameter on an
// instance; the NOOP backend draws nothing, so no GPU or display is needed.
TEST(FilamentNoop, LoadsMaterialCompiledAtBuildTime) {
  std::ifstream in(SMOKE_MATERIAL, std::ios::binary);
  std::vector<char> package{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(package.empty()) << SMOKE_MATERIAL;

  filament::Engine* engine = filament::Engine::create(filament::Engine::Backend::NOOP);
  ASSERT_NE(engine, nullptr);
  filament::Material* material =
      filament::Material::Builder().package(package.data(), package.size()).build(*engine);
  // Fatal, unlike the two checks after it, because they dereference the pointer.
  ASSERT_NE(material, nullptr);
  EXPECT_STREQ(material->getName(), "smoke_unlit");
  EXPECT_TRUE(material->hasParameter("tint"));
  filament::MaterialInstance* mi = material->createInstance();
  mi->setParameter("tint", filament::math::float4{1, 0, 0, 1});
  // Filament requires a material's instances to be destroyed before the material itself.
  engine->destroy(mi);
  engine->destroy(material);
  filament::Engine::destroy(&engine);
}
