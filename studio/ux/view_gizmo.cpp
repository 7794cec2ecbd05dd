/*
 * Draws a small axis gizmo in the top right corner of the workspace and turns mouse input on it
 * into camera angles. Each frame reads the camera's axes, projects the six axis ends into a
 * depth-sorted array, hit-tests that array and then paints it. A drag orbits the camera directly
 * and cancels a running transition. A click only stores start and target angles in the
 * ViewTransition, which later frames play out, so the panel must keep running for the move to
 * finish.
 */
#include "studio/ux/view_gizmo.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace kinevo::studio {
namespace {

constexpr double kRadToDeg = 180.0 / kvPI;
constexpr float kAxisLength = 40.0f;
constexpr float kBubbleRadius = 9.0f;
constexpr float kMargin = 8.0f;
constexpr float kOrbitDegreesPerPixel = 0.4f;
constexpr double kTransitionRate = 4.0;  // 1 / 0.25 s
// Compared with the dot product of two unit vectors, so directions within about 0.8 degrees count
// as the same.
constexpr double kSameDirection = 0.9999;
constexpr float kBackdropAlpha = 0.12f;
constexpr float kMinRadius = 0.5f;
constexpr int kBackdropSegments = 48;
constexpr int kBubbleSegments = 24;
constexpr const char* kAxisNames[3] = {"X", "Y", "Z"};
constexpr const char* kNegativeNames[3] = {"-X", "-Y", "-Z"};
const ImU32 kAxisColours[3] = {IM_COL32(245, 63, 82, 255), IM_COL32(139, 220, 0, 255),
                               IM_COL32(44, 143, 255, 255)};
const ImU32 kPositiveLabel = IM_COL32(20, 20, 20, 255);
constexpr int kNegativeAlpha = 80;
#ifdef IMGUI_HAS_DOCK
constexpr ImGuiWindowFlags kNoDocking = ImGuiWindowFlags_NoDocking;
#else
constexpr ImGuiWindowFlags kNoDocking = 0;  // a Dear ImGui without docking never docks it
#endif

void SwitchToFreeCamera(const kvModel* m, kvvCamera* camera, int32_t* camera_index) {
  // A camera that is not fixed keeps its type and angles, and the caller goes on from those.
  if (camera->type != kvCAMERA_FIXED) return;
  camera->type = kvCAMERA_FREE;
  camera->fixedcamid = -1;
  *camera_index = kTumbleCameraIndex;
  kvv_defaultFreeCamera(m, camera);
}

void Circle(ImDrawList* list, ImVec2 c, float radius, ImU32 colour, bool filled, float thickness) {
  // The ring passes its radius less half a pixel, which a very small scale can bring below zero.
  if (radius < kMinRadius) return;
  if (filled) {
    list->AddCircleFilled(c, radius, colour, kBubbleSegments);
  } else {
    list->AddCircle(c, radius, colour, kBubbleSegments, thickness);
  }
}

void CentredText(ImDrawList* list, ImVec2 c, ImU32 colour, const char* text) {
  ImVec2 size = ImGui::CalcTextSize(text);
  list->AddText(ImVec2(c.x - size.x / 2, c.y - size.y / 2), colour, text);
}

}  // namespace

std::array<GizmoBubble, 6> GizmoBubbles(const double forward[3], const double up[3],
                                        const double right[3], float cx, float cy, float length) {
  std::array<GizmoBubble, 6> bubbles;
  int k = 0;
  for (int axis = 0; axis < 3; axis++) {
    for (int sign : {1, -1}) {
      GizmoBubble& b = bubbles[k++];
      b.axis = axis;
      b.sign = sign;
      b.x = cx + static_cast<float>(sign * length * right[axis]);
      // Screen y grows downwards, so the up component is negated.
      b.y = cy + static_cast<float>(sign * length * -up[axis]);
      b.depth = sign * forward[axis];
    }
  }
  // Farthest first: painting runs forwards through the array and hit-testing backwards. Looking
  // along +X, the +X end has depth 1 and comes first, while -X has depth -1 and comes last. The
  // stable sort keeps ends of equal depth in build order.
  std::stable_sort(bubbles.begin(), bubbles.end(),
                   [](const GizmoBubble& a, const GizmoBubble& b) { return a.depth > b.depth; });
  return bubbles;
}

ViewAngles GizmoClickTarget(const double forward[3], int axis, int sign) {
  double d[3] = {0, 0, 0};
  // The camera looks from the clicked end towards the centre. Clicking +X gives the direction (-1,
  // 0, 0), hence azimuth 180 and elevation 0.
  d[axis] = -sign;
  // Clicking the end the camera already looks from flips to the opposite view, as there would be
  // nothing to move.
  if (kvu_dot3(forward, d) > kSameDirection) d[axis] = sign;
  ViewAngles target;
  target.elevation = std::asin(std::clamp(d[2], -1.0, 1.0)) * kRadToDeg;
  // Looking straight up or down leaves no horizontal direction for atan2, so the azimuth is fixed
  // by choice: -90 looking up, 90 looking down.
  if (d[2] > 0.5) {
    target.azimuth = -90;
  } else if (d[2] < -0.5) {
    target.azimuth = 90;
  } else {
    target.azimuth = std::atan2(d[1], d[0]) * kRadToDeg;
  }
  return target;
}

bool AdvanceViewTransition(ViewTransition& t, double now, double* azimuth, double* elevation) {
  if (t.start_time < 0) return false;
  double u = std::clamp((now - t.start_time) * kTransitionRate, 0.0, 1.0);
  // Smoothstep eases both ends of the move: u = 0.25 gives k of about 0.16, and u = 0.5 gives 0.5.
  // The remainder turns the azimuth the short way round, so 170 to -170 moves +20 degrees and ends
  // at 190.
  double k = u * u * (3 - 2 * u);
  *azimuth = t.start_azimuth + std::remainder(t.target_azimuth - t.start_azimuth, 360.0) * k;
  *elevation = t.start_elevation + (t.target_elevation - t.start_elevation) * k;
  // The final step has already written the full target, so this call still returns true and the
  // next one returns false.
  if (u >= 1) t.start_time = -1;
  return true;
}

bool view_gizmo_gui(const kvModel* m, const kvData* d, kvvCamera* camera, int32_t* camera_index,
                    ViewTransition* transition, const WorkspaceRect* rect) {
  if (!m || !d) return false;
  if (camera->type == kvCAMERA_FIXED && (camera->fixedcamid < 0 || camera->fixedcamid >= m->ncam)) {
    return false;  // not a camera of this model: its frame cannot be read
  }
  float s = ImGui::GetStyle().FontScaleDpi;
  // Half the window's side: at scale 1 it is 40 + 9 = 49, so a bubble at full axis length just
  // touches the edge.
  float length = kAxisLength * s, radius = kBubbleRadius * s, e = length + radius;
  ImGui::SetNextWindowPos(ImVec2(rect->x + rect->w - kMargin * s, rect->y + kMargin * s),
                          ImGuiCond_Always, ImVec2(1, 0));
  ImGui::SetNextWindowSize(ImVec2(2 * e, 2 * e), ImGuiCond_Always);
  // Without padding the cursor starts at the window's corner, which makes cursor + e the exact
  // centre.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
      ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus | kNoDocking;
  bool visible = ImGui::Begin("##ViewGizmo", nullptr, flags);
  bool changed = false;
  if (visible && !ImGui::GetCurrentWindow()->SkipItems) {
    ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImVec2 c(cursor.x + e, cursor.y + e);
    ImGui::InvisibleButton("##Gizmo", ImVec2(2 * e, 2 * e));
    bool hovered = ImGui::IsItemHovered();
    bool active = ImGui::IsItemActive();
    bool released = ImGui::IsItemDeactivated();

    double forward[3], up[3], right[3];
    // Read before the input below is applied, so the bubbles show a drag or transition step one
    // frame later.
    kvv_cameraFrame(nullptr, forward, up, right, d, camera);
    std::array<GizmoBubble, 6> bubbles = GizmoBubbles(forward, up, right, c.x, c.y, length);

    const ImGuiIO& io = ImGui::GetIO();
    int hovered_bubble = -1;
    if (hovered || active) {
      // Runs from the nearest bubble to the farthest, so the one painted on top wins where two
      // overlap.
      for (int i = 5; i >= 0; i--) {
        float dx = io.MousePos.x - bubbles[i].x, dy = io.MousePos.y - bubbles[i].y;
        if (dx * dx + dy * dy <= radius * radius) {
          hovered_bubble = i;
          break;
        }
      }
    }

    // Kept until the next press, so a release also knows whether the press became a drag.
    float threshold = io.MouseDragThreshold;
    // The stored distance is squared, so the threshold is squared too.
    bool dragged = io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] >= threshold * threshold;
    // The release frame still orbits: the input queue hands it the moves made before the button
    // came up, and the item is no longer active by then.
    if ((active || released) && dragged && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
      SwitchToFreeCamera(m, camera, camera_index);
      // Moving 10 pixels right takes 4 degrees off the azimuth, which is not wrapped here;
      // elevation stops at the poles.
      camera->azimuth -= kOrbitDegreesPerPixel * io.MouseDelta.x;
      camera->elevation =
          std::clamp(camera->elevation - kOrbitDegreesPerPixel * io.MouseDelta.y, -90.0, 90.0);
      // Otherwise the advance below would overwrite the dragged angles.
      transition->start_time = -1;
      changed = true;
    }
    if (released && !dragged && hovered_bubble >= 0) {
      const GizmoBubble& b = bubbles[hovered_bubble];
      ViewAngles target = GizmoClickTarget(forward, b.axis, b.sign);
      // Must come before the start angles are copied, since the switch may reset the camera.
      SwitchToFreeCamera(m, camera, camera_index);
      transition->start_time = ImGui::GetTime();
      transition->start_azimuth = camera->azimuth;
      transition->start_elevation = camera->elevation;
      transition->target_azimuth = target.azimuth;
      transition->target_elevation = target.elevation;
    }
    // Also runs on the frame of the click, where no time has passed and the start angles are
    // written back.
    if (AdvanceViewTransition(*transition, ImGui::GetTime(), &camera->azimuth,
                              &camera->elevation)) {
      changed = true;
    }

    ImDrawList* list = ImGui::GetWindowDrawList();
    if (hovered || active) {
      ImVec4 text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
      text.w *= kBackdropAlpha * ImGui::GetStyle().Alpha;
      if (text.w > 0) list->AddCircleFilled(c, e, ImGui::GetColorU32(text), kBackdropSegments);
    }
    for (int i = 0; i < 6; i++) {
      const GizmoBubble& b = bubbles[i];
      ImVec2 p(b.x, b.y);
      ImU32 colour = kAxisColours[b.axis];
      if (b.sign > 0) {
        list->AddLine(ImVec2(c.x + 0.5f, c.y + 0.5f), ImVec2(p.x + 0.5f, p.y + 0.5f), colour,
                      2 * s);
        Circle(list, p, radius, colour, true, 0);
        CentredText(list, p, kPositiveLabel, kAxisNames[b.axis]);
      } else {
        // Swaps only the alpha bits, keeping the axis colour for a faint fill under an opaque
        // ring.
        ImU32 faint =
            (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(kNegativeAlpha) << IM_COL32_A_SHIFT);
        Circle(list, p, radius, faint, true, 0);
        Circle(list, p, radius - 0.5f, colour, false, 1.5f * s);
        if (i == hovered_bubble) {
          CentredText(list, p, ImGui::GetColorU32(ImGuiCol_Text), kNegativeNames[b.axis]);
        }
      }
      if (i == hovered_bubble) {
        Circle(list, p, radius + s - 0.5f, IM_COL32_WHITE, false, 1.5f * s);
      }
    }
    if (hovered_bubble >= 0) {
      const GizmoBubble& b = bubbles[hovered_bubble];
      ImGui::SetTooltip("View from %s%s", b.sign > 0 ? "+" : "-", kAxisNames[b.axis]);
    }
  }
  // End and the three pops run even when the window is not visible, to balance Begin and the
  // pushes.
  ImGui::End();
  ImGui::PopStyleVar(3);
  return changed;
}

}  // namespace kinevo::studio
