// Process-wide objects without a first-use initialisation. A function-local static with a
// dynamic initialiser is made by the first thread that reaches it, under a guard that the other
// threads wait for; a fork() in the meantime leaves the child's guard taken by a thread the child
// does not have, and the child's own first use waits forever. These objects are made before any
// thread can reach them instead, and never destroyed (their users may reach them while the
// process exits):
//
//   constinit NeverDestroyed<std::vector<Item>> items;   // constant-initialised (constexpr
//                                                         // default constructor)
//   [[gnu::init_priority(kMadeAtLoad)]] NeverDestroyed<Table> table;   // made as its library loads
//
// A mutex or an atomic needs neither: `constinit std::mutex` is constant-initialised and its
// destructor does nothing.
#pragma once

#include <utility>

namespace kinevo {

// The load-time priority of the objects a library makes as it loads: ahead of the library's
// other load-time code (priority 65535), which may use them, in every file of the library.
inline constexpr int kMadeAtLoad = 101;

template <typename T>
class NeverDestroyed {
 public:
  // Constant initialisation where T's default constructor is constexpr.
  constexpr NeverDestroyed() : value_() {}
  template <typename... Args>
  explicit NeverDestroyed(Args&&... args) : value_(std::forward<Args>(args)...) {}
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  ~NeverDestroyed() {}  // leaves the value alone

  T& operator*() { return value_; }
  T* operator->() { return &value_; }

 private:
  union {
    T value_;
  };
};

}  // namespace kinevo
