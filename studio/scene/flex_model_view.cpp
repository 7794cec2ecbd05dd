/*
 * Copies a flex's addresses and counts into a local view, then checks its ranges and ids against
 * the model's array sizes in one chain that stops at the first fault. The caller's view is written
 * only after the whole chain passes, so a failed call leaves it untouched.
 */
#include "studio/scene/flex_model_view.h"

#include <cstdint>

#include "studio/scene/slice_bounds.h"

namespace kinevo {

bool ReadFlexModel(const kvModel* m, int flex, FlexModelView* view) {
  if (!m || flex < 0 || flex >= m->nflex) {
    kvu_error("Invalid flex index %d", flex);
    return false;
  }
  FlexModelView v;
  v.m = m;
  v.flex = flex;
  v.dim = m->flex_dim[flex];
  v.vertadr = m->flex_vertadr[flex];
  v.vertnum = m->flex_vertnum[flex];
  v.elemadr = m->flex_elemadr[flex];
  v.elemnum = m->flex_elemnum[flex];
  v.elemdataadr = m->flex_elemdataadr[flex];
  v.shelladr = m->flex_shelladr[flex];
  v.shellnum = m->flex_shellnum[flex];
  v.texcoordadr = m->flex_texcoordadr[flex];

  // The order matters: each IdsFit reads ids through a range that the SliceFits before it has
  // accepted. Dimensions without an element or fragment layout skip those checks, so a dimension
  // of 0 or 4 can pass and callers must test it themselves.
  const char* fault = nullptr;
  if (!SliceFits(v.vertadr, v.vertnum, 1, m->nflexvert)) {
    fault = "vertices outside the model's flex vertices";
  } else if (!SliceFits(v.elemadr, v.elemnum, 1, m->nflexelem)) {
    fault = "elements outside the model's flex elements";
  } else if (v.ElementSize() > 0 &&
             !SliceFits(v.elemdataadr, v.elemnum, v.ElementSize(), m->nflexelemdata)) {
    fault = "element data outside the model's flex element data";
  } else if (v.ElementSize() > 0 && !IdsFit(m->flex_elem + v.elemdataadr,
                                            int64_t(v.elemnum) * v.ElementSize(), v.vertnum)) {
    fault = "element vertex id outside the flex's vertices";
  } else if (v.FragmentSize() > 0 &&
             !SliceFits(v.shelladr, v.shellnum, v.FragmentSize(), m->nflexshelldata)) {
    fault = "shell fragments outside the model's shell data";
  } else if (v.FragmentSize() > 0 && !IdsFit(m->flex_shell + v.shelladr,
                                             int64_t(v.shellnum) * v.FragmentSize(), v.vertnum)) {
    fault = "shell vertex id outside the flex's vertices";
  } else if (v.texcoordadr >= 0) {
    // Element coordinate ids may exceed the vertex count, as they are bounded by what is left of
    // the model's array: with 100 coordinates, address 60 and 25 vertices, 40 are available and id
    // 39 passes.
    const int64_t available = int64_t(m->nflextexcoord) - v.texcoordadr;
    if (available < v.vertnum) {
      fault = "texture coordinates outside the model's flex texture coordinates";
    } else if (v.ElementSize() > 0 &&
               !IdsFit(m->flex_elemtexcoord + v.elemdataadr, int64_t(v.elemnum) * v.ElementSize(),
                       static_cast<int>(available))) {
      fault = "element texture-coordinate id outside the flex's texture coordinates";
    }
  }
  if (fault) {
    kvu_error("Invalid flex %d: %s.", flex, fault);
    return false;
  }
  *view = v;
  return true;
}

}  // namespace kinevo
