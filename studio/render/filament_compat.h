// Filament 1.9.25 lacks a few calls that the renderer's design assumes. Each is mapped here to the
// nearest call 1.9.25 has, or to a documented fallback, so the rest of the renderer is written
// once against these names.
#pragma once

#include <algorithm>
#include <cstdint>

#include <filament/Color.h>
#include <filament/ColorGrading.h>
#include <filament/Engine.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <filament/Renderer.h>
#include <filament/Texture.h>
#include <filament/View.h>

#include "platform/process/fork_handlers.h"
#include "studio/render/frame_state.h"

namespace kinevo::compat {

// Engine::Builder with its Config (command-buffer and arena sizes, job threads, feature flags)
// is newer. 1.9.25 sizes its buffers at build time, so only the back end can be chosen.
inline filament::Engine* CreateEngine(filament::backend::Backend backend) {
  return filament::Engine::create(backend);
}

// Engine::flush (hand commands over without waiting) is newer; flushAndWait also hands them
// over, and waits.
inline void Flush(filament::Engine* engine) {
  engine->flushAndWait();
}

// Engine::isTextureFormatMipmappable is newer. This is the OpenGL rule Filament applies: the
// format must be colour-renderable and filterable, which excludes sRGB RGB, float and depth.
inline bool IsTextureFormatMipmappable(filament::Texture::InternalFormat format) {
  using F = filament::Texture::InternalFormat;
  switch (format) {
    case F::R8:
    case F::RGB8:
    case F::RGBA8:
    case F::SRGB8_A8:
      return true;
    default:
      return false;
  }
}

// TextureUsage::BLIT_SRC and GEN_MIPMAPPABLE are newer: 1.9.25 blits and mipmaps any texture
// whose format allows it, so the flags are simply left out.

// MaterialInstance::commit is newer: 1.9.25 hands every instance's parameters to the driver when
// a frame begins, so an instance filled inside an open frame draws with its parameters only from
// the next frame on. Passes that fill instances (the selection outline) are built before the
// frame begins.

// MaterialInstance::duplicate is newer: a fresh instance of the material takes its place (it
// starts from the material's defaults, like a copy of the untouched default instance).
inline filament::MaterialInstance* InstanceOf(const filament::Material* material) {
  return material->createInstance();
}

// Debian's Filament is built by clang, which reads 8- and 16-bit arguments (enums, bools, small
// integers) as whole 32-bit registers; g++ does not promise to extend them. Values computed at run
// time pass through Widen, which leaves the value in a fully defined 32-bit register.
template <typename T>
inline T Widen(T value) {
  uint32_t wide = static_cast<uint32_t>(value);
  asm volatile("" : "+r"(wide));
  return static_cast<T>(wide);
}

// MaterialInstance::setParameter(name, RgbaType, float4) of Debian's build reads its 8-bit enum
// argument as a whole register, which g++ does not promise to extend: the colour is converted here
// with the header's inline Color::toLinear and set through the plain float4 overload.
inline void SetColorParameter(filament::MaterialInstance* instance, const char* name,
                              filament::RgbaType type, filament::math::float4 color) {
  instance->setParameter(name, filament::Color::toLinear(type, color));
}

// View::setMultiSampleAntiAliasingOptions is newer: 1.9.25 keeps multi-sampling as a sample count
// only, and one sample is "off". Counts are clamped to 1..255.
inline void SetMultisampling(filament::View* view, bool enabled, uint32_t samples) {
  view->setSampleCount(Widen(uint8_t(enabled ? std::clamp<uint32_t>(samples, 1, 255) : 1)));
}

// Tone-mapper objects (filament::ToneMapper and its subclasses) are newer: 1.9.25 names a curve
// with ColorGrading::ToneMapping when the colour grading is built. A ToneMapper here is that
// choice, together with the tone mapper that was asked for.
//
// 1.9.25 has no PBR neutral tone mapper. PBR neutral leaves colours below about 0.76 as they are
// (apart from a small toe near black) and only rolls the highlights off towards white; of the
// curves 1.9.25 has, LINEAR is the one that keeps base colours as given (the ACES and filmic
// curves raise contrast and shift mid-tones), so it stands in, with highlights clipped instead of
// compressed.
struct ToneMapper {
  enum class Kind { kPbrNeutral, kAces, kAcesLegacy, kFilmic, kLinear };
  Kind kind;
  filament::ColorGrading::ToneMapping curve;
};

inline ToneMapper MakeToneMapperOf(ToneMapper::Kind kind) {
  using Curve = filament::ColorGrading::ToneMapping;
  switch (kind) {
    case ToneMapper::Kind::kAces:
      return {kind, Curve::ACES};
    case ToneMapper::Kind::kAcesLegacy:
      return {kind, Curve::ACES_LEGACY};
    case ToneMapper::Kind::kFilmic:
      return {kind, Curve::FILMIC};
    case ToneMapper::Kind::kLinear:
      return {kind, Curve::LINEAR};
    case ToneMapper::Kind::kPbrNeutral:
      break;
  }
  return {ToneMapper::Kind::kPbrNeutral, Curve::LINEAR};
}

// Colour grading in 1.9.25 has no exposure, night adaptation, output colour space, lookup-table
// dimension, luminance scaling or gamut mapping: the scene keeps those values in its own state
// (they reach no image). Its view options have no PCSS shadows (PCF stands in), no bloom quality,
// no fog cut-off distance and no bent normals for ambient occlusion; those values are dropped.

// Sets the clear options of `renderer` (ClearOptions, frame_state.h) and remembers them.
void SetClearOptions(filament::Renderer* renderer, const ClearOptions& options);
// The options last set for `renderer` through SetClearOptions (the defaults before that).
ClearOptions GetClearOptions(const filament::Renderer* renderer);
// Forgets what was remembered for a renderer about to be destroyed.
void ForgetClearOptions(const filament::Renderer* renderer);
// Holds the remembered clear options across fork(): a thread changing them meanwhile cannot leave
// the child's copy locked.
ForkHandlers ClearOptionsForkHandlers();

}  // namespace kinevo::compat
