// Wrapper classes that carry engine structs through pybind11, shared by every extension module of
// the kinevo package. kinevo._structs registers them globally; other modules take them by
// reference (`const KvWrapper<kvModel_>&`) and pass the raw pointer, the first member, on.
#pragma once

#include <kinevo/kinevo.h>

#include <memory>
#include <type_traits>
#include <utility>

KV_EXTERN_C_BEGIN
// Registry of live model and data wrappers (kind 0 model, 1 data): the stand-in's own, kept by
// libkinevo for its Python package, whose _structs alone makes wrappers (the package's other
// modules take them by reference, and find them through the lookups _structs publishes).
// Thread-safe; never needs Python's lock.
KV_API void _kvPRIVATE_registerWrapper(int kind, const void* raw, void* wrapper);
KV_API void _kvPRIVATE_unregisterWrapper(int kind, const void* raw, void* wrapper);
// The most recently registered live wrapper of `raw`, or null.
KV_API void* _kvPRIVATE_findWrapper(int kind, const void* raw);
KV_EXTERN_C_END

namespace kinevo::python {
namespace _impl {

template <typename T>
struct WrapperKind {
  static constexpr int value = -1;
};
template <>
struct WrapperKind<kvModel_> {
  static constexpr int value = 0;
};
template <>
struct WrapperKind<kvData_> {
  static constexpr int value = 1;
};

// A wrapper around one engine struct. The first member is the raw pointer. A wrapper made with
// Borrow never frees it; one made with Own releases it with the given function when it dies.
template <typename T>
class KvWrapper {
 public:
  using Deleter = void (*)(T*);

  static KvWrapper Borrow(T* ptr) { return KvWrapper(ptr, nullptr); }
  static KvWrapper Own(T* ptr, Deleter deleter) { return KvWrapper(ptr, deleter); }
  static std::unique_ptr<KvWrapper> NewBorrowed(T* ptr) {
    return std::unique_ptr<KvWrapper>(new KvWrapper(ptr, nullptr));
  }
  static std::unique_ptr<KvWrapper> NewOwned(T* ptr, Deleter deleter) {
    return std::unique_ptr<KvWrapper>(new KvWrapper(ptr, deleter));
  }

  KvWrapper(const KvWrapper&) = delete;
  KvWrapper& operator=(const KvWrapper&) = delete;
  KvWrapper(KvWrapper&& other) noexcept : ptr_(other.ptr_), deleter_(other.deleter_) {
    other.Unregister();
    other.ptr_ = nullptr;
    other.deleter_ = nullptr;
    Register();
  }
  KvWrapper& operator=(KvWrapper&&) = delete;
  ~KvWrapper() {
    Unregister();
    if (deleter_ && ptr_) deleter_(ptr_);
  }

  T* get() const { return ptr_; }
  T* ptr() const { return ptr_; }
  bool owns() const { return deleter_ != nullptr; }

 private:
  KvWrapper(T* ptr, Deleter deleter) : ptr_(ptr), deleter_(deleter) { Register(); }
  void Register() {
    if constexpr (WrapperKind<T>::value >= 0) {
      if (ptr_) _kvPRIVATE_registerWrapper(WrapperKind<T>::value, ptr_, this);
    }
  }
  void Unregister() {
    if constexpr (WrapperKind<T>::value >= 0) {
      if (ptr_) _kvPRIVATE_unregisterWrapper(WrapperKind<T>::value, ptr_, this);
    }
  }

  T* ptr_;           // first member: the engine struct
  Deleter deleter_;  // null for a borrowed struct
};

}  // namespace _impl

template <typename T>
using KvWrapper = _impl::KvWrapper<T>;

using KvModelWrapper = KvWrapper<kvModel_>;
using KvDataWrapper = KvWrapper<kvData_>;

// The model specification: owns its kvSpec (options, visual settings, statistics and the source
// description), from which models are compiled.
class KvSpec {
 public:
  explicit KvSpec(kvSpec* spec) : ptr_(spec) {}
  KvSpec(const KvSpec&) = delete;
  KvSpec& operator=(const KvSpec&) = delete;
  ~KvSpec() { kv_deleteSpec(ptr_); }

  kvSpec* get() const { return ptr_; }
  kvOption* option() const { return &ptr_->option; }

 private:
  kvSpec* ptr_;  // first member
};

}  // namespace kinevo::python
