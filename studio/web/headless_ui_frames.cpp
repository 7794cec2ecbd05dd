// The headless interface's frames: storing each finished frame for the session it belongs to, and
// handing the newest one out with the commands that must precede it.
#include "studio/web/headless_ui.h"

#include <imgui.h>

#include <utility>

#include "studio/web/frame_command.h"
#include "studio/web/ui_log.h"
#include "studio/web/ui_protocol.h"

namespace kinevo::studio {
namespace {

// The frame's cursor and display rectangle; all zero without valid draw data.
FrameRecord FrameOutline(const ImDrawData* draw_data, int32_t mouse_cursor) {
  FrameRecord record;
  record.mouse_cursor = mouse_cursor;
  if (draw_data && draw_data->Valid) {
    record.display_x = draw_data->DisplayPos.x;
    record.display_y = draw_data->DisplayPos.y;
    record.display_w = draw_data->DisplaySize.x;
    record.display_h = draw_data->DisplaySize.y;
  }
  return record;
}

}  // namespace

void HeadlessUi::BuildFrame(int32_t mouse_cursor) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!FrameBelongsToSession()) return;
  }
  FrameRecord record = FrameOutline(ImGui::GetDrawData(), mouse_cursor);

  std::lock_guard<std::mutex> lock(mutex_);
  // The session may have ended or changed while the frame was built.
  if (!FrameBelongsToSession()) return;
  current_frame_ = std::move(record);
  frame_ready_ = true;
}

std::vector<std::vector<uint8_t>> HeadlessUi::TakeMessages() {
  std::vector<std::vector<uint8_t>> messages;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!active_ || !frame_ready_) return messages;

  const bool full = !have_last_ || full_frame_wanted_;
  std::vector<uint8_t> frame =
      EncodeFrameMessage(current_frame_, next_frame_index_, full ? nullptr : &last_frame_);
  frame_ready_ = false;
  if (frame.empty()) {
    // Pending commands wait for the next frame; the index does not move.
    KV_UI_LOG(ERROR, "TakeMessages: dropping a draw frame larger than %zu bytes",
              kUiMaxMessageSize);
    return messages;
  }

  messages.reserve(pending_textures_.size() + pending_texts_.size() + 1);
  for (std::vector<uint8_t>& command : pending_textures_) messages.push_back(std::move(command));
  for (std::vector<uint8_t>& command : pending_texts_) messages.push_back(std::move(command));
  messages.push_back(std::move(frame));
  pending_textures_.clear();
  pending_texts_.clear();

  if (full) full_frame_wanted_ = false;
  last_frame_ = std::move(current_frame_);
  current_frame_ = FrameRecord();
  have_last_ = true;
  ++next_frame_index_;
  return messages;
}

}  // namespace kinevo::studio
