// Counts fork handler registrations, for children started with this library in LD_PRELOAD:
// __register_atfork (what pthread_atfork calls) registers as glibc does, and
// kv_atfork_registrations() tells how many registrations the process has made so far.
#include <dlfcn.h>

#include <atomic>

namespace {

using RegisterAtfork = int (*)(void (*)(), void (*)(), void (*)(), void*);

std::atomic<int> registrations{0};

}  // namespace

extern "C" __attribute__((visibility("default"))) int __register_atfork(void (*prepare)(),
                                                                        void (*parent)(),
                                                                        void (*child)(),
                                                                        void* dso_handle) {
  static const auto glibc = reinterpret_cast<RegisterAtfork>(dlsym(RTLD_NEXT, "__register_atfork"));
  registrations.fetch_add(1);
  return glibc ? glibc(prepare, parent, child, dso_handle) : -1;
}

extern "C" __attribute__((visibility("default"))) int kv_atfork_registrations() {
  return registrations.load();
}
