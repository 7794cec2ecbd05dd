// Checked access to one flex of a model: every address and vertex id the flex mesh builders
// read is checked against the model's arrays first, so a malformed model is reported instead of
// being read outside its arrays.
#pragma once

#include <kinevo/kinevo.h>

namespace kinevo {

struct FlexModelView {
  const kvModel* m = nullptr;
  int flex = -1;
  int dim = 0;
  int vertadr = 0, vertnum = 0;
  int elemadr = 0, elemnum = 0, elemdataadr = 0;
  int shelladr = 0, shellnum = 0;
  int texcoordadr = -1;

  // Vertex ids per element and per shell fragment; 0 for a dimension without a layout.
  int ElementSize() const { return dim >= 1 && dim <= 3 ? dim + 1 : 0; }
  int FragmentSize() const { return dim >= 2 && dim <= 3 ? dim : 0; }
  const int* Element(int e) const { return m->flex_elem + elemdataadr + e * ElementSize(); }
  const int* ElementTexcoords(int e) const {
    return m->flex_elemtexcoord + elemdataadr + e * ElementSize();
  }
  int Material(int e) const { return m->flex_elemmatid[elemadr + e]; }
  const int* Fragment(int s) const { return m->flex_shell + shelladr + s * FragmentSize(); }
  const float* Texcoord(int i) const { return m->flex_texcoord + 2 * (texcoordadr + i); }
};

// Fills `view` for flex `flex`; false after reporting "Invalid flex %d: ..." with what is wrong.
bool ReadFlexModel(const kvModel* m, int flex, FlexModelView* view);

}  // namespace kinevo
