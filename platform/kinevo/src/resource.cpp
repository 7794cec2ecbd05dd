// Resources: the provider registry, the virtual file system and the plain-file fallback.
#include "platform/kinevo/src/internal.h"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kinevo/src/engine_lock_knob.h"
#include "platform/kinevo/src/fork_handlers.h"
#include "platform/process/held_across_fork.h"
#include "platform/process/never_destroyed.h"

namespace {

using kinevo::internal::SetError;

// Copying or moving an entry could leave record.prefix pointing at the old string's storage, so
// entries are filled in place inside the deque.
struct ProviderEntry {
  std::string prefix;
  kvpResourceProvider record;  // record.prefix points into `prefix`
};

struct Providers {
  std::mutex mutex;
  std::deque<ProviderEntry> entries;  // a deque: records never move once registered
  // Atomic, so ProviderRegistrations can read it without taking the mutex.
  std::atomic<int> registrations{0};
};

// Made as the library loads, used until exit.
[[gnu::init_priority(kinevo::kMadeAtLoad)]] kinevo::NeverDestroyed<Providers> resource_providers;

Providers& Registry() {
  return *resource_providers;
}

std::mutex& ProvidersMutex() {
  return resource_providers->mutex;
}

// Only the first colon counts: "a:b:c" gives "a". A name with no colon, or with one in front,
// gives an empty prefix, which kvp_findProvider treats as no provider.
std::string PrefixOf(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? std::string(name, static_cast<size_t>(colon - name)) : std::string();
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter because tolower is undefined for negative char values other than EOF.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

using VfsMap = std::map<std::string, std::vector<unsigned char>>;

// Engine-side state of an open resource that no provider serves.
struct ResourceImpl {
  std::vector<unsigned char> bytes;
};

}  // namespace

namespace kinevo::internal {

// The registry's lock is held across fork(): a child forked while another thread held it (a
// render context looking up where its materials come from) found it taken for good, and its own
// first context waited there forever. What runs under it calls out to nothing.
ForkHandlers ResourceProvidersForkHandlers() {
  return MutexHeldAcrossFork<&ProvidersMutex>();
}

int ProviderRegistrations() {
  return Registry().registrations.load();
}

// Destroys the records, so pointers from kvp_findProvider, including those kept in open resources,
// must not be used afterwards.
void ClearProviders() {
  Providers& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.entries.clear();
  reg.registrations = 0;
}

}  // namespace kinevo::internal

extern "C" {

// A zeroed record has no prefix or callbacks, so kvp_registerProvider refuses it until the caller
// fills those in.
KV_API void kvp_defaultProvider(kvpResourceProvider* provider) {
  if (provider) std::memset(provider, 0, sizeof(*provider));
}

// Returns the 1-based slot, 0 for an unusable record, or -1 when the prefix is taken by a
// different provider. Registering an identical record again returns its existing slot and does not
// raise the registration count. getdir and modified may be null.
KV_API int kvp_registerProvider(const kvpResourceProvider* provider) {
  if (!provider || !provider->prefix || !provider->prefix[0] || !provider->open ||
      !provider->read || !provider->close) {
    return 0;
  }
  std::string prefix = provider->prefix;
  for (char c : prefix) {
    // A prefix holding a colon could never be found, since PrefixOf cuts names at the first one.
    if (c == ':' || c == '/' || c == '\\') return 0;
  }
  Providers& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  for (size_t i = 0; i < reg.entries.size(); ++i) {
    ProviderEntry& e = reg.entries[i];
    if (!SameText(e.prefix, prefix)) continue;
    const kvpResourceProvider& r = e.record;
    bool same = r.open == provider->open && r.read == provider->read &&
                r.close == provider->close && r.getdir == provider->getdir &&
                r.modified == provider->modified && r.data == provider->data;
    return same ? static_cast<int>(i) + 1 : -1;
  }
  // The entry is added first and filled afterwards, so c_str() is taken from the string in its
  // final place. Growing a deque at the end keeps references to its elements valid, so records
  // already handed out stay put.
  reg.entries.emplace_back();
  ProviderEntry& e = reg.entries.back();
  e.prefix = prefix;
  e.record = *provider;
  e.record.prefix = e.prefix.c_str();
  reg.registrations.fetch_add(1);
  return static_cast<int>(reg.entries.size());
}

// The pointer is used after the lock is released. That works because registered records do not
// move; it holds until ClearProviders.
KV_API const kvpResourceProvider* kvp_findProvider(const char* name) {
  if (!name) return nullptr;
  std::string prefix = PrefixOf(name);
  if (prefix.empty()) return nullptr;
  Providers& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  for (ProviderEntry& e : reg.entries) {
    if (SameText(e.prefix, prefix)) return &e.record;
  }
  return nullptr;
}

KV_API int kvp_providerCount(void) {
  Providers& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  kinevo::internal::PassLockKnob(kinevo::internal::EngineLock::RESOURCE_PROVIDERS);
  return static_cast<int>(reg.entries.size());
}

KV_API void kv_defaultVFS(kvVFS* vfs) {
  // Allocates the map that kv_deleteVFS frees. An earlier _impl is overwritten without being
  // freed, so this is for a new or deleted vfs.
  if (vfs) vfs->_impl = new VfsMap;
}

// Returns 0 when added, 1 when the name exists (the first contents stay), and -1 for bad
// arguments. The bytes are copied, so the caller keeps ownership of buffer. An empty file may pass
// a null buffer.
KV_API int kv_addBufferVFS(kvVFS* vfs, const char* name, const void* buffer, int nbuffer) {
  if (!vfs || !vfs->_impl || !name || !name[0] || nbuffer < 0 || (nbuffer > 0 && !buffer)) {
    return -1;
  }
  auto* files = static_cast<VfsMap*>(vfs->_impl);
  if (files->count(name)) return 1;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  (*files)[name] = std::vector<unsigned char>(bytes, bytes + nbuffer);
  return 0;
}

KV_API void kv_deleteVFS(kvVFS* vfs) {
  if (!vfs) return;
  delete static_cast<VfsMap*>(vfs->_impl);
  // Cleared so that a second call deletes null, which does nothing, and later lookups see no
  // files.
  vfs->_impl = nullptr;
}

// Looks in the VFS by exact name, then for a provider by prefix, then on disk. A non-null result
// belongs to the caller and ends with kvu_closeResource.
KV_API kvResource* kvu_openResource(const char* dir, const char* name, const kvVFS* vfs,
                                    char* error, size_t nerror) {
  // Clamped because a larger size_t would not fit the int.
  int nerr = nerror > 0x7fffffff ? 0x7fffffff : static_cast<int>(nerror);
  if (error && nerror) error[0] = '\0';
  if (!name || !name[0]) {
    SetError(error, nerr, "resource name is empty");
    return nullptr;
  }
  auto* res = new kvResource;
  // The null provider and _impl set here are relied on by the fail path and by kvu_closeResource.
  std::memset(res, 0, sizeof(*res));
  size_t len = std::strlen(name);
  res->name = new char[len + 1];
  std::memcpy(res->name, name, len + 1);

  auto fail = [&](const char* fmt, const char* what) {
    SetError(error, nerr, fmt, what);
    delete[] res->name;
    delete static_cast<ResourceImpl*>(res->_impl);
    delete res;
    return static_cast<kvResource*>(nullptr);
  };

  if (vfs && vfs->_impl) {
    auto* files = static_cast<const VfsMap*>(vfs->_impl);
    auto it = files->find(name);
    if (it != files->end()) {
      // Copies the bytes, so the resource stays readable after the VFS is deleted.
      res->_impl = new ResourceImpl{it->second};
      return res;
    }
  }
  if (const kvpResourceProvider* provider = kvp_findProvider(name)) {
    // Set before open, so the callback sees its own record in the resource. If open fails the call
    // fails; there is no fallback to disk. A prefix nobody registered does go on to the file path.
    res->provider = provider;
    if (provider->open(res) <= 0) {
      return fail("resource provider could not open '%s'", name);
    }
    return res;
  }
  std::string path = name;
  // dir applies only to names that do not start with a slash: "a" and "b.png" give "a/b.png".
  if (dir && dir[0] && name[0] != '/') {
    path = dir;
    if (path.back() != '/') path += '/';
    path += name;
  }
  // A directory opens as a stream on Linux, and its first read throws.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return fail("could not open resource '%s': it is a directory, not a file", path.c_str());
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("could not open resource '%s'", path.c_str());
  auto* impl = new ResourceImpl;
  res->_impl = impl;
  try {
    impl->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    // The stream buffer reports a failed read (or the copy found no memory) by throwing.
    return fail("could not read resource '%s'", path.c_str());
  }
  if (in.bad()) return fail("could not read resource '%s'", path.c_str());
  return res;
}

// Returns the byte count, or -1 on failure. For resources without a provider the buffer points
// into the resource itself, so it is valid only until kvu_closeResource.
KV_API int kvu_readResource(kvResource* resource, const void** buffer) {
  if (!resource || !buffer) return -1;
  if (resource->provider) return resource->provider->read(resource, buffer);
  auto* impl = static_cast<ResourceImpl*>(resource->_impl);
  if (!impl) return -1;
  // The count is returned as an int, so larger contents are refused.
  if (impl->bytes.size() > 0x7fffffffu) return -1;
  *buffer = impl->bytes.data();
  return static_cast<int>(impl->bytes.size());
}

KV_API void kvu_closeResource(kvResource* resource) {
  if (!resource) return;
  // The provider closes first, while the resource and its name still exist for its callback to
  // read.
  if (resource->provider && resource->provider->close) resource->provider->close(resource);
  delete static_cast<ResourceImpl*>(resource->_impl);
  delete[] resource->name;
  delete resource;
}

}  // extern "C"
