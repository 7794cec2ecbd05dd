/*
 * Answers Jacobian and ray queries for selected simulations of a batch. Each entry point checks
 * shapes, ids and writability first, while Python errors can still be raised, then packs raw
 * pointers into a task on its own stack. Apply passes kernel and task to the engine with the
 * interpreter lock released. The kernel finds its simulation's row through the row map and reads
 * and writes only that slice of the arrays, so it touches no Python object.
 */
#include "python/batch/jac_ray.h"

#include <cstdint>
#include <vector>

#include "python/batch/batch_stepping.h"
#include "python/batch/engine_error_trap.h"

namespace py = pybind11;

namespace kinevo::python {
namespace {

struct JacobianTask {
  const int* row_map;  // null: a simulation's row is its index
  const double* point;
  // Null when the caller did not ask for this Jacobian; the kernel then passes null on instead of
  // an offset pointer.
  double* jacp;
  double* jacr;
  const int* body;
  int nv;  // degrees of freedom of the batch's model: the row width of jacp and jacr
};

struct RayTask {
  const int* row_map;
  const double* pnt;
  const double* vec;
  int nray;
  // One array shared by all rays, or null; bodyexclude below has one entry per ray.
  const std::uint8_t* geomgroup;
  std::uint8_t flg_static;
  const int* bodyexclude;
  double* dist;
  int* geomid;
  double* normal;
};

// A negative result means the simulation was not selected, and a kernel must return before using
// it as an index.
int RowOf(const int* row_map, int sim) {
  return row_map != nullptr ? row_map[sim] : sim;
}

void JacobianKernel(const kvModel* m, kvData* d, int sim, void* task_address) {
  const auto* task = static_cast<const JacobianTask*>(task_address);
  const int row = RowOf(task->row_map, sim);
  // A simulation that is not selected, or whose model does not fit the rows the caller sized
  // from the batch's model, writes nothing.
  if (row < 0 || m->nv != task->nv) {
    return;
  }
  kv_kinematics(m, d);
  kv_comPos(m, d);
  // Each row holds 3 x nv values, so row 2 with nv 7 starts at 2 * 3 * 7 = 42. The product is
  // taken in 64 bits because a large batch could overflow int.
  const std::int64_t offset = static_cast<std::int64_t>(row) * 3 * task->nv;
  kv_jac(m, d, task->jacp != nullptr ? task->jacp + offset : nullptr,
         task->jacr != nullptr ? task->jacr + offset : nullptr, task->point + 3 * std::int64_t{row},
         task->body[row]);
}

// Unlike JacobianKernel, this compares no model sizes: row widths come from nray, which the
// caller's arrays set, not from the model.
void RayKernel(const kvModel* m, kvData* d, int sim, void* task_address) {
  const auto* task = static_cast<const RayTask*>(task_address);
  const int row = RowOf(task->row_map, sim);
  if (row < 0) {
    return;
  }
  kv_kinematics(m, d);
  if (m->nflex != 0) {
    kv_flex(m, d);
  }
  for (int j = 0; j < task->nray; ++j) {
    // Rays are stored row by row: row 2, ray 3 of 5 gives k = 13, so its distance is dist[13] and
    // its origin starts at pnt[39].
    const std::int64_t k = static_cast<std::int64_t>(row) * task->nray + j;
    task->dist[k] = kv_ray(m, d, task->pnt + 3 * k, task->vec + 3 * k, task->geomgroup,
                           task->flg_static, task->bodyexclude[k], task->geomid + k,
                           task->normal != nullptr ? task->normal + 3 * k : nullptr);
  }
}

// One entry per simulation of the batch: the row of its last occurrence in `ids`, else -1.
std::vector<int> BuildRowMap(const Int32Array& ids, int nsim) {
  std::vector<int> rows(static_cast<std::size_t>(nsim), -1);
  const int* id = ids.data();
  for (py::ssize_t i = 0; i < ids.size(); ++i) {
    // Checked before the id is used as an index into rows, which has exactly nsim entries.
    if (id[i] < 0 || id[i] >= nsim) {
      throw py::value_error(OutOfRangeMessage("simulation ids", id[i], nsim));
    }
    // With nsim 4, ids {3, 0, 3} give {1, -1, -1, 2}. Two simulations never share a row, so their
    // kernels write separate slices.
    rows[static_cast<std::size_t>(id[i])] = static_cast<int>(i);
  }
  return rows;
}

// The task and everything it points to must stay alive until this returns, since the engine reads
// them through a bare address.
int Apply(Batch& batch, const OptionalIds& ids, kvbKernel kernel, void* task) {
  batch.CheckHooks();
  const IdList list = ToIdList(ids);
  return RaisePendingOr(
      TrapEngineErrorsUnlocked(&kvb_apply, batch.handle(), list.ids, list.n, kernel, task, 0));
}

}  // namespace

int Jacobians(Batch& batch, const OptionalIds& ids, const Int32Array& body,
              const Float64Array& point, const std::optional<Float64Array>& jacp,
              const std::optional<Float64Array>& jacr) {
  const kvModel* model = kvb_model(batch.handle());
  const int nsim = kvb_nsim(batch.handle());
  const std::int64_t n = SelectionSize(ids, nsim);

  CheckShape(body, {n}, "body");
  const int* body_ids = body.data();
  // Body ids are checked here because the kernel passes them to kv_jac as they are and has no way
  // to raise a Python error.
  for (std::int64_t i = 0; i < n; ++i) {
    if (body_ids[i] < 0 || body_ids[i] >= model->nbody) {
      throw py::value_error(OutOfRangeMessage("body", body_ids[i], model->nbody));
    }
  }
  CheckShape(point, {n, 3}, "point");
  if (jacp) CheckShape(*jacp, {n, 3, model->nv}, "jacp");
  if (jacr) CheckShape(*jacr, {n, 3, model->nv}, "jacr");
  // Declared at function scope because the task keeps a pointer into it for the whole engine call.
  std::vector<int> row_map;
  if (ids) row_map = BuildRowMap(*ids, nsim);
  // Must precede the const_casts below, which drop the constness that data() gives.
  if (jacp) CheckWriteable(*jacp);
  if (jacr) CheckWriteable(*jacr);

  JacobianTask task = {
      ids ? row_map.data() : nullptr,
      point.data(),
      jacp ? const_cast<double*>(jacp->data()) : nullptr,
      jacr ? const_cast<double*>(jacr->data()) : nullptr,
      body_ids,
      model->nv,
  };
  return Apply(batch, ids, &JacobianKernel, &task);
}

int Rays(Batch& batch, const OptionalIds& ids, const Float64Array& pnt, const Float64Array& vec,
         const std::optional<UInt8Array>& geomgroup, bool flg_static, const Int32Array& bodyexclude,
         const Float64Array& dist, const Int32Array& geomid,
         const std::optional<Float64Array>& normal) {
  const int nsim = kvb_nsim(batch.handle());
  const std::int64_t n = SelectionSize(ids, nsim);
  // The number of axes is checked first because the ray count is read from axis 1; the other
  // arrays must then match that count.
  if (pnt.ndim() != 3) {
    throw py::value_error("pnt must have shape (n, nray, 3), got " + ShapeToString(pnt));
  }
  const std::int64_t nray = pnt.shape(1);
  CheckShape(pnt, {n, nray, 3}, "pnt");
  CheckShape(vec, {n, nray, 3}, "vec");
  CheckShape(dist, {n, nray}, "dist");
  CheckShape(geomid, {n, nray}, "geomid");
  CheckShape(bodyexclude, {n, nray}, "bodyexclude");
  if (normal) CheckShape(*normal, {n, nray, 3}, "normal");
  if (geomgroup) CheckShape(*geomgroup, {6}, "geomgroup");
  std::vector<int> row_map;
  if (ids) row_map = BuildRowMap(*ids, nsim);
  CheckWriteable(dist);
  CheckWriteable(geomid);
  if (normal) CheckWriteable(*normal);

  RayTask task = {
      ids ? row_map.data() : nullptr,
      pnt.data(),
      vec.data(),
      static_cast<int>(nray),
      geomgroup ? geomgroup->data() : nullptr,
      static_cast<std::uint8_t>(flg_static ? 1 : 0),
      bodyexclude.data(),
      const_cast<double*>(dist.data()),
      const_cast<int*>(geomid.data()),
      normal ? const_cast<double*>(normal->data()) : nullptr,
  };
  return Apply(batch, ids, &RayKernel, &task);
}

}  // namespace kinevo::python
