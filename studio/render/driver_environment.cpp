#include "studio/render/driver_environment.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>

namespace kinevo {

namespace {

constexpr const char* kExtensionOverride = "MESA_EXTENSION_OVERRIDE";
constexpr char kExtensionOverrideEntry[] =
    "MESA_EXTENSION_OVERRIDE=-GL_EXT_shader_framebuffer_fetch";
// Entries that other threads may add between the prepare handler and the fork.
constexpr size_t kSpareEntries = 32;

// The room for the child's list of entries, made before a fork that hands the variable on, and
// its length. Forks run their handlers one at a time.
char** child_entries = nullptr;
size_t child_room = 0;

size_t EntryCount() {
  size_t count = 0;
  for (char** entry = environ; entry && *entry; ++entry) ++count;
  return count;
}

void MakeRoomForChild() {
  if (getenv(kExtensionOverride)) return;
  child_room = EntryCount() + kSpareEntries + 2;  // and ours, and the list's end
  child_entries = static_cast<char**>(malloc(child_room * sizeof(char*)));
}

// In the child: the parent's entries (the strings stay where they are), ours, the end. Left alone
// if it does not fit: the child's first context sets the variable then.
void HandOverInChild() {
  if (!child_entries) return;
  const size_t count = EntryCount();
  if (count + 2 > child_room) return;
  for (size_t i = 0; i < count; ++i) child_entries[i] = environ[i];
  child_entries[count] = const_cast<char*>(kExtensionOverrideEntry);
  child_entries[count + 1] = nullptr;
  // The child's own from now on: glibc copies a list it did not make before changing it.
  environ = child_entries;
  child_entries = nullptr;
}

void ForgetRoomInParent() {
  free(child_entries);
  child_entries = nullptr;
}

}  // namespace

void SetDriverEnvironment() {
  // setenv takes the environment's lock even when it leaves a set variable alone.
  if (getenv(kExtensionOverride)) return;
  setenv(kExtensionOverride, "-GL_EXT_shader_framebuffer_fetch", /*overwrite=*/0);
}

ForkHandlers DriverEnvironmentForkHandlers() {
  return {&MakeRoomForChild, &ForgetRoomInParent, &HandOverInChild};
}

}  // namespace kinevo
