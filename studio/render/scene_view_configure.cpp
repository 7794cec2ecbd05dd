// SceneView::ConfigureFromModel: a model's visual and "filament." settings applied to the scene's
// main view, haze, colour grading and the material-instance cache.
#include <algorithm>

#include <filament/ColorGrading.h>
#include <filament/Engine.h>
#include <filament/View.h>
#include <kinevo/kv_log.h>
#include <kinevo/kv_types.h>

#include "studio/render/builtin_mesh_set.h"
#include "studio/render/filament_compat.h"
#include "studio/render/material_instance_cache.h"
#include "studio/render/renderable.h"
#include "studio/render/report.h"
#include "studio/render/resource_library.h"
#include "studio/render/scene_view.h"
#include "studio/render/tone_mapper.h"

namespace kinevo {

namespace {

using filament::math::float3;
using filament::math::float4;

// Taking the array by reference to exactly three floats makes an array of another length fail to
// compile.
float3 F3(const float (&v)[3]) {
  return {v[0], v[1], v[2]};
}
float4 F4(const float (&v)[4]) {
  return {v[0], v[1], v[2], v[3]};
}

// Levels above 3 are lowered to 3, the highest quality level, before the cast, so a setting of 7
// gives the same result as 3 and no value outside the enum reaches the engine.
filament::View::QualityLevel Quality(uint8_t level) {
  return compat::Widen(static_cast<filament::View::QualityLevel>(std::min<uint8_t>(level, 3)));
}

// Builds a grading object from the whole state and returns it as a raw pointer. The engine does
// not free it when the pointer goes away, so the caller has to take ownership, as
// ConfigureFromModel does with OwnedBy.
filament::ColorGrading* BuildColorGrading(filament::Engine* engine, const SceneColorGrading& cg) {
  using Builder = filament::ColorGrading::Builder;
  const std::unique_ptr<compat::ToneMapper> tone_mapper = MakeToneMapper(cg.tone_mapper);
  // MakeToneMapper may return null; the PBR neutral curve is used then, so the builder still gets
  // a curve.
  const auto curve = tone_mapper
                         ? tone_mapper->curve
                         : compat::MakeToneMapperOf(compat::ToneMapper::Kind::kPbrNeutral).curve;
  return Builder()
      .quality(compat::Widen(
          static_cast<filament::ColorGrading::QualityLevel>(std::min<uint8_t>(cg.lut_quality, 3))))
      .toneMapping(compat::Widen(curve))
      .whiteBalance(cg.temperature, cg.tint)
      .channelMixer(F3(cg.out_red), F3(cg.out_green), F3(cg.out_blue))
      .shadowsMidtonesHighlights(F4(cg.shadows), F4(cg.midtones), F4(cg.highlights),
                                 F4(cg.tonal_ranges))
      .slopeOffsetPower(F3(cg.slope), F3(cg.offset), F3(cg.power))
      .contrast(cg.contrast)
      .vibrance(cg.vibrance)
      .saturation(cg.saturation)
      .curves(F3(cg.shadow_gamma), F3(cg.mid_point), F3(cg.highlight_scale))
      .build(*engine);
}

}  // namespace

void SceneView::ConfigureFromModel(const kvModel* model) {
  // A null model is reported and leaves the view, haze, grading and cache as they were.
  if (!model) {
    ReportError("Cannot configure a scene from a null model.");
    return;
  }
  filament::Engine* engine = library_->engine();
  // The current grading state goes in here and the computed one is stored back below, so a later
  // call starts from the result of this one.
  const SceneModelConfig c = ComputeSceneModelConfig(model, color_grading_state_);

  compat::SetMultisampling(main_view_.get(), c.msaa.enabled, c.msaa.sample_count);

  // Recorded before the lookup: if no mesh set comes back, the haze keeps its former mesh while
  // haze_resolution() already gives the model's values.
  haze_resolution_ = {c.haze.stacks, c.haze.slices, c.haze.quads};
  if (BuiltinMeshSet* set =
          library_->GetBuiltinMeshes(c.haze.stacks, c.haze.slices, c.haze.quads)) {
    if (Mesh* haze_mesh = set->mesh(BuiltinMesh::HAZE)) {
      haze_->SetMesh(haze_mesh, 0, 0);
      haze_->set_geom_type(
          kvGEOM_NONE);  // SetMesh marks it a mesh; the cache must still see "none"
    }
  }
  // This is a copy, so the fields not set below keep their values, and the changes take effect
  // only through SetMaterial.
  kvrfMaterial_ haze_material = haze_->material();
  std::copy(c.haze.color, c.haze.color + 4, haze_material.color);
  haze_material.haze_ratio = c.haze.ratio;
  haze_->SetMaterial(haze_material);

  filament::ColorGrading* grading = BuildColorGrading(engine, c.color_grading);
  // The view has to point at the new grading before color_grading_ is reassigned, because that
  // assignment destroys the old object, which the view would otherwise still refer to.
  main_view_->setColorGrading(grading);
  color_grading_ = OwnedBy(engine, grading);  // the previous grading goes now
  color_grading_state_ = c.color_grading;

  // The options are read, changed and written back, so those not named here survive. The enabled
  // flag and the three quality levels are overwritten on each call, the ssct flag only when the
  // model gives one.
  auto ao = main_view_->getAmbientOcclusionOptions();
  ao.enabled = c.ambient_occlusion.enabled;
  if (c.ambient_occlusion.ssct_enabled) ao.ssct.enabled = *c.ambient_occlusion.ssct_enabled;
  ao.quality = Quality(c.ambient_occlusion.quality);
  ao.lowPassFilter = Quality(c.ambient_occlusion.low_pass_filter);
  ao.upsampling = Quality(c.ambient_occlusion.upsampling);
  main_view_->setAmbientOcclusionOptions(ao);

  // PCSS is newer than 1.9.25: PCF stands in.
  shadow_type_ =
      c.shadow_type == SceneShadowType::VSM ? SceneShadowType::VSM : SceneShadowType::PCF;
  // The view's type is chosen from the stored value, so shadow_type() agrees with what the view
  // was given.
  main_view_->setShadowType(compat::Widen(shadow_type_ == SceneShadowType::VSM
                                              ? filament::View::ShadowType::VSM
                                              : filament::View::ShadowType::PCF));

  // Fog settings are optional: one the model leaves out keeps the view's present value, which may
  // come from an earlier call. Bloom and vignette below follow the same rule.
  auto fog = main_view_->getFogOptions();
  if (c.fog.enabled) fog.enabled = *c.fog.enabled;
  if (c.fog.color) fog.color = {(*c.fog.color)[0], (*c.fog.color)[1], (*c.fog.color)[2]};
  if (c.fog.distance) fog.distance = *c.fog.distance;
  if (c.fog.density) fog.density = *c.fog.density;
  if (c.fog.maximum_opacity) fog.maximumOpacity = *c.fog.maximum_opacity;
  if (c.fog.height) fog.height = *c.fog.height;
  if (c.fog.height_falloff) fog.heightFalloff = *c.fog.height_falloff;
  main_view_->setFogOptions(fog);

  auto bloom = main_view_->getBloomOptions();
  if (c.bloom.enabled) bloom.enabled = *c.bloom.enabled;
  if (c.bloom.strength) bloom.strength = *c.bloom.strength;
  if (c.bloom.levels) bloom.levels = *c.bloom.levels;
  main_view_->setBloomOptions(bloom);

  auto vignette = main_view_->getVignetteOptions();
  if (c.vignette.enabled) vignette.enabled = *c.vignette.enabled;
  if (c.vignette.mid_point) vignette.midPoint = *c.vignette.mid_point;
  main_view_->setVignetteOptions(vignette);

  // The cache was handed to the constructor and is not owned by the scene, so the type applies to
  // whatever else draws on the same cache.
  cache_->set_base_color_type(c.base_color_type);
}

}  // namespace kinevo
