// Engine allocation through the user slots, and the registry of Python wrappers.
#include "internal.h"

#include <kinevo/kv_callbacks.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Each block starts with the free function that matches its allocation, so a block made while
// kvu_user_malloc was set is released by kvu_user_free even after the slots changed.
struct alignas(16) BlockHeader {
  void (*release)(void*);
  void* base;
};

struct WrapperRegistry {
  std::mutex mutex;
  std::unordered_map<const void*, std::vector<void*>> live[2];
};

WrapperRegistry& Registry() {
  static WrapperRegistry* registry = new WrapperRegistry;  // never destroyed: used at exit
  return *registry;
}

}  // namespace

extern "C" {

KV_API void* kvu_malloc(size_t size) {
  if (size > static_cast<size_t>(PTRDIFF_MAX) - sizeof(BlockHeader)) return nullptr;
  void* (*user_malloc)(size_t) = kvu_user_malloc;
  void (*user_free)(void*) = kvu_user_free;
  void* base;
  void (*release)(void*);
  if (user_malloc && user_free) {
    base = user_malloc(size + sizeof(BlockHeader));
    release = user_free;
  } else {
    base = std::malloc(size + sizeof(BlockHeader));
    release = std::free;
  }
  if (!base) return nullptr;
  auto* header = static_cast<BlockHeader*>(base);
  header->release = release;
  header->base = base;
  return header + 1;
}

KV_API void kvu_free(void* ptr) {
  if (!ptr) return;
  BlockHeader* header = static_cast<BlockHeader*>(ptr) - 1;
  header->release(header->base);
}

KV_API void _kvPRIVATE_registerWrapper(int kind, const void* raw, void* wrapper) {
  if (kind < 0 || kind > 1 || !raw) return;
  WrapperRegistry& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.live[kind][raw].push_back(wrapper);
}

KV_API void _kvPRIVATE_unregisterWrapper(int kind, const void* raw, void* wrapper) {
  if (kind < 0 || kind > 1 || !raw) return;
  WrapperRegistry& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.live[kind].find(raw);
  if (it == reg.live[kind].end()) return;
  auto& list = it->second;
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i] == wrapper) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (list.empty()) reg.live[kind].erase(it);
}

KV_API void* _kvPRIVATE_findWrapper(int kind, const void* raw) {
  if (kind < 0 || kind > 1 || !raw) return nullptr;
  WrapperRegistry& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.live[kind].find(raw);
  return it == reg.live[kind].end() ? nullptr : it->second.back();
}

}  // extern "C"
