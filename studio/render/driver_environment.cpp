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

// In a child: the copy of the environment its fork handler made, with the variable added (null:
// none), the list it copied and that list's length. Written by the child's fork handler alone,
// before the child has other threads. A copy that a later fork replaces, or that is not used, is
// left: a fork handler does not free.
char** prepared = nullptr;
char** forked_environ = nullptr;
size_t forked_count = 0;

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

// In the child: the parent's entries (the strings stay where they are), ours, the end; the
// environment itself is left as the parent's. Nothing is prepared if it does not fit: the child's
// first context sets the variable then.
void PrepareCopyInChild() {
  prepared = nullptr;
  if (!child_entries) return;
  const size_t count = EntryCount();
  char** const room = child_entries;
  child_entries = nullptr;
  if (count + 2 > child_room) return;
  for (size_t i = 0; i < count; ++i) room[i] = environ[i];
  room[count] = const_cast<char*>(kExtensionOverrideEntry);
  room[count + 1] = nullptr;
  forked_environ = environ;
  forked_count = count;
  prepared = room;
}

void ForgetRoomInParent() {
  free(child_entries);
  child_entries = nullptr;
}

// True when the environment is the list the fork left, entry for entry: nothing in the child has
// changed it since.
bool AsForked() {
  if (environ != forked_environ) return false;
  for (size_t i = 0; i < forked_count; ++i) {
    if (environ[i] != prepared[i]) return false;
  }
  return environ[forked_count] == nullptr;
}

// In a child whose fork handler prepared a copy: puts it in place, with one store of the pointer,
// unless the environment has changed since the fork (through glibc, whose lock was free then).
// Contexts made at once on two threads both find the environment as forked, or the copy in place.
bool PutPreparedCopyInPlace() {
  if (!prepared) return false;
  if (environ == prepared) return true;
  if (!AsForked()) return false;
  // The child's own from now on: glibc copies a list it did not make before adding to it.
  environ = prepared;
  return true;
}

}  // namespace

void SetDriverEnvironment() {
  // setenv takes the environment's lock even when it leaves a set variable alone.
  if (getenv(kExtensionOverride) || PutPreparedCopyInPlace()) return;
  setenv(kExtensionOverride, "-GL_EXT_shader_framebuffer_fetch", /*overwrite=*/0);
}

ForkHandlers DriverEnvironmentForkHandlers() {
  return {&MakeRoomForChild, &ForgetRoomInParent, &PrepareCopyInChild};
}

}  // namespace kinevo
