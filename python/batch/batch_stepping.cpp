/*
 * Carries out the Batch methods that run simulations or move models and data, checking arguments
 * before the engine is entered through TrapEngineErrorsUnlocked. Step, Forward, Reset and SetConst
 * pass CheckHooks first and return the engine's int through RaisePendingOr. GetModel, GetData and
 * SetModels do neither.
 */
#include "python/batch/batch_stepping.h"

#include <vector>

#include <kinevo/python/item_cast.h>

#include "python/batch/engine_error_trap.h"

namespace py = pybind11;

namespace kinevo::python {
namespace {

// Negative numbers do not count from the end as in Python: with 4 simulations, 0 to 3 pass, while
// -1 and 4 raise IndexError.
void CheckSim(Batch& batch, int sim) {
  const int nsim = kvb_nsim(batch.handle());
  if (sim < 0 || sim >= nsim) {
    throw py::index_error(OutOfRangeMessage("sim", sim, nsim));
  }
}

}  // namespace

int RaisePendingOr(int result) {
  if (PyErr_Occurred()) {
    throw py::error_already_set();
  }
  return result;
}

int Step(Batch& batch, const OptionalIds& ids, int nstep, int stage) {
  batch.CheckHooks();
  const IdList list = ToIdList(ids);
  return RaisePendingOr(
      TrapEngineErrorsUnlocked(&kvb_step, batch.handle(), list.ids, list.n, nstep, stage));
}

int Forward(Batch& batch, const OptionalIds& ids, int stage) {
  batch.CheckHooks();
  const IdList list = ToIdList(ids);
  return RaisePendingOr(
      TrapEngineErrorsUnlocked(&kvb_forward, batch.handle(), list.ids, list.n, stage));
}

int Reset(Batch& batch, const OptionalIds& ids, const OptionalIds& keyframe, int stage) {
  if (keyframe) {
    // The engine receives the keys as a bare pointer without a length, so the size is settled
    // here: three ids need shape (3,), and None needs one key for each simulation.
    CheckShape(*keyframe, {SelectionSize(ids, kvb_nsim(batch.handle()))}, "keyframe");
  }
  batch.CheckHooks();
  const IdList list = ToIdList(ids);
  const int* keys = keyframe ? keyframe->data() : nullptr;
  return RaisePendingOr(
      TrapEngineErrorsUnlocked(&kvb_reset, batch.handle(), list.ids, list.n, keys, stage));
}

int SetConst(Batch& batch, const OptionalIds& ids) {
  batch.CheckHooks();
  const IdList list = ToIdList(ids);
  return RaisePendingOr(TrapEngineErrorsUnlocked(&kvb_setConst, batch.handle(), list.ids, list.n));
}

void GetModel(Batch& batch, int sim, KvModelWrapper* model) {
  kvModel* destination = Required(model, "a model").get();
  CheckSim(batch, sim);
  TrapEngineErrorsUnlocked(&kvb_getModel, batch.handle(), sim, destination);
}

void GetData(Batch& batch, int sim, KvDataWrapper* data) {
  kvData* destination = Required(data, "a data object").get();
  CheckSim(batch, sim);
  TrapEngineErrorsUnlocked(&kvb_getData, batch.handle(), sim, destination);
}

void SetModels(Batch& batch, py::object models) {
  const int nsim = kvb_nsim(batch.handle());
  std::vector<const kvModel*> pointers;
  if (py::isinstance<KvModelWrapper>(models)) {
    // One model stands for all simulations: its pointer is repeated nsim times, giving the engine
    // the same array form as a sequence does.
    pointers.assign(static_cast<std::size_t>(nsim), models.cast<KvModelWrapper&>().get());
  } else if (!models.is_none()) {
    // A list is borrowed as it is; anything else iterable is gathered into a new list, which this
    // handle then owns. For a non-iterable, PySequence_List returns null with a Python error set,
    // raised just below.
    py::list list = PyList_Check(models.ptr())
                        ? py::reinterpret_borrow<py::list>(models)
                        : py::reinterpret_steal<py::list>(PySequence_List(models.ptr()));
    if (!list) {
      throw py::error_already_set();
    }
    const py::ssize_t length = static_cast<py::ssize_t>(list.size());
    if (length != nsim) {
      throw py::value_error("set_models needs a model per simulation, got " +
                            std::to_string(length) + " for " + std::to_string(nsim));
    }
    pointers.reserve(static_cast<std::size_t>(nsim));
    size_t index = 0;
    for (py::handle item : list) {
      pointers.push_back(CastItem<KvModelWrapper>(item, index++, "models").get());
    }
  }
  // None leaves the vector empty and is passed on as a null pointer.
  TrapEngineErrorsUnlocked(&kvb_setModels, batch.handle(),
                           pointers.empty() ? nullptr : pointers.data());
}

}  // namespace kinevo::python
