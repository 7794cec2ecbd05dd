// Keeps Filament's record of the bound uniform buffer true before each frame. Its OpenGL back end
// remembers which buffer it last bound to GL_UNIFORM_BUFFER and skips binding that buffer again.
// Mesa resets that binding as well when it deletes a buffer that an indexed binding still holds
// (the material instance or view that the last draws used): the record then names a buffer that
// is no longer bound, and the next upload to it is lost. A material instance made just before the
// frame, while an instance of the last frame goes, draws with all its parameters zero: black, and
// a reflective floor without its reflection.
#pragma once

namespace filament {
class Engine;
class Material;
}  // namespace filament

namespace kinevo {

class ResourceLibrary;

class UniformBindingSync {
 public:
  explicit UniformBindingSync(const ResourceLibrary* library);

  // Makes a material instance and drops it at once, after whatever the frame's preparation
  // destroyed: making its uniform buffer binds that buffer outright and deleting it unbinds it, in
  // Filament's record and in GL alike, so the frame's first upload binds its buffer again.
  void Resync() const;

 private:
  filament::Engine* engine_;
  // A material with uniform parameters (its instances own a uniform buffer); null when none of
  // the library's packages loaded.
  const filament::Material* material_ = nullptr;
};

}  // namespace kinevo
