/* Engine calls that the renderer's model scene uses (src/render_support.cpp): the box
   cross-section of flex rods and the sleep cycles of kinematic trees.

   A rod flex (dimension 1) has a box cross-section when both values of its flex_rodsize are
   positive: they are the half-sizes of the box across the rod. Otherwise its rods are round,
   of the flex's radius.

   tree_asleep links the trees of one sleeping island into a cycle: tree_asleep[t] is the next
   tree of t's cycle while t sleeps, and negative while it is awake. */
#ifndef KINEVO_KV_RENDER_SUPPORT_H_
#define KINEVO_KV_RENDER_SUPPORT_H_

#include <kinevo/kv_data.h>
#include <kinevo/kv_model.h>

KV_EXTERN_C_BEGIN

/* 1 when the rods of flex `flex` have a box cross-section, with its two half-sizes in `size`;
   else 0 and size (0, 0). A flex out of range or of another dimension gives 0. */
KV_API int kv_rodBoxSize(const kvModel* m, int flex, kvtNum size[2]);
/* As kv_rodBoxSize, and for a box flex also the orientation of each of its elements (9 doubles
   per element, row-major) in `rot`: local z runs from the element's first vertex to its second.
   An element whose vertices lie outside the flex gets the identity. */
KV_API int kv_rodBoxEdge(const kvModel* m, const kvData* d, int flex, kvtNum* rot, kvtNum size[2]);
/* The lowest tree index on the sleep cycle through `tree`; `tree` itself when it is awake, and
   -1 when it is not a tree index. */
KV_API int kv_sleepCycle(const int* tree_asleep, int ntree, int tree);

KV_EXTERN_C_END

#endif
