#include "python/render/object_registry.h"

#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <kinevo/python/interpreter_lock.h>

#include "platform/process/never_destroyed.h"
#include "studio/render/engine_process.h"
#include "studio/render/render_context.h"

namespace kinevo::python {

namespace {

struct Held {
  std::unordered_map<int, py::object> slots;
  py::object weakref;  // set when the holder is a Python object
};

struct Deferred {
  void* object;
  void (*destroy)(void*);
};

// Made as the module loads. Never destroyed: entries may still be dropped while the interpreter
// shuts down.
[[gnu::init_priority(kMadeAtLoad)]] NeverDestroyed<std::unordered_map<const void*, Held>>
    held_table;
[[gnu::init_priority(kMadeAtLoad)]] NeverDestroyed<std::unordered_map<const void*, RenderContext*>>
    makers_table;
[[gnu::init_priority(
    kMadeAtLoad)]] NeverDestroyed<std::unordered_map<const RenderContext*, std::thread::id>>
    owners_table;
[[gnu::init_priority(
    kMadeAtLoad)]] NeverDestroyed<std::unordered_map<const RenderContext*, std::vector<Deferred>>>
    busy_table;

std::unordered_map<const void*, Held>& HeldTable() {
  return *held_table;
}
std::unordered_map<const void*, RenderContext*>& Makers() {
  return *makers_table;
}
std::unordered_map<const RenderContext*, std::thread::id>& Owners() {
  return *owners_table;
}
std::unordered_map<const RenderContext*, std::vector<Deferred>>& Busy() {
  return *busy_table;
}

void DestroyNow(void* object, void (*destroy)(void*)) {
  try {
    destroy(object);
  } catch (...) {
    // A destruction has nobody to report to; the renderer logged what went wrong.
  }
  Makers().erase(object);
  Owners().erase(static_cast<const RenderContext*>(object));
  DropHeldReferences(object);
}

}  // namespace

void HoldReference(const void* holder, int slot, py::object value) {
  auto& table = HeldTable();
  if (!value || value.is_none()) {
    auto it = table.find(holder);
    if (it == table.end()) return;
    py::object old;
    auto found = it->second.slots.find(slot);
    if (found != it->second.slots.end()) {
      old = std::move(found->second);
      it->second.slots.erase(found);
    }
    return;  // `old` goes last, when the table is consistent again
  }
  py::object old;
  auto& slots = table[holder].slots;
  auto found = slots.find(slot);
  if (found != slots.end())
    old = std::exchange(found->second, std::move(value));
  else
    slots.emplace(slot, std::move(value));
}

py::object HeldReference(const void* holder, int slot) {
  auto& table = HeldTable();
  auto it = table.find(holder);
  if (it == table.end()) return py::object();
  auto found = it->second.slots.find(slot);
  return found == it->second.slots.end() ? py::object() : found->second;
}

void DropHeldReferences(const void* holder) {
  auto& table = HeldTable();
  auto it = table.find(holder);
  if (it == table.end()) return;
  Held gone = std::move(it->second);
  table.erase(it);
  // `gone` releases its references here, which may destroy further holders.
}

void HoldForInstance(py::handle instance, int slot, py::object value) {
  const void* key = instance.ptr();
  auto& table = HeldTable();
  const bool fresh = table.find(key) == table.end();
  const bool dropping = !value || value.is_none();
  if (fresh && dropping) return;
  HoldReference(key, slot, std::move(value));
  if (fresh) {
    py::cpp_function forget([key](py::handle) { DropHeldReferences(key); });
    HeldTable()[key].weakref = py::weakref(instance, forget);
  }
}

py::object HeldByInstance(py::handle instance, int slot) {
  return instance ? HeldReference(instance.ptr(), slot) : py::object();
}

void RecordMaker(const void* object, RenderContext* context) {
  Makers()[object] = context;
}

void ForgetMaker(const void* object) {
  Makers().erase(object);
}

RenderContext* MakerOf(const void* object) {
  auto it = Makers().find(object);
  return it == Makers().end() ? nullptr : it->second;
}

void CheckSameContext(const void* object, const RenderContext* context, const char* what) {
  if (!object || !context) return;
  const RenderContext* maker = MakerOf(object);
  if (maker && maker != context) {
    throw py::value_error(std::string(what) + " belongs to another render context.");
  }
}

void RecordContextThread(const RenderContext* context) {
  Owners()[context] = std::this_thread::get_id();
}

bool OnContextThread(const RenderContext* context) {
  auto owner = Owners().find(context);
  return owner == Owners().end() || owner->second == std::this_thread::get_id();
}

void CheckContextFree(const RenderContext* context) {
  if (!context) return;
  // Its engine's threads stayed in the process that forked this one.
  if (EngineInherited(context->engine())) throw std::runtime_error(kInheritedEngineError);
  auto owner = Owners().find(context);
  if (owner != Owners().end() && owner->second != std::this_thread::get_id()) {
    throw std::runtime_error(
        "The render context belongs to the thread that created it; use the context and its "
        "objects from that thread only.");
  }
  // Calls from other threads were refused above: a busy context is inside a call of this very
  // thread, which runs Python code (a hook, a log handler, a garbage collection) meanwhile.
  if (Busy().count(context)) {
    throw std::runtime_error(
        "The render context is inside another of its calls on this thread (Python code that "
        "call runs: a hook, a log handler, a finalizer); use the context and its objects once "
        "that call has returned.");
  }
}

void CheckObjectFree(const void* object) {
  CheckContextFree(MakerOf(object));
}

BusyContext::BusyContext(RenderContext* context) : context_(context) {
  CheckContextFree(context);
  if (context) Busy()[context];
}

BusyContext::~BusyContext() {
  // The tables are shared without a lock of their own; the context stays busy and what waited
  // for it is left to the end of the process.
  if (!context_ || EndedByInterpreter()) return;
  auto it = Busy().find(context_);
  if (it == Busy().end()) return;
  std::vector<Deferred> deferred = std::move(it->second);
  Busy().erase(it);
  for (const Deferred& d : deferred) DestroyNow(d.object, d.destroy);
}

void ReleaseRenderObject(void* object, void (*destroy)(void*)) {
  RenderContext* context = MakerOf(object);
  if (context) {
    auto it = Busy().find(context);
    if (it != Busy().end()) {
      it->second.push_back({object, destroy});
      return;
    }
  }
  DestroyNow(object, destroy);
}

}  // namespace kinevo::python
