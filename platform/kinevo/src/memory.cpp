// Engine allocation through the user slots, and the registry of Python wrappers.
#include "platform/kinevo/src/internal.h"

#include <kinevo/kv_callbacks.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/kinevo/src/engine_lock_knob.h"
#include "platform/kinevo/src/fork_handlers.h"
#include "platform/process/held_across_fork.h"
#include "platform/process/never_destroyed.h"

namespace {

using kinevo::internal::SetError;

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

// Made as the library loads, never destroyed: used at exit.
[[gnu::init_priority(kinevo::kMadeAtLoad)]] kinevo::NeverDestroyed<WrapperRegistry>
    wrapper_registry;

WrapperRegistry& Registry() {
  return *wrapper_registry;
}

std::mutex& RegistryMutex() {
  return wrapper_registry->mutex;
}

constexpr uint64_t kDefaultMemoryLimit = uint64_t(4) << 30;
constexpr const char* kMemoryLimitVariable = "KINEVO_MEMORY_LIMIT";
// A simulation's share of the batch beyond its model, data and buffer rows: its error text, its
// work slot and its pointers.
constexpr uint64_t kSimulationBookkeeping = 64;

// "<digits>[K|M|G|T]" in bytes, powers of 1024; 0 when the text is not such a number.
uint64_t ParseByteCount(const char* text) {
  uint64_t value = 0;
  const char* p = text;
  if (*p < '0' || *p > '9') return 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, uint64_t(*p - '0'), &value)) {
      return 0;
    }
  }
  int shift = 0;
  switch (*p) {
    case '\0':
      break;
    case 'K':
    case 'k':
      shift = 10;
      break;
    case 'M':
    case 'm':
      shift = 20;
      break;
    case 'G':
    case 'g':
      shift = 30;
      break;
    case 'T':
    case 't':
      shift = 40;
      break;
    default:
      return 0;
  }
  if (shift && *++p != '\0') return 0;
  if (value > (UINT64_MAX >> shift)) return 0;
  return value << shift;
}

}  // namespace

namespace kinevo::internal {

ForkHandlers WrapperRegistryForkHandlers() {
  return MutexHeldAcrossFork<&RegistryMutex>();
}

uint64_t MemoryLimit() {
  const char* text = std::getenv(kMemoryLimitVariable);
  if (!text || !*text) return kDefaultMemoryLimit;
  const uint64_t limit = ParseByteCount(text);
  if (limit > 0) return limit;
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true)) {
    kvu_warning("%s='%s' is not a byte count such as 8G; the limit stays 4G", kMemoryLimitVariable,
                text);
  }
  return kDefaultMemoryLimit;
}

bool WithinMemoryLimit(uint64_t bytes, const char* what, char* error, int nerror) {
  const uint64_t limit = MemoryLimit();
  if (bytes <= limit) return true;
  SetError(error, nerror, "%s need %llu bytes, more than the memory limit of %llu bytes (%s)", what,
           static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(limit),
           kMemoryLimitVariable);
  return false;
}

uint64_t BatchMemory(const kvModel* m, int nsim) {
  // Per simulation: its model and data, its rows of the state, warning and status buffers.
  const uint64_t state = uint64_t(std::max(0, kv_stateSize(m, kvSTATE_FULL))) * sizeof(kvtNum);
  const uint64_t per_sim = ModelMemory(m) + DataMemory(m) + state +
                           sizeof(int) * (kvNWARNING * 2 + 2) + kSimulationBookkeeping;
  uint64_t total = 0;
  if (nsim < 0 || __builtin_mul_overflow(per_sim, uint64_t(nsim), &total) ||
      __builtin_add_overflow(total, ModelMemory(m), &total)) {
    return UINT64_MAX;
  }
  return total;
}

}  // namespace kinevo::internal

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
  kinevo::internal::PassLockKnob(kinevo::internal::EngineLock::WRAPPERS);
  auto it = reg.live[kind].find(raw);
  return it == reg.live[kind].end() ? nullptr : it->second.back();
}

}  // extern "C"
