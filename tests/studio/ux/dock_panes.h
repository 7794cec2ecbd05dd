// Each docked window's pane rectangle in a dock layout, for the docking tests.
#pragma once

#include <map>
#include <string>

#include "studio/ux/dock_geometry.h"

namespace kinevo::testing {

inline std::map<std::string, studio::DockRect> Panes(const studio::DockLayout& layout) {
  std::map<std::string, studio::DockRect> panes;
  for (int i = 0; i < layout.node_count(); ++i) {
    for (const std::string& w : layout.node(i).windows) panes[w] = layout.node(i).rect;
  }
  return panes;
}

}  // namespace kinevo::testing
