// Plots of the plotting layer: begin, setup, series and end, drawn on the window's draw list.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/plot/plot.h"
#include "platform/plot/plot_internal.h"

namespace {

// Plots are described first and drawn last. BeginPlot reserves the frame and makes the plot the
// context's open one, setup calls record what the axes should be until SetupFinish locks them, and
// series copy their points while widening the axes' data extents. EndPlot then fits the axes, lays
// out the data area, takes the legend's mouse input and draws, since no point has a pixel until
// the last series has been counted. The setup is rebuilt each frame, while the legend items stay
// with the plot and carry colour and visibility over to the next one.
constexpr float kFramePadding = 10;  // pixels between the frame and what it holds
constexpr float kLabelGap = 4;       // pixels between tick labels and the data area
constexpr float kLegendPadding = 5;
constexpr float kHighlightWeight = 2;       // line weight factor of a series whose entry is hovered
constexpr float kHiddenEntryAlpha = 0.25f;  // the legend entry of a hidden series
// Pixel coordinates are kept within this distance of the data area, so that far-away points
// never reach the draw list as huge or overflowing floats.
constexpr float kPixelGuard = 1e5f;

ImPlotContext* Ctx() {
  return ImPlot::GetCurrentContext();
}

// The open plot, or null.
ImPlotPlot* Open() {
  // Null stands both for no context and for no open plot, so the public calls need a single check
  // to ignore a call made outside BeginPlot and EndPlot.
  ImPlotContext* ctx = Ctx();
  return ctx ? ctx->CurrentPlot : nullptr;
}

// Setup calls index the plot's axes with the caller's integer, so this test has to come before the
// lookup.
bool ValidAxis(ImAxis axis) {
  return axis >= 0 && axis < ImAxis_COUNT;
}

// A style colour with a positive alpha is used as it is; alpha_scale applies to the fallback
// alone. The grid, for example, is the text colour at a quarter of its alpha unless the style sets
// a grid colour.
ImU32 StyleColor(ImPlotCol idx, ImGuiCol fallback, float alpha_scale = 1) {
  ImVec4 col = ImPlot::GetStyle().Colors[idx];
  if (col.w <= 0) {
    col = ImGui::GetStyleColorVec4(fallback);
    col.w *= alpha_scale;
  }
  return ImGui::ColorConvertFloat4ToU32(col);
}

// Makes [min, max] a drawable range: ordered, not empty, positive on a log axis.
void Sanitize(ImPlotAxis& axis) {
  if (!std::isfinite(axis.Min) || !std::isfinite(axis.Max)) {
    axis.Min = axis.IsLog() ? 0.1 : 0;
    axis.Max = 1;
  }
  // The swap comes before the log checks because they rely on Max being the larger end: if Max is
  // not positive, no part of the range is.
  if (axis.Min > axis.Max) std::swap(axis.Min, axis.Max);
  if (axis.IsLog()) {
    if (axis.Max <= 0) axis.Max = 1;
    // On a log axis -5 to 100 becomes 0.1 to 100, while -5 to -1 first gets Max = 1 and ends as
    // 0.001 to 1.
    if (axis.Min <= 0) axis.Min = axis.Max / 1000;
    // A single value is opened by a factor of ten each way on a log axis, so 10 becomes 1 to 100,
    // and by 0.5 each way on a linear one, so 3 becomes 2.5 to 3.5. ToPixel divides by the range's
    // extent.
    if (axis.Min == axis.Max) {
      axis.Min /= 10;
      axis.Max *= 10;
    }
  } else if (axis.Min == axis.Max) {
    axis.Min -= 0.5;
    axis.Max += 0.5;
  }
}

// Fits the axis to this frame's data, `padding` of the data's extent added in total, half on each
// side (in the axis' transformed space).
void Fit(ImPlotAxis& axis, float padding) {
  // Without a usable data point this frame the axis keeps the range it has, for instance when
  // every series is hidden.
  if (!(axis.Flags & ImPlotAxisFlags_AutoFit) || axis.IsLocked() || !axis.FitValid) return;
  double lo = ImPlot::TransformForward(axis, axis.FitMin);
  double hi = ImPlot::TransformForward(axis, axis.FitMax);
  if (lo == hi) {
    lo -= 0.5;
    hi += 0.5;
  } else {
    // With data from 0 to 10 on a linear axis and a padding of 0.1, half is 0.5 and the range
    // becomes -0.5 to 10.5.
    const double half = (hi - lo) * 0.5 * padding;
    lo -= half;
    hi += half;
  }
  axis.Min = ImPlot::TransformInverse(axis, lo);
  axis.Max = ImPlot::TransformInverse(axis, hi);
  Sanitize(axis);
}

void Extend(ImPlotAxis& axis, double value) {
  // Values a log axis cannot show must not stretch its range. AddSeries finishes the setup before
  // it adds points, so the scale read here is final.
  if (!std::isfinite(value) || (axis.IsLog() && value <= 0)) return;
  if (!axis.FitValid) {
    axis.FitMin = axis.FitMax = value;
    axis.FitValid = true;
  } else {
    axis.FitMin = std::min(axis.FitMin, value);
    axis.FitMax = std::max(axis.FitMax, value);
  }
}

// The ticks of the axis within its range: the given ones, and the default ones when there are
// none given or they are kept.
std::vector<ImPlotTick> MakeTicks(const ImPlotAxis& axis, int max_ticks) {
  std::vector<ImPlotTick> ticks;
  const double lo = ImPlot::TransformForward(axis, axis.Min);
  const double hi = ImPlot::TransformForward(axis, axis.Max);
  // Rounding can put a tick just past the end of the range: 3 * 0.1 is slightly more than 0.3. On
  // an axis from 0 to 0.3 the tolerance of 3e-10 keeps that tick.
  const double tolerance = (hi - lo) * 1e-9;
  auto inside = [&](double value) {
    const double t = ImPlot::TransformForward(axis, value);
    return std::isfinite(value) && (!axis.IsLog() || value > 0) && t >= lo - tolerance &&
           t <= hi + tolerance;
  };
  const char* format = axis.Format.c_str();
  if (axis.HasTicks) {
    for (size_t i = 0; i < axis.TickValues.size(); ++i) {
      const double value = axis.TickValues[i];
      if (!inside(value)) continue;
      // Labels match values by position; a value beyond the end of the labels, or given without
      // any, shows its number in the axis format.
      ticks.push_back({value, i < axis.TickLabels.size() ? axis.TickLabels[i]
                                                         : ImPlot::FormatTick(format, value)});
    }
  }
  // An axis given an empty tick list without keep_default ends up with no ticks at all.
  if (!axis.HasTicks || axis.KeepDefaultTicks) {
    for (ImPlotTick& tick :
         ImPlot::DefaultTicks(axis.Min, axis.Max, axis.IsLog(), max_ticks, format)) {
      if (inside(tick.Value)) ticks.push_back(std::move(tick));
    }
  }
  return ticks;
}

// The pixel of `value` along an axis drawn from p0 (at Min) to p1 (at Max).
float ToPixel(const ImPlotAxis& axis, double value, float p0, float p1) {
  const double lo = ImPlot::TransformForward(axis, axis.Min);
  const double hi = ImPlot::TransformForward(axis, axis.Max);
  // t is 0 at Min and 1 at Max. For a range of 0 to 10, the value 2.5 lands on pixel 150 between
  // p0 = 100 and p1 = 300; a y axis passes its bottom edge as p0, so there p0 = 300 and p1 = 100
  // give 250.
  const double t = (ImPlot::TransformForward(axis, value) - lo) / (hi - lo);
  const double px = p0 + t * (p1 - p0);
  // p0 is the larger end on a y axis, so the bounds are ordered here; std::clamp needs its low
  // bound first.
  const double guard_lo = std::min(p0, p1) - kPixelGuard, guard_hi = std::max(p0, p1) + kPixelGuard;
  // NaN is handed on so that DrawSeries can leave the point out, whereas an infinite pixel is
  // clamped to the guard distance.
  if (std::isnan(px)) return NAN;
  return static_cast<float>(std::clamp(px, guard_lo, guard_hi));
}

// Finds the item by hashing the whole label with the plot's ID as seed, so "a##1" and "a##2" are
// two entries with the same text, and equal labels in two plots do not share state. The reference
// holds until another item is added, as the vector may then move; series therefore keep the index.
ImPlotItem& ItemFor(ImPlotPlot& plot, const char* label_id, int* index) {
  const ImGuiID id = ImHashStr(label_id, 0, plot.ID);
  std::vector<ImPlotItem>& items = plot.Items.Items;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].ID == id) {
      *index = static_cast<int>(i);
      return items[i];
    }
  }
  ImPlotItem item;
  item.ID = id;
  item.Label.assign(label_id, ImGui::FindRenderedTextEnd(label_id));
  // The colour index advances only when an item is created, so an item keeps its colour from frame
  // to frame even if other series are left out.
  item.Color = ImGui::ColorConvertFloat4ToU32(ImPlot::GetColormapColor(plot.Items.ColormapIdx++));
  items.push_back(std::move(item));
  *index = static_cast<int>(items.size() - 1);
  return items.back();
}

// Adds a series of `count` points from `point(i)`, i = 0 .. count - 1.
template <typename PointAt>
void AddSeries(const char* label_id, int count, ImPlotLineFlags flags, PointAt point) {
  ImPlotPlot* plot = Open();
  if (!plot || !label_id) return;
  // The scale must be settled before the first point arrives, because Extend decides by it which
  // values count.
  if (!plot->SetupLocked) ImPlot::SetupFinish();
  ImPlotContext& ctx = *Ctx();
  ImPlotSeries series;
  ImPlotItem& item = ItemFor(*plot, label_id, &series.Item);
  item.SeenThisFrame = true;
  // The colour goes to the item, not the series, and stays there in later frames. When several
  // series share a label, the last colour given applies to them all, since drawing waits for
  // EndPlot.
  if (ctx.NextItemData.HasColor[ImPlotCol_Line]) {
    item.Color = ImGui::ColorConvertFloat4ToU32(ctx.NextItemData.Colors[ImPlotCol_Line]);
  }
  // The style's weight is read now rather than in EndPlot, so a pushed line weight counts even if
  // it is popped right after the series call.
  series.Weight = ctx.NextItemData.LineWeight >= 0 ? ctx.NextItemData.LineWeight
                                                   : ImPlot::GetStyle().LineWeight;
  series.Segments = (flags & ImPlotLineFlags_Segments) != 0;
  // This has to happen before the return for hidden series, or their line style would pass to the
  // next series.
  ctx.NextItemData.Reset();
  if (!item.Show) return;  // hidden from the legend: keeps its entry only
  if (count > 0) {
    series.Points.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const ImPlotPoint p = point(i);
      // Points are copied, so the caller's arrays need not outlive the call. Non-finite points are
      // stored too: they mark gaps in a line and keep the pairs of a segment series in step.
      series.Points.push_back(p);
      if (std::isfinite(p.x) && std::isfinite(p.y)) {
        Extend(plot->XAxis(), p.x);
        Extend(plot->YAxis(), p.y);
      }
    }
  }
  plot->Series.push_back(std::move(series));
}

// Element i of a strided array of `count` elements starting at element `offset`: the index is
// wrapped into [0, count), so nothing outside the array is read.
struct StridedArray {
  const double* data;
  int count;
  int offset;  // already within [0, count)
  int stride;

  double operator[](int i) const {
    // The sum is taken in 64 bits because offset + i can exceed an int when the count is very
    // large. With count 5 and offset 3, i = 0 to 4 reads elements 3, 4, 0, 1, 2.
    const int64_t index = (static_cast<int64_t>(offset) + i) % count;
    return *reinterpret_cast<const double*>(reinterpret_cast<const char*>(data) +
                                            static_cast<size_t>(index) * stride);
  }
};

int WrapOffset(int offset, int count) {
  // The remainder takes the sign of the offset: for a count of 5, 7 gives 2, while -1 gives -1 and
  // is lifted to 4. The count must be positive, since zero would divide by zero; callers test it
  // first.
  const int wrapped = offset % count;
  return wrapped < 0 ? wrapped + count : wrapped;
}

void DrawSeries(ImDrawList* draw, const ImPlotPlot& plot, const ImPlotSeries& series) {
  const ImPlotAxis& x = plot.Axes[ImAxis_X1];
  const ImPlotAxis& y = plot.Axes[ImAxis_Y1];
  const ImRect& r = plot.PlotRect;
  const ImPlotItem& item = plot.Items.Items[series.Item];
  if (!item.Show) return;  // hidden by a click on its legend entry this frame
  const ImU32 color = item.Color;
  const float weight = item.LegendHovered ? series.Weight * kHighlightWeight : series.Weight;
  auto pixel = [&](const ImPlotPoint& p, ImVec2* out) {
    // A false result tells the caller to leave the point out, which breaks a line or drops a
    // segment.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    *out = ImVec2(ToPixel(x, p.x, r.Min.x, r.Max.x), ToPixel(y, p.y, r.Max.y, r.Min.y));
    return std::isfinite(out->x) && std::isfinite(out->y);
  };
  const std::vector<ImPlotPoint>& pts = series.Points;
  if (series.Segments) {
    // A last point without a partner is ignored, so five points make two segments.
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
      ImVec2 a, b;
      if (pixel(pts[i], &a) && pixel(pts[i + 1], &b)) draw->AddLine(a, b, color, weight);
    }
    return;
  }
  std::vector<ImVec2> run;
  // Draws the unbroken stretch collected so far and starts a new one. A lone point between two
  // gaps draws nothing, as a line needs two.
  auto flush = [&] {
    if (run.size() >= 2) {
      draw->AddPolyline(run.data(), static_cast<int>(run.size()), color, ImDrawFlags_None, weight);
    }
    run.clear();
  };
  for (const ImPlotPoint& p : pts) {
    ImVec2 v;
    if (pixel(p, &v)) {
      run.push_back(v);
    } else {
      flush();
    }
  }
  // The last stretch has no gap after it to trigger the drawing, so it is drawn here.
  flush();
}

// The legend's entries: the items seen this frame that have a label, in order of first use.
std::vector<ImPlotItem*> LegendEntries(ImPlotPlot& plot) {
  std::vector<ImPlotItem*> entries;
  for (ImPlotItem& item : plot.Items.Items) {
    // Hover state is cleared for every item, listed or not. LegendInput does not run when the
    // legend is switched off, and an old highlight would otherwise remain.
    item.LegendHovered = false;
    item.LegendRect = ImRect();
    // The pointers refer into the plot's item vector, so no item may be added while the entries
    // are in use.
    if (item.SeenThisFrame && !item.Label.empty()) entries.push_back(&item);
  }
  return entries;
}

// Lays the legend out at its location inside the data area, one line per entry; returns its frame
// and sets each entry's LegendRect.
ImRect LayOutLegend(const ImPlotPlot& plot, const std::vector<ImPlotItem*>& entries) {
  const float line = ImGui::GetTextLineHeight();
  const float swatch = line * 0.8f;
  float text_w = 0;
  for (const ImPlotItem* item : entries) {
    text_w = std::max(text_w, ImGui::CalcTextSize(item->Label.c_str()).x);
  }
  // Across, the frame holds padding, swatch, padding, text, padding. With a line height of 13 and
  // text 50 wide that is 15 + 10.4 + 50 = 75.4; two entries are 10 + 26 = 36 high.
  const ImVec2 size(kLegendPadding * 3 + swatch + text_w,
                    kLegendPadding * 2 + line * static_cast<float>(entries.size()));
  const ImRect& r = plot.PlotRect;
  const ImPlotLocation loc = plot.Items.Location;
  // Starts centred, and each direction flag then replaces one coordinate, so North alone stays
  // centred horizontally.
  ImVec2 pos((r.Min.x + r.Max.x - size.x) / 2, (r.Min.y + r.Max.y - size.y) / 2);
  if (loc & ImPlotLocation_West) pos.x = r.Min.x + kLegendPadding;
  if (loc & ImPlotLocation_East) pos.x = r.Max.x - kLegendPadding - size.x;
  if (loc & ImPlotLocation_North) pos.y = r.Min.y + kLegendPadding;
  if (loc & ImPlotLocation_South) pos.y = r.Max.y - kLegendPadding - size.y;
  float y = pos.y + kLegendPadding;
  for (ImPlotItem* item : entries) {
    item->LegendRect = ImRect(pos.x, y, pos.x + size.x, y + line);
    y += line;
  }
  return ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
}

// The mouse on the legend: a click on an entry hides or shows its series, hovering highlights
// them. Each entry is a button of its own (the item's identifier).
void LegendInput(const std::vector<ImPlotItem*>& entries) {
  for (ImPlotItem* item : entries) {
    // These buttons are not submitted through ItemAdd, which would normally keep the ID alive.
    // Without this call Dear ImGui could drop the active ID while the mouse button is held, and
    // the click would be lost.
    ImGui::KeepAliveID(item->ID);
    bool hovered = false, held = false;
    if (ImGui::ButtonBehavior(item->LegendRect, item->ID, &hovered, &held))
      item->Show = !item->Show;
    item->LegendHovered = hovered;
  }
}

void DrawLegend(ImDrawList* draw, const ImRect& frame, const std::vector<ImPlotItem*>& entries) {
  draw->AddRectFilled(frame.Min, frame.Max, StyleColor(ImPlotCol_LegendBg, ImGuiCol_PopupBg));
  draw->AddRect(frame.Min, frame.Max, StyleColor(ImPlotCol_LegendBorder, ImGuiCol_Border));
  const ImU32 text = StyleColor(ImPlotCol_LegendText, ImGuiCol_Text);
  const ImU32 hidden = StyleColor(ImPlotCol_LegendText, ImGuiCol_Text, kHiddenEntryAlpha);
  const float line = ImGui::GetTextLineHeight();
  // The swatch size and the paddings must match those in LayOutLegend, which sized the frame from
  // them.
  const float swatch = line * 0.8f;
  const float inset = (line - swatch) / 2;
  for (const ImPlotItem* item : entries) {
    const ImRect& at = item->LegendRect;
    if (item->LegendHovered) {
      draw->AddRectFilled(at.Min, at.Max, ImGui::GetColorU32(ImGuiCol_HeaderHovered));
    }
    const float x = at.Min.x + kLegendPadding;
    draw->AddRectFilled(ImVec2(x, at.Min.y + inset), ImVec2(x + swatch, at.Min.y + inset + swatch),
                        item->Show ? item->Color : hidden);
    draw->AddText(ImVec2(x + swatch + kLegendPadding, at.Min.y), item->Show ? text : hidden,
                  item->Label.c_str());
  }
}

}  // namespace

namespace ImPlot {

ImPlotPlot* GetPlot(ImGuiID id) {
  ImPlotContext* ctx = Ctx();
  if (!ctx) return nullptr;
  // Looks up without inserting, so asking for an unknown plot does not create one.
  auto it = ctx->Plots.find(id);
  return it == ctx->Plots.end() ? nullptr : it->second.get();
}

ImPlotPlot* GetPlot(const char* title_id) {
  ImGuiWindow* window = ImGui::GetCurrentContext() ? ImGui::GetCurrentWindowRead() : nullptr;
  if (!window || !title_id) return nullptr;
  // The ID depends on the current window and its ID stack, so the title finds the plot only in the
  // same ID scope as its BeginPlot.
  return GetPlot(window->GetID(title_id));
}

bool BeginPlot(const char* title_id, const ImVec2& size, ImPlotFlags flags) {
  ImPlotContext* ctx = Ctx();
  // Plots do not nest: while one is open, a second BeginPlot returns false and leaves the first
  // open. EndPlot therefore belongs only after a true result.
  if (!ctx || ctx->CurrentPlot || !title_id || !ImGui::GetCurrentContext()) return false;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (!window || window->SkipItems) return false;
  const ImGuiID id = window->GetID(title_id);
  // The plot sits behind a pointer, so its address, which the context holds while the plot is
  // open, does not depend on where the map keeps its entries.
  std::unique_ptr<ImPlotPlot>& slot = ctx->Plots[id];
  if (!slot) {
    slot = std::make_unique<ImPlotPlot>();
    slot->ID = id;
  }
  ImPlotPlot& plot = *slot;
  plot.Flags = flags;
  plot.Title.assign(title_id, ImGui::FindRenderedTextEnd(title_id));
  plot.SetupLocked = false;
  plot.Series.clear();
  plot.Items.Location = ImPlotLocation_NorthWest;
  // Items are unmarked, not removed, so a series that is absent for some frames returns with its
  // colour and its hidden state.
  for (ImPlotItem& item : plot.Items.Items) item.SeenThisFrame = false;
  for (ImPlotAxis& axis : plot.Axes) {
    axis.ResetFrame();
    // Flags, label, format and scale start from their defaults each frame; a caller that skips a
    // setup call gets the default, not last frame's setting.
    axis.Flags = 0;
    axis.Label.clear();
    axis.Format.clear();
    axis.Scale = ImPlotScale_Linear;
  }

  const ImVec2 frame_size =
      ImGui::CalcItemSize(size, GetStyle().PlotDefaultSize.x, GetStyle().PlotDefaultSize.y);
  const ImVec2 at = window->DC.CursorPos;
  const ImRect frame(at, ImVec2(at.x + frame_size.x, at.y + frame_size.y));
  // The space is claimed before the visibility test, so a plot scrolled out of view still takes up
  // its place in the window's layout.
  ImGui::ItemSize(frame);
  // A clipped plot is not opened and does not reach EndPlot, so limits set with ImPlotCond_Once
  // wait for the first frame in which it is visible.
  if (!ImGui::ItemAdd(frame, id)) return false;
  plot.FrameRect = frame;
  ctx->CurrentPlot = &plot;
  ctx->CurrentItems = &plot.Items;
  ctx->NextItemData.Reset();
  return true;
}

void SetupAxis(ImAxis axis, const char* label, ImPlotAxisFlags flags) {
  ImPlotPlot* plot = Open();
  if (!plot || plot->SetupLocked || !ValidAxis(axis)) return;
  ImPlotAxis& a = plot->Axes[axis];
  a.Flags = flags;
  a.Label = label ? std::string(label, ImGui::FindRenderedTextEnd(label)) : std::string();
}

void SetupAxisLimits(ImAxis axis, double v_min, double v_max, ImPlotCond cond) {
  ImPlotPlot* plot = Open();
  if (!plot || plot->SetupLocked || !ValidAxis(axis)) return;
  // A rejected pair leaves limits recorded earlier in the same setup in place.
  if (!std::isfinite(v_min) || !std::isfinite(v_max)) return;
  ImPlotAxis& a = plot->Axes[axis];
  // The range is only recorded here; SetupFinish decides by the condition whether it reaches the
  // axis.
  a.HasRange = true;
  a.RangeCond = cond;
  a.RangeMin = std::min(v_min, v_max);
  a.RangeMax = std::max(v_min, v_max);
}

void SetupAxisFormat(ImAxis axis, const char* fmt) {
  ImPlotPlot* plot = Open();
  if (!plot || plot->SetupLocked || !ValidAxis(axis)) return;
  plot->Axes[axis].Format = fmt ? fmt : "";
}

void SetupAxisScale(ImAxis axis, ImPlotScale scale) {
  ImPlotPlot* plot = Open();
  if (!plot || plot->SetupLocked || !ValidAxis(axis)) return;
  // Every scale other than log10, the time scale included, is handled as linear.
  plot->Axes[axis].Scale = scale == ImPlotScale_Log10 ? ImPlotScale_Log10 : ImPlotScale_Linear;
}

void SetupAxisTicks(ImAxis axis, const double* values, int n_ticks, const char* const labels[],
                    bool keep_default) {
  ImPlotPlot* plot = Open();
  if (!plot || plot->SetupLocked || !ValidAxis(axis)) return;
  ImPlotAxis& a = plot->Axes[axis];
  // Set before the values are checked, so a call without values still replaces the default ticks
  // unless keep_default is given.
  a.HasTicks = true;
  a.KeepDefaultTicks = keep_default;
  a.TickValues.clear();
  a.TickLabels.clear();
  if (!values || n_ticks < 1) return;
  a.TickValues.assign(values, values + n_ticks);
  if (labels) {
    for (int i = 0; i < n_ticks; ++i) {
      // A null label is formatted at once, so it uses the format set so far; call SetupAxisFormat
      // first. Ticks given without a label array are formatted in EndPlot.
      a.TickLabels.push_back(labels[i] ? labels[i] : FormatTick(a.Format.c_str(), values[i]));
    }
  }
}

void SetupLegend(ImPlotLocation location, ImPlotLegendFlags) {
  ImPlotPlot* plot = Open();
  if (!plot || plot->SetupLocked) return;
  plot->Items.Location = location;
}

void SetupFinish() {
  ImPlotPlot* plot = Open();
  if (!plot || plot->SetupLocked) return;
  plot->SetupLocked = true;
  for (ImPlotAxis& axis : plot->Axes) {
    // Initialized turns true at the end of the plot's first completed frame. Limits of 0 to 10
    // with ImPlotCond_Once are thus applied in that frame only, with ImPlotCond_Always in each
    // one.
    if (axis.HasRange && (axis.RangeCond == ImPlotCond_Always || !plot->Initialized)) {
      axis.Min = axis.RangeMin;
      axis.Max = axis.RangeMax;
    }
    // Axes without limits are checked too, because the scale may have changed to log while the
    // range still reaches zero or below.
    Sanitize(axis);
  }
}

void SetNextLineStyle(const ImVec4& col, float weight) {
  ImPlotContext* ctx = Ctx();
  if (!ctx) return;
  // The automatic colour is recognised by its negative alpha; an alpha of 0 counts as a given
  // colour and draws an invisible line. BeginPlot discards a pending style, so set it after
  // opening the plot.
  ctx->NextItemData.HasColor[ImPlotCol_Line] = col.w >= 0;
  ctx->NextItemData.Colors[ImPlotCol_Line] = col;
  ctx->NextItemData.LineWeight = weight;
}

void PlotLine(const char* label_id, const double* values, int count, double xscale, double xstart,
              ImPlotLineFlags flags, int offset, int stride) {
  // Unusable input becomes an empty series instead of an early return, so the label still gets its
  // legend entry and the pending line style is used up.
  if (!values || stride < 1) count = 0;
  const StridedArray ys{values, count, count > 0 ? WrapOffset(offset, count) : 0, stride};
  // x follows the position in the series, not the array index. With count 5, offset 3 and xscale
  // 0.5, elements 3, 4, 0, 1, 2 are placed at 0, 0.5, 1, 1.5, 2, which suits a ring buffer read
  // from its oldest value.
  AddSeries(label_id, count, flags, [&](int i) { return ImPlotPoint(xstart + xscale * i, ys[i]); });
}

void PlotLine(const char* label_id, const double* xs, const double* ys, int count,
              ImPlotLineFlags flags, int offset, int stride) {
  if (!xs || !ys || stride < 1) count = 0;
  // Both arrays start at the same wrapped element, so each x stays paired with its y.
  const int start = count > 0 ? WrapOffset(offset, count) : 0;
  const StridedArray x{xs, count, start, stride};
  const StridedArray y{ys, count, start, stride};
  AddSeries(label_id, count, flags, [&](int i) { return ImPlotPoint(x[i], y[i]); });
}

void PlotLineG(const char* label_id, ImPlotGetter getter, void* data, int count,
               ImPlotLineFlags flags) {
  if (!getter) count = 0;
  AddSeries(label_id, count, flags, [&](int i) { return getter(i, data); });
}

void EndPlot() {
  ImPlotContext* ctx = Ctx();
  ImPlotPlot* plot = Open();
  if (!plot) return;
  // A plot without series has not been locked yet, and its limits would otherwise not be applied.
  if (!plot->SetupLocked) SetupFinish();
  ImPlotAxis& x = plot->XAxis();
  ImPlotAxis& y = plot->YAxis();
  const ImVec2 padding = GetStyle().FitPadding;
  // Fitting comes before the layout, as the final range decides the tick labels and their width
  // decides the data area's left edge.
  Fit(x, padding.x);
  Fit(y, padding.y);
  plot->Initialized = true;

  // Layout: the title above, the x tick labels and x label below, the y tick labels at the left.
  const ImRect& frame = plot->FrameRect;
  const float line = ImGui::GetTextLineHeight();
  const bool title = !(plot->Flags & ImPlotFlags_NoTitle) && !plot->Title.empty();
  const bool x_label = !(x.Flags & ImPlotAxisFlags_NoLabel) && !x.Label.empty();
  const bool x_ticks = !(x.Flags & ImPlotAxisFlags_NoTickLabels);
  const bool y_ticks = !(y.Flags & ImPlotAxisFlags_NoTickLabels);
  ImRect area(frame.Min.x + kFramePadding, frame.Min.y + kFramePadding, frame.Max.x - kFramePadding,
              frame.Max.y - kFramePadding);
  if (title) area.Min.y += line + kLabelGap;
  if (x_ticks) area.Max.y -= line + kLabelGap;
  if (x_label) area.Max.y -= line + kLabelGap;
  // Allows one tick per two text lines, and at least two. A frame 300 high with a line height of
  // 13, a title and x tick labels leaves 300 - 20 - 34 = 246 pixels, which gives 246 / 26, so 9
  // ticks.
  const int y_max_ticks = std::max(2, static_cast<int>(area.GetHeight() / (line * 2)));
  y.Ticks = MakeTicks(y, y_max_ticks);
  float y_label_w = 0;
  if (y_ticks) {
    for (const ImPlotTick& t : y.Ticks) {
      y_label_w = std::max(y_label_w, ImGui::CalcTextSize(t.Label.c_str()).x);
    }
    area.Min.x += y_label_w + kLabelGap;
  }
  // In a very small frame the margins can use up all the room; the area keeps at least one pixel
  // each way so that it does not turn inside out.
  area.Max.x = std::max(area.Max.x, area.Min.x + 1);
  area.Max.y = std::max(area.Max.y, area.Min.y + 1);
  plot->PlotRect = area;
  float widest_x = 0;
  // A trial set of default ticks estimates how wide the x labels are, since the real number of
  // ticks depends on that width.
  for (const ImPlotTick& t : DefaultTicks(x.Min, x.Max, x.IsLog(), 10, x.Format.c_str())) {
    widest_x = std::max(widest_x, ImGui::CalcTextSize(t.Label.c_str()).x);
  }
  // Each tick gets twice the widest label or three text lines, whichever is more. With 380 pixels,
  // labels 30 wide and a line height of 13, that is 380 / 60, so 6 ticks.
  const int x_max_ticks =
      std::max(2, static_cast<int>(area.GetWidth() / std::max(widest_x * 2, line * 3)));
  x.Ticks = MakeTicks(x, x_max_ticks);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(frame.Min, frame.Max, StyleColor(ImPlotCol_FrameBg, ImGuiCol_FrameBg),
                      ImGui::GetStyle().FrameRounding);
  draw->AddRectFilled(area.Min, area.Max, StyleColor(ImPlotCol_PlotBg, ImGuiCol_WindowBg));
  const ImU32 grid = StyleColor(ImPlotCol_AxisGrid, ImGuiCol_Text, 0.25f);
  const ImU32 axis_text = StyleColor(ImPlotCol_AxisText, ImGuiCol_Text);
  for (const ImPlotTick& t : x.Ticks) {
    const float px = ToPixel(x, t.Value, area.Min.x, area.Max.x);
    if (!(x.Flags & ImPlotAxisFlags_NoGridLines)) {
      draw->AddLine(ImVec2(px, area.Min.y), ImVec2(px, area.Max.y), grid);
    }
    if (x_ticks) {
      const float w = ImGui::CalcTextSize(t.Label.c_str()).x;
      draw->AddText(ImVec2(px - w / 2, area.Max.y + kLabelGap), axis_text, t.Label.c_str());
    }
  }
  for (const ImPlotTick& t : y.Ticks) {
    // Screen y grows downwards, so the bottom edge is passed as the pixel of Min.
    const float py = ToPixel(y, t.Value, area.Max.y, area.Min.y);
    if (!(y.Flags & ImPlotAxisFlags_NoGridLines)) {
      draw->AddLine(ImVec2(area.Min.x, py), ImVec2(area.Max.x, py), grid);
    }
    if (y_ticks) {
      const float w = ImGui::CalcTextSize(t.Label.c_str()).x;
      draw->AddText(ImVec2(area.Min.x - kLabelGap - w, py - line / 2), axis_text, t.Label.c_str());
    }
  }
  if (title) {
    const float w = ImGui::CalcTextSize(plot->Title.c_str()).x;
    draw->AddText(ImVec2((frame.Min.x + frame.Max.x - w) / 2, frame.Min.y + kFramePadding),
                  StyleColor(ImPlotCol_TitleText, ImGuiCol_Text), plot->Title.c_str());
  }
  if (x_label) {
    const float w = ImGui::CalcTextSize(x.Label.c_str()).x;
    draw->AddText(ImVec2((area.Min.x + area.Max.x - w) / 2, frame.Max.y - kFramePadding - line),
                  axis_text, x.Label.c_str());
  }

  // The legend takes the mouse before the series are drawn, so that a click or a hover shows in
  // the same frame.
  std::vector<ImPlotItem*> entries = LegendEntries(*plot);
  const bool legend = !(plot->Flags & ImPlotFlags_NoLegend) && !entries.empty();
  ImRect legend_frame;
  if (legend) {
    legend_frame = LayOutLegend(*plot, entries);
    LegendInput(entries);
  }
  // Points beyond the axis range may lie far outside the data area, and the clip rectangle cuts
  // their lines at its edge. It is also intersected with the window's own clipping.
  draw->PushClipRect(area.Min, area.Max, true);
  for (const ImPlotSeries& series : plot->Series) DrawSeries(draw, *plot, series);
  // Drawn after the series so that it lies on top of them, and inside the clip, so a legend larger
  // than the data area is cut off.
  if (legend) DrawLegend(draw, legend_frame, entries);
  draw->PopClipRect();
  draw->AddRect(area.Min, area.Max, StyleColor(ImPlotCol_PlotBorder, ImGuiCol_Border));

  // Closes the plot, so later setup and series calls are ignored until the next BeginPlot. The
  // plot's series and ticks stay readable through GetPlot in the meantime.
  ctx->CurrentPlot = nullptr;
  ctx->CurrentItems = nullptr;
  ctx->NextItemData.Reset();
}

}  // namespace ImPlot
