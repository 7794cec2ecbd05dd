// What the child's fork handlers call, for children started with this library in LD_PRELOAD.
// Each child handler registered through __register_atfork (what pthread_atfork calls) runs inside
// a wrapper that marks the thread; the calls below that a marked thread makes are recorded: those
// that can wait for another thread (a lock, a condition, a one-time initialisation, the
// environment's lock) and those that allocate. glibc hands the child none of the parent's other
// threads, and gives back only its own locks (malloc's among them, not the environment's): a
// child handler that waits for a lock another thread held at the fork waits forever.
//
//   kv_fork_child_calls(out, size)     the recorded calls of this process, one line each:
//                                      "<handler's library> <handler's offset in it> <call>"
//   kv_fork_child_handlers(out, size)  every child handler registered: "<library> <offset>"
//   kv_environment_changes_since_fork()  setenv, unsetenv, putenv and clearenv calls made in this
//                                      process since the fork that made it (any thread, any code)
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

using Handler = void (*)();
using RegisterAtfork = int (*)(Handler, Handler, Handler, void*);

constexpr int kMaxHandlers = 64;
constexpr int kMaxCalls = 256;

Handler child_handlers[kMaxHandlers];
std::atomic<int> handler_count{0};

struct Call {
  int handler;
  const char* name;
};
Call calls[kMaxCalls];
std::atomic<int> call_count{0};

// The handler the thread runs, or -1. Preloaded, so in the static TLS block: reading it allocates
// nothing.
__attribute__((tls_model("initial-exec"))) thread_local int running_handler = -1;

std::atomic<int> environment_changes{0};

void Note(const char* name) {
  const int handler = running_handler;
  if (handler < 0) return;
  const int index = call_count.fetch_add(1);
  if (index < kMaxCalls) calls[index] = {handler, name};
}

void NoteEnvironmentChange(const char* name) {
  environment_changes.fetch_add(1);
  Note(name);
}

template <int kIndex>
void RunChildHandler() {
  const int outer = std::exchange(running_handler, kIndex);
  child_handlers[kIndex]();
  running_handler = outer;
}

template <int... kIndices>
constexpr auto MakeWrappers(std::integer_sequence<int, kIndices...>) {
  return std::array<Handler, sizeof...(kIndices)>{&RunChildHandler<kIndices>...};
}

// The next definition of `name` (glibc's), looked up at the first call. No function-local static
// with a guard: __cxa_guard_acquire is one of the calls below.
template <typename T>
T Next(T* next, const char* name) {
  if (!*next) *next = reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
  return *next;
}

void ForgetEnvironmentChangesInChild() {
  environment_changes.store(0);
}

// Registered before any library's handlers: the child's handlers run in the order of
// registration, so this one runs first.
[[gnu::constructor]] void RegisterOwnHandler() {
  pthread_atfork(nullptr, nullptr, &ForgetEnvironmentChangesInChild);
}

// "<library> <offset>" of the code at `address`.
int Describe(Handler handler, char* out, size_t size) {
  Dl_info info{};
  const void* address = reinterpret_cast<const void*>(handler);
  if (!dladdr(address, &info) || !info.dli_fname) {
    return std::snprintf(out, size, "? %p", address);
  }
  const uintptr_t offset =
      reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
  return std::snprintf(out, size, "%s %#lx", info.dli_fname, static_cast<unsigned long>(offset));
}

int Append(char* out, int size, int used, const char* text) {
  const int written = std::snprintf(out + used, size > used ? size - used : 0, "%s\n", text);
  return used + written;
}

constexpr auto kWrappers = MakeWrappers(std::make_integer_sequence<int, kMaxHandlers>());

}  // namespace

extern "C" {

#define KV_EXPORT __attribute__((visibility("default")))

KV_EXPORT int __register_atfork(Handler prepare, Handler parent, Handler child, void* dso_handle) {
  static RegisterAtfork glibc = nullptr;
  if (!Next(&glibc, "__register_atfork")) return -1;
  if (child) {
    const int index = handler_count.fetch_add(1);
    if (index < kMaxHandlers) {
      child_handlers[index] = child;
      child = kWrappers[index];
    }
  }
  return glibc(prepare, parent, child, dso_handle);
}

KV_EXPORT int kv_fork_child_calls(char* out, int size) {
  int used = 0;
  const int count = std::min(call_count.load(), kMaxCalls);
  for (int i = 0; i < count; ++i) {
    char line[512];
    const int n = Describe(child_handlers[calls[i].handler], line, sizeof(line));
    std::snprintf(line + n, sizeof(line) - n, " %s", calls[i].name);
    used = Append(out, size, used, line);
  }
  return used;
}

KV_EXPORT int kv_fork_child_handlers(char* out, int size) {
  int used = 0;
  const int count = std::min(handler_count.load(), kMaxHandlers);
  for (int i = 0; i < count; ++i) {
    char line[512];
    Describe(child_handlers[i], line, sizeof(line));
    used = Append(out, size, used, line);
  }
  return used;
}

KV_EXPORT int kv_environment_changes_since_fork() {
  return environment_changes.load();
}

// Allocation: glibc's own entry points, which the dynamic loader's allocations (a thread's first
// use of a library's thread-local storage) reach as well.
KV_EXPORT void* malloc(size_t size) {
  Note("malloc");
  return __libc_malloc(size);
}
KV_EXPORT void* calloc(size_t count, size_t size) {
  Note("calloc");
  return __libc_calloc(count, size);
}
KV_EXPORT void* realloc(void* pointer, size_t size) {
  Note("realloc");
  return __libc_realloc(pointer, size);
}
KV_EXPORT void* memalign(size_t alignment, size_t size) {
  Note("memalign");
  return __libc_memalign(alignment, size);
}
KV_EXPORT void* aligned_alloc(size_t alignment, size_t size) {
  Note("aligned_alloc");
  return __libc_memalign(alignment, size);
}
KV_EXPORT int posix_memalign(void** out, size_t alignment, size_t size) {
  Note("posix_memalign");
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* pointer = __libc_memalign(alignment, size);
  if (!pointer) return ENOMEM;
  *out = pointer;
  return 0;
}

// The environment, changed under glibc's lock.
KV_EXPORT int setenv(const char* name, const char* value, int overwrite) {
  static int (*next)(const char*, const char*, int) = nullptr;
  NoteEnvironmentChange("setenv");
  return Next(&next, "setenv")(name, value, overwrite);
}
KV_EXPORT int unsetenv(const char* name) {
  static int (*next)(const char*) = nullptr;
  NoteEnvironmentChange("unsetenv");
  return Next(&next, "unsetenv")(name);
}
KV_EXPORT int putenv(char* text) {
  static int (*next)(char*) = nullptr;
  NoteEnvironmentChange("putenv");
  return Next(&next, "putenv")(text);
}
KV_EXPORT int clearenv() {
  static int (*next)() = nullptr;
  NoteEnvironmentChange("clearenv");
  return Next(&next, "clearenv")();
}

// Waits for another thread.
KV_EXPORT int pthread_mutex_lock(pthread_mutex_t* mutex) {
  static int (*next)(pthread_mutex_t*) = nullptr;
  Note("pthread_mutex_lock");
  return Next(&next, "pthread_mutex_lock")(mutex);
}
KV_EXPORT int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
  static int (*next)(pthread_cond_t*, pthread_mutex_t*) = nullptr;
  Note("pthread_cond_wait");
  return Next(&next, "pthread_cond_wait")(cond, mutex);
}
KV_EXPORT int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex,
                                     const timespec* until) {
  static int (*next)(pthread_cond_t*, pthread_mutex_t*, const timespec*) = nullptr;
  Note("pthread_cond_timedwait");
  return Next(&next, "pthread_cond_timedwait")(cond, mutex, until);
}
KV_EXPORT int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                                     const timespec* until) {
  static int (*next)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*) = nullptr;
  Note("pthread_cond_clockwait");
  return Next(&next, "pthread_cond_clockwait")(cond, mutex, clock, until);
}
KV_EXPORT int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  static int (*next)(pthread_rwlock_t*) = nullptr;
  Note("pthread_rwlock_rdlock");
  return Next(&next, "pthread_rwlock_rdlock")(lock);
}
KV_EXPORT int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  static int (*next)(pthread_rwlock_t*) = nullptr;
  Note("pthread_rwlock_wrlock");
  return Next(&next, "pthread_rwlock_wrlock")(lock);
}
KV_EXPORT int pthread_join(pthread_t thread, void** result) {
  static int (*next)(pthread_t, void**) = nullptr;
  Note("pthread_join");
  return Next(&next, "pthread_join")(thread, result);
}
KV_EXPORT int pthread_once(pthread_once_t* once, void (*init)()) {
  static int (*next)(pthread_once_t*, void (*)()) = nullptr;
  Note("pthread_once");
  return Next(&next, "pthread_once")(once, init);
}
KV_EXPORT int sem_wait(sem_t* semaphore) {
  static int (*next)(sem_t*) = nullptr;
  Note("sem_wait");
  return Next(&next, "sem_wait")(semaphore);
}
// A function-local static that another thread had begun to make.
KV_EXPORT int __cxa_guard_acquire(int64_t* guard) {
  static int (*next)(int64_t*) = nullptr;
  Note("__cxa_guard_acquire");
  return Next(&next, "__cxa_guard_acquire")(guard);
}

}  // extern "C"
