// Material packages: the check the renderer runs before Filament reads a package, then, for what
// the check accepts, the material built from exactly those bytes on the NOOP back end. Filament
// ends the process on a package it cannot read, so an accepted package that it refuses shows up
// here as a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <filament/Engine.h>
#include <filament/Material.h>

#include "studio/render/material_package_check.h"
#include "tests/fuzz/noop_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  if (!kinevo::CheckMaterialPackage(data, size, &why)) return 0;
  const std::vector<uint8_t> bytes(data, data + size);  // exactly sized, on the heap
  filament::Engine* engine = NoopEngine();
  filament::Material* material =
      filament::Material::Builder().package(bytes.data(), bytes.size()).build(*engine);
  if (material) engine->destroy(material);
  engine->flushAndWait();
  return 0;
}
