/*
 * Picks, once at construction, a library material whose instances own a uniform buffer, and makes
 * and destroys one instance of it on each resync. Both stored pointers are borrowed, so the engine
 * and the material must outlive the resyncs.
 */
#include "studio/render/uniform_binding_sync.h"

#include <algorithm>
#include <vector>

#include <filament/Engine.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>

#include "studio/render/filament_compat.h"
#include "studio/render/resource_library.h"

namespace kinevo {

namespace {

bool HasUniformParameter(const filament::Material* material) {
  std::vector<filament::Material::ParameterInfo> infos(material->getParameterCount());
  infos.resize(material->getParameters(infos.data(), infos.size()));
  return std::any_of(infos.begin(), infos.end(),
                     [](const auto& info) { return !info.isSampler && !info.isSubpass; });
}

}  // namespace

UniformBindingSync::UniformBindingSync(const ResourceLibrary* library)
    : engine_(library->engine()) {
  // The search stops at the first match; if no material has a uniform parameter, Resync does
  // nothing.
  for (int type = 0; type < ResourceLibrary::kMaterialCount && !material_; ++type) {
    const filament::Material* material = library->material(type);
    if (material && HasUniformParameter(material)) material_ = material;
  }
}

void UniformBindingSync::Resync() const {
  if (material_) engine_->destroy(compat::InstanceOf(material_));
}

}  // namespace kinevo
