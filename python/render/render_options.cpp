// The render options: one value class per effect, each starting from the renderer's defaults for
// its group, the colour grading, and RenderOpts, which embeds one of each. Sub-options read from a
// RenderOpts refer into it; sub-options given to it are copied in.
#include "python/render/render_options.h"

#include <optional>

#include <kinevo/kv_types.h>
#include <kinevo/python/kv_wrapper.h>

#include "platform/process/never_destroyed.h"
#include "python/render/field_kinds.h"
#include "studio/render/options/model_render_opts.h"
#include "studio/render/options/render_opts.h"

namespace kinevo::python {

namespace {

// The renderer's default render options, filled as the module loads.
struct DefaultRenderOpts {
  // The renderer's own function fills the record. Before this call `value` is indeterminate, so a
  // read that came earlier in the load would copy garbage into an option class.
  DefaultRenderOpts() { kvrf_defaultRenderOpts(&value); }
  kvrfRenderOpts_ value;
};
// The init priority builds this object before namespace-scope objects that carry a higher number
// or no priority at all. It is const once built, so constructors can copy from it at any later
// time without a lock.
[[gnu::init_priority(kMadeAtLoad)]] const DefaultRenderOpts default_render_opts;

// The reference names the one static record. Registration copies single groups out of it into the
// constructors, while RenderOpts copies the whole record each time one is built.
const kvrfRenderOpts_& Defaults() {
  return default_render_opts.value;
}

// Overwrites a member when its argument was given.
template <typename T>
void Assign(T& member, const std::optional<T>& value) {
  // An empty optional stands for both a missing argument and an explicit None, and leaves the
  // member as it was. The test is on presence, not on the value: intensity=0.0 or enable=False is
  // written. T is deduced from the member and from the optional alike, so the parameter type of a
  // binding has to match its field exactly or the call does not compile.
  if (value) member = *value;
}

// SkyboxOpts and ReflectionOpts: a single switch, on unless told otherwise.
template <typename Record>
std::unique_ptr<Record> MakeSwitch(std::optional<bool> enable) {
  // The record is value-initialised here and is not copied from Defaults(), unlike the other
  // effect groups. SkyboxOpts() therefore has enable true whatever the renderer's default record
  // holds, whereas a RenderOpts built without a skybox argument takes the value in that record.
  auto r = std::make_unique<Record>();
  r->enable = enable.value_or(true);
  return r;
}

// Record needs a bool member called enable, since both the constructor and the property are
// written against that name.
template <typename Record>
void RegisterSwitch(py::module_& m, const char* name) {
  // module_local keeps the type's registration inside this extension module, so another pybind11
  // module can bind the same C++ type without a clash at import. The classes below are registered
  // the same way.
  py::class_<Record>(m, name, py::module_local())
      .def(py::init(&MakeSwitch<Record>), py::arg_v("enable", py::none()))
      .def_readwrite("enable", &Record::enable);
}

// Each constructor here follows one scheme: copy the group's defaults, overwrite the members whose
// arguments were given, and hand the record to Python through a unique_ptr. The py::arg_v list is
// matched to the lambda's parameters by position alone, so a new option goes at the same place in
// both.
void RegisterSimpleAndLensOpts(py::module_& m) {
  const py::none none;
  // This is a reference, but an init-capture such as `d = d.shadow` makes a copy of that one
  // group. Each constructor then owns its defaults and does not depend on this function's locals
  // when Python calls it later.
  const kvrfRenderOpts_& d = Defaults();

  py::class_<kvrfShadowOpts_>(m, "ShadowOpts", py::module_local())
      .def(py::init([d = d.shadow](std::optional<kvrShadowType_> type) {
             // A fresh copy is made per call, so changing one ShadowOpts does not alter the
             // captured defaults or another instance.
             auto r = std::make_unique<kvrfShadowOpts_>(d);
             Assign(r->type, type);
             return r;
           }),
           py::arg_v("type", none))
      .def_readwrite("type", &kvrfShadowOpts_::type);

  // Both members are also plain read-write properties, so an option can be changed after
  // construction with the same conversion rules as the argument, except that None is not accepted
  // there.
  py::class_<kvrfMaterialOpts_>(m, "MaterialOpts", py::module_local())
      .def(py::init([d = d.material](std::optional<kvtColorSpace> rgb_color_type,
                                     std::optional<bool> enable_textures) {
             auto r = std::make_unique<kvrfMaterialOpts_>(d);
             Assign(r->rgb_color_type, rgb_color_type);
             Assign(r->enable_textures, enable_textures);
             return r;
           }),
           py::arg_v("rgb_color_type", none), py::arg_v("enable_textures", none))
      .def_readwrite("rgb_color_type", &kvrfMaterialOpts_::rgb_color_type)
      .def_readwrite("enable_textures", &kvrfMaterialOpts_::enable_textures);

  py::class_<kvrfHeadlightOpts_>(m, "HeadlightOpts", py::module_local())
      .def(py::init([d = d.headlight](std::optional<bool> enable, std::optional<float> intensity) {
             // For example, HeadlightOpts(intensity=0.5) keeps the default enable and replaces
             // only the intensity. Giving an intensity does not switch the headlight on.
             auto r = std::make_unique<kvrfHeadlightOpts_>(d);
             Assign(r->enable, enable);
             Assign(r->intensity, intensity);
             return r;
           }),
           py::arg_v("enable", none), py::arg_v("intensity", none))
      .def_readwrite("enable", &kvrfHeadlightOpts_::enable)
      .def_readwrite("intensity", &kvrfHeadlightOpts_::intensity);

  RegisterSwitch<kvrfSkyboxOpts_>(m, "SkyboxOpts");

  // The class object gets a name because DefFloatArray takes it as an argument and cannot be part
  // of the def chain.
  py::class_<kvrfHazeOpts_> haze(m, "HazeOpts", py::module_local());
  haze.def(py::init([d = d.haze](std::optional<bool> enable, std::optional<FloatVector<4>> color,
                                 std::optional<float> ratio, std::optional<int32_t> slices) {
             auto r = std::make_unique<kvrfHazeOpts_>(d);
             Assign(r->enable, enable);
             // A colour arrives as a FloatVector and goes through CopyOptional, the counterpart of
             // Assign for float array members. A missing colour leaves the default components in
             // place.
             CopyOptional(r->color, color);
             Assign(r->ratio, ratio);
             // slices is an int32_t: pybind11 refuses a Python integer outside that range with a
             // TypeError before this body runs, so no wrapped value is stored.
             Assign(r->slices, slices);
             return r;
           }),
           py::arg_v("enable", none), py::arg_v("color", none), py::arg_v("ratio", none),
           py::arg_v("slices", none))
      .def_readwrite("enable", &kvrfHazeOpts_::enable);
  // The chain is split around this call so that color is defined between enable and ratio. Moving
  // it to the end would change the order of the class's attributes.
  DefFloatArray(haze, "color", &kvrfHazeOpts_::color);
  haze.def_readwrite("ratio", &kvrfHazeOpts_::ratio)
      .def_readwrite("slices", &kvrfHazeOpts_::slices);

  py::class_<kvrfFogOpts_> fog(m, "FogOpts", py::module_local());
  // The fog colour has three components, while those of HazeOpts and VignetteOpts have four. The
  // length is part of the parameter's type, so it has to be kept the same as the field's when
  // either changes.
  fog.def(py::init([d = d.fog](std::optional<bool> enable, std::optional<FloatVector<3>> color,
                               std::optional<float> density, std::optional<float> max_opacity,
                               std::optional<float> distance, std::optional<float> cutoff,
                               std::optional<float> height, std::optional<float> height_falloff) {
            auto r = std::make_unique<kvrfFogOpts_>(d);
            Assign(r->enable, enable);
            CopyOptional(r->color, color);
            // Six float arguments follow one another from here on, in the same order in the
            // lambda, the arg list and the properties. Swapping two of them in only one place
            // would still compile and would silently store values in the wrong fields.
            Assign(r->density, density);
            Assign(r->max_opacity, max_opacity);
            Assign(r->distance, distance);
            Assign(r->cutoff, cutoff);
            Assign(r->height, height);
            Assign(r->height_falloff, height_falloff);
            return r;
          }),
          py::arg_v("enable", none), py::arg_v("color", none), py::arg_v("density", none),
          py::arg_v("max_opacity", none), py::arg_v("distance", none), py::arg_v("cutoff", none),
          py::arg_v("height", none), py::arg_v("height_falloff", none))
      .def_readwrite("enable", &kvrfFogOpts_::enable);
  DefFloatArray(fog, "color", &kvrfFogOpts_::color);
  fog.def_readwrite("density", &kvrfFogOpts_::density)
      .def_readwrite("max_opacity", &kvrfFogOpts_::max_opacity)
      .def_readwrite("distance", &kvrfFogOpts_::distance)
      .def_readwrite("cutoff", &kvrfFogOpts_::cutoff)
      .def_readwrite("height", &kvrfFogOpts_::height)
      .def_readwrite("height_falloff", &kvrfFogOpts_::height_falloff);

  // quality takes a kvrQuality_ member, not a number, and levels an integer. The two switches
  // lens_flare and starburst are stored independently of enable, so setting one of them leaves
  // enable at its default.
  py::class_<kvrfBloomOpts_>(m, "BloomOpts", py::module_local())
      .def(py::init([d = d.bloom](std::optional<bool> enable, std::optional<kvrQuality_> quality,
                                  std::optional<float> strength, std::optional<int32_t> levels,
                                  std::optional<bool> lens_flare, std::optional<bool> starburst) {
             auto r = std::make_unique<kvrfBloomOpts_>(d);
             Assign(r->enable, enable);
             Assign(r->quality, quality);
             Assign(r->strength, strength);
             Assign(r->levels, levels);
             Assign(r->lens_flare, lens_flare);
             Assign(r->starburst, starburst);
             return r;
           }),
           py::arg_v("enable", none), py::arg_v("quality", none), py::arg_v("strength", none),
           py::arg_v("levels", none), py::arg_v("lens_flare", none), py::arg_v("starburst", none))
      .def_readwrite("enable", &kvrfBloomOpts_::enable)
      .def_readwrite("quality", &kvrfBloomOpts_::quality)
      .def_readwrite("strength", &kvrfBloomOpts_::strength)
      .def_readwrite("levels", &kvrfBloomOpts_::levels)
      .def_readwrite("lens_flare", &kvrfBloomOpts_::lens_flare)
      .def_readwrite("starburst", &kvrfBloomOpts_::starburst);

  py::class_<kvrfVignetteOpts_> vignette(m, "VignetteOpts", py::module_local());
  // As with haze and fog, the definitions are split in three so that the colour property lands
  // directly after enable.
  vignette
      .def(
          py::init([d = d.vignette](std::optional<bool> enable, std::optional<FloatVector<4>> color,
                                    std::optional<float> mid_point, std::optional<float> roundness,
                                    std::optional<float> feather) {
            auto r = std::make_unique<kvrfVignetteOpts_>(d);
            Assign(r->enable, enable);
            CopyOptional(r->color, color);
            Assign(r->mid_point, mid_point);
            Assign(r->roundness, roundness);
            Assign(r->feather, feather);
            return r;
          }),
          py::arg_v("enable", none), py::arg_v("color", none), py::arg_v("mid_point", none),
          py::arg_v("roundness", none), py::arg_v("feather", none))
      .def_readwrite("enable", &kvrfVignetteOpts_::enable);
  DefFloatArray(vignette, "color", &kvrfVignetteOpts_::color);
  vignette.def_readwrite("mid_point", &kvrfVignetteOpts_::mid_point)
      .def_readwrite("roundness", &kvrfVignetteOpts_::roundness)
      .def_readwrite("feather", &kvrfVignetteOpts_::feather);

  // This uses the same constructor as SkyboxOpts: ReflectionOpts() means on, and enable=False has
  // to be said to get a record that turns reflections off.
  RegisterSwitch<kvrfReflectionOpts_>(m, "ReflectionOpts");

  py::class_<kvrfDepthOfFieldOpts_>(m, "DepthOfFieldOpts", py::module_local())
      .def(py::init([d = d.depth_of_field](
                        std::optional<bool> enable, std::optional<float> blur_strength,
                        std::optional<float> focus_distance, std::optional<float> aspect_ratio,
                        std::optional<float> max_aperture_diameter) {
             // Only the given members move away from the defaults:
             // DepthOfFieldOpts(focus_distance=2.0) sets that distance and leaves enable,
             // blur_strength, aspect_ratio and max_aperture_diameter as the renderer chose them.
             auto r = std::make_unique<kvrfDepthOfFieldOpts_>(d);
             Assign(r->enable, enable);
             Assign(r->blur_strength, blur_strength);
             Assign(r->focus_distance, focus_distance);
             Assign(r->aspect_ratio, aspect_ratio);
             Assign(r->max_aperture_diameter, max_aperture_diameter);
             return r;
           }),
           py::arg_v("enable", none), py::arg_v("blur_strength", none),
           py::arg_v("focus_distance", none), py::arg_v("aspect_ratio", none),
           py::arg_v("max_aperture_diameter", none))
      .def_readwrite("enable", &kvrfDepthOfFieldOpts_::enable)
      .def_readwrite("blur_strength", &kvrfDepthOfFieldOpts_::blur_strength)
      .def_readwrite("focus_distance", &kvrfDepthOfFieldOpts_::focus_distance)
      .def_readwrite("aspect_ratio", &kvrfDepthOfFieldOpts_::aspect_ratio)
      .def_readwrite("max_aperture_diameter", &kvrfDepthOfFieldOpts_::max_aperture_diameter);

  // There is no enable member here; the one setting is the dithering type, and leaving it out
  // keeps the renderer's default type.
  py::class_<kvrfDitheringOpts_>(m, "DitheringOpts", py::module_local())
      .def(py::init([d = d.dithering](std::optional<kvrDitheringType_> type) {
             auto r = std::make_unique<kvrfDitheringOpts_>(d);
             Assign(r->type, type);
             return r;
           }),
           py::arg_v("type", none))
      .def_readwrite("type", &kvrfDitheringOpts_::type);
}

// The constructor takes 22 optional arguments: two enums, seven floats and thirteen vectors, of
// which shadows, midtones, highlights and tonal_ranges have four components and the others three.
// The short aliases only keep that list readable; the generated signature shows the underlying
// types.
void RegisterColorGrading(py::module_& m) {
  using CG = kvrfColorGradingOpts_;
  using V3 = std::optional<FloatVector<3>>;
  using V4 = std::optional<FloatVector<4>>;
  using F = std::optional<float>;
  const py::none none;
  py::class_<CG> cg(m, "ColorGradingOpts", py::module_local());
  // The lambda captures nothing, because this class asks the renderer for its defaults at each
  // construction instead of copying a group of the stored record.
  cg.def(py::init([](std::optional<kvrToneMapper_> tone_mapper,
                     std::optional<kvtColorSpace> output_color_space, F exposure,
                     F night_adaptation, F contrast, F vibrance, F saturation, F temperature,
                     F tint, V3 out_red, V3 out_green, V3 out_blue, V4 shadows, V4 midtones,
                     V4 highlights, V4 tonal_ranges, V3 slope, V3 offset, V3 power, V3 shadow_gamma,
                     V3 mid_point, V3 highlight_scale) {
           CG local;
           // This has to come before the first Assign: `local` is uninitialised until the renderer
           // fills it, and a later call would overwrite the caller's arguments with defaults.
           kvrf_defaultColorGradingOpts(&local);
           Assign(local.tone_mapper, tone_mapper);
           Assign(local.output_color_space, output_color_space);
           // The seven floats share a type, so the compiler cannot catch an argument name that is
           // out of step with its parameter. Keep the order exposure, night_adaptation, contrast,
           // vibrance, saturation, temperature, tint in both lists.
           Assign(local.exposure, exposure);
           Assign(local.night_adaptation, night_adaptation);
           Assign(local.contrast, contrast);
           Assign(local.vibrance, vibrance);
           Assign(local.saturation, saturation);
           Assign(local.temperature, temperature);
           Assign(local.tint, tint);
           // From here on the members are vectors. Each one is replaced as a whole or left alone:
           // out_red=(1, 0, 0) sets its three components and does not touch out_green or out_blue.
           CopyOptional(local.out_red, out_red);
           CopyOptional(local.out_green, out_green);
           CopyOptional(local.out_blue, out_blue);
           CopyOptional(local.shadows, shadows);
           CopyOptional(local.midtones, midtones);
           CopyOptional(local.highlights, highlights);
           CopyOptional(local.tonal_ranges, tonal_ranges);
           CopyOptional(local.slope, slope);
           CopyOptional(local.offset, offset);
           CopyOptional(local.power, power);
           CopyOptional(local.shadow_gamma, shadow_gamma);
           CopyOptional(local.mid_point, mid_point);
           CopyOptional(local.highlight_scale, highlight_scale);
           // The finished record is copied to the heap, and the unique_ptr passes ownership of
           // that copy to the Python instance.
           return std::make_unique<CG>(local);
         }),
         py::arg_v("tone_mapper", none), py::arg_v("output_color_space", none),
         py::arg_v("exposure", none), py::arg_v("night_adaptation", none),
         py::arg_v("contrast", none), py::arg_v("vibrance", none), py::arg_v("saturation", none),
         py::arg_v("temperature", none), py::arg_v("tint", none), py::arg_v("out_red", none),
         py::arg_v("out_green", none), py::arg_v("out_blue", none), py::arg_v("shadows", none),
         py::arg_v("midtones", none), py::arg_v("highlights", none),
         py::arg_v("tonal_ranges", none), py::arg_v("slope", none), py::arg_v("offset", none),
         py::arg_v("power", none), py::arg_v("shadow_gamma", none), py::arg_v("mid_point", none),
         py::arg_v("highlight_scale", none))
      .def_readwrite("tone_mapper", &CG::tone_mapper)
      .def_readwrite("output_color_space", &CG::output_color_space)
      .def_readwrite("exposure", &CG::exposure)
      .def_readwrite("night_adaptation", &CG::night_adaptation)
      .def_readwrite("contrast", &CG::contrast)
      .def_readwrite("vibrance", &CG::vibrance)
      .def_readwrite("saturation", &CG::saturation)
      .def_readwrite("temperature", &CG::temperature)
      .def_readwrite("tint", &CG::tint);
  // The vector properties follow the scalar ones, in the order of the constructor's arguments. The
  // member pointer carries the array's type, so the three- and four-component fields use the same
  // helper.
  DefFloatArray(cg, "out_red", &CG::out_red);
  DefFloatArray(cg, "out_green", &CG::out_green);
  DefFloatArray(cg, "out_blue", &CG::out_blue);
  DefFloatArray(cg, "shadows", &CG::shadows);
  DefFloatArray(cg, "midtones", &CG::midtones);
  DefFloatArray(cg, "highlights", &CG::highlights);
  DefFloatArray(cg, "tonal_ranges", &CG::tonal_ranges);
  DefFloatArray(cg, "slope", &CG::slope);
  DefFloatArray(cg, "offset", &CG::offset);
  DefFloatArray(cg, "power", &CG::power);
  DefFloatArray(cg, "shadow_gamma", &CG::shadow_gamma);
  DefFloatArray(cg, "mid_point", &CG::mid_point);
  DefFloatArray(cg, "highlight_scale", &CG::highlight_scale);
}

// These two classes are registered after ColorGradingOpts and not with the simple options, which
// keeps their place in the submodule's attribute order.
void RegisterAntialiasingAndAmbientOcclusion(py::module_& m) {
  const py::none none;
  const kvrfRenderOpts_& d = Defaults();

  py::class_<kvrfAntialiasingOpts_>(m, "AntialiasingOpts", py::module_local())
      .def(py::init([d = d.antialiasing](std::optional<bool> fxaa_enable,
                                         std::optional<bool> tsaa_enable,
                                         std::optional<int32_t> msaa_samples) {
             // The three settings are independent of one another here: turning on fxaa_enable
             // changes neither tsaa_enable nor msaa_samples.
             auto r = std::make_unique<kvrfAntialiasingOpts_>(d);
             Assign(r->fxaa_enable, fxaa_enable);
             Assign(r->tsaa_enable, tsaa_enable);
             Assign(r->msaa_samples, msaa_samples);
             return r;
           }),
           py::arg_v("fxaa_enable", none), py::arg_v("tsaa_enable", none),
           py::arg_v("msaa_samples", none))
      .def_readwrite("fxaa_enable", &kvrfAntialiasingOpts_::fxaa_enable)
      .def_readwrite("tsaa_enable", &kvrfAntialiasingOpts_::tsaa_enable)
      .def_readwrite("msaa_samples", &kvrfAntialiasingOpts_::msaa_samples);

  using AO = kvrfAmbientOcclusionOpts_;
  using Q = std::optional<kvrQuality_>;
  // Three settings, quality, low_pass_filter and upsampling, take the same quality enum, so a swap
  // among them would compile. type is a different enum, and ssct_enable is a switch of its own
  // that does not depend on type.
  py::class_<AO>(m, "AmbientOcclusionOpts", py::module_local())
      .def(py::init([d = d.ambient_occlusion](
                        std::optional<kvrAmbientOcclusionType_> type,
                        std::optional<bool> ssct_enable, std::optional<float> strength,
                        std::optional<float> power, Q quality, Q low_pass_filter, Q upsampling,
                        std::optional<float> radius, std::optional<bool> bent_normals) {
             auto r = std::make_unique<AO>(d);
             Assign(r->type, type);
             Assign(r->ssct_enable, ssct_enable);
             Assign(r->strength, strength);
             Assign(r->power, power);
             Assign(r->quality, quality);
             Assign(r->low_pass_filter, low_pass_filter);
             Assign(r->upsampling, upsampling);
             Assign(r->radius, radius);
             Assign(r->bent_normals, bent_normals);
             return r;
           }),
           py::arg_v("type", none), py::arg_v("ssct_enable", none), py::arg_v("strength", none),
           py::arg_v("power", none), py::arg_v("quality", none), py::arg_v("low_pass_filter", none),
           py::arg_v("upsampling", none), py::arg_v("radius", none),
           py::arg_v("bent_normals", none))
      .def_readwrite("type", &AO::type)
      .def_readwrite("ssct_enable", &AO::ssct_enable)
      .def_readwrite("strength", &AO::strength)
      .def_readwrite("power", &AO::power)
      .def_readwrite("quality", &AO::quality)
      .def_readwrite("low_pass_filter", &AO::low_pass_filter)
      .def_readwrite("upsampling", &AO::upsampling)
      .def_readwrite("radius", &AO::radius)
      .def_readwrite("bent_normals", &AO::bent_normals);
}

// The constructor takes the fourteen effect groups in alphabetical order and then post_processing,
// which is a plain bool. The group classes are already registered at this point, so the signature
// text shows their Python names.
void RegisterRenderOpts(py::module_& m) {
  using RO = kvrfRenderOpts_;
  const py::none none;
  py::class_<RO> opts(m, "RenderOpts", py::module_local());
  // The groups come in as optionals by value, so what is stored is detached from the caller's
  // object: changing a FogOpts after passing it here has no effect on the RenderOpts.
  opts.def(
      py::init([](std::optional<kvrfAmbientOcclusionOpts_> ambient_occlusion,
                  std::optional<kvrfAntialiasingOpts_> antialiasing,
                  std::optional<kvrfBloomOpts_> bloom,
                  std::optional<kvrfColorGradingOpts_> color_grading,
                  std::optional<kvrfDepthOfFieldOpts_> depth_of_field,
                  std::optional<kvrfDitheringOpts_> dithering, std::optional<kvrfFogOpts_> fog,
                  std::optional<kvrfHazeOpts_> haze, std::optional<kvrfHeadlightOpts_> headlight,
                  std::optional<kvrfMaterialOpts_> material,
                  std::optional<kvrfReflectionOpts_> reflection,
                  std::optional<kvrfShadowOpts_> shadow, std::optional<kvrfSkyboxOpts_> skybox,
                  std::optional<kvrfVignetteOpts_> vignette, std::optional<bool> post_processing) {
        // The whole default record is copied first, and each argument then replaces its entire
        // group, not single members. RenderOpts(fog=FogOpts(density=0.1)) thus gets the fog group
        // with that density and the defaults FogOpts started from, and every other group
        // unchanged.
        auto r = std::make_unique<RO>(Defaults());
        Assign(r->ambient_occlusion, ambient_occlusion);
        Assign(r->antialiasing, antialiasing);
        Assign(r->bloom, bloom);
        // A missing color_grading keeps the group that kvrf_defaultRenderOpts filled in, while
        // ColorGradingOpts() was filled by kvrf_defaultColorGradingOpts. Passing an untouched
        // ColorGradingOpts therefore takes its values from a different call than leaving the
        // argument out.
        Assign(r->color_grading, color_grading);
        Assign(r->depth_of_field, depth_of_field);
        Assign(r->dithering, dithering);
        Assign(r->fog, fog);
        Assign(r->haze, haze);
        Assign(r->headlight, headlight);
        Assign(r->material, material);
        Assign(r->reflection, reflection);
        Assign(r->shadow, shadow);
        Assign(r->skybox, skybox);
        Assign(r->vignette, vignette);
        Assign(r->post_processing, post_processing);
        return r;
      }),
      py::arg_v("ambient_occlusion", none), py::arg_v("antialiasing", none),
      py::arg_v("bloom", none), py::arg_v("color_grading", none), py::arg_v("depth_of_field", none),
      py::arg_v("dithering", none), py::arg_v("fog", none), py::arg_v("haze", none),
      py::arg_v("headlight", none), py::arg_v("material", none), py::arg_v("reflection", none),
      py::arg_v("shadow", none), py::arg_v("skybox", none), py::arg_v("vignette", none),
      py::arg_v("post_processing", none));
  // Reading gives a reference into this record: `opts.fog.density = 0.1` changes opts itself.
  // Assigning copies: after `opts.fog = f`, a later change to f does not reach opts.
  DefNestedStruct(opts, "ambient_occlusion", &RO::ambient_occlusion);
  DefNestedStruct(opts, "antialiasing", &RO::antialiasing);
  DefNestedStruct(opts, "bloom", &RO::bloom);
  DefNestedStruct(opts, "color_grading", &RO::color_grading);
  DefNestedStruct(opts, "depth_of_field", &RO::depth_of_field);
  DefNestedStruct(opts, "dithering", &RO::dithering);
  DefNestedStruct(opts, "fog", &RO::fog);
  DefNestedStruct(opts, "haze", &RO::haze);
  DefNestedStruct(opts, "headlight", &RO::headlight);
  DefNestedStruct(opts, "material", &RO::material);
  DefNestedStruct(opts, "reflection", &RO::reflection);
  DefNestedStruct(opts, "shadow", &RO::shadow);
  DefNestedStruct(opts, "skybox", &RO::skybox);
  DefNestedStruct(opts, "vignette", &RO::vignette);
  // A bool crosses by value, so it needs no nested reference and is changed by assigning to the
  // property.
  opts.def_readwrite("post_processing", &RO::post_processing);
}

}  // namespace

// The sequence fixes the order of the class names in the submodule. RenderOpts has to stay last,
// because its signature names the classes that the three calls before it register.
void RegisterRenderOptionStructs(py::module_& m) {
  RegisterSimpleAndLensOpts(m);
  RegisterColorGrading(m);
  RegisterAntialiasingAndAmbientOcclusion(m);
  RegisterRenderOpts(m);
}

void RegisterModelRenderOpts(py::module_& m) {
  // None for opts would reach the renderer as a null record: refused here, before anything is
  // written, like a model of the wrong type.
  m.def(
      "model_render_opts",
      [](kvrfRenderOpts_* opts, const KvModelWrapper& model) {
        // A pointer parameter is what lets None arrive here, as nullptr. The throw turns it into a
        // TypeError that names the argument.
        if (opts == nullptr) {
          throw py::type_error("model_render_opts(): opts must be a RenderOpts, not None");
        }
        // The record inside the caller's Python object is written in place and nothing is
        // returned. Sub-options read from opts earlier refer into the same record, so they show
        // the new values too. No call guard is set, so this binding enters the call with the GIL
        // held.
        kinevo::model_render_opts(opts, model.get());
      },
      py::arg("opts"), py::arg("model"));
}

}  // namespace kinevo::python
