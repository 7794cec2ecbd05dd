// kinevo._studio.headless_ui: the Studio interface drawn without a window and streamed to the
// browser.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <kinevo/python/interpreter_lock.h>

#include "python/studio/bytes_view.h"
#include "python/studio/interface_drop.h"
#include "python/studio/submodules.h"
#include "studio/web/headless_ui.h"

namespace py = pybind11;

namespace kinevo::python {
namespace {

using kinevo::studio::HeadlessUi;

// Each text here becomes the Python docstring of the method it is passed to in
// InitHeadlessUiSubmodule.
constexpr const char* kNewFrameDoc =
    "Starts a headless ImGui frame, returning True once the frame is active. While a browser "
    "controls the UI, this returns at up to 60 frames per second (from its first input on). While "
    "no browser does, it returns False (no frame) after a short wait, so the caller's loop keeps "
    "running and can shut down.";
constexpr const char* kEndFrameDoc =
    "Ends the frame and queues it for the browser (see take_messages).";
constexpr const char* kStartSessionDoc =
    "Starts streaming to a newly connected browser. Takes the browser's first /ui message (its "
    "Hello handshake) and returns the reply to send back. Raises ValueError for an incompatible "
    "browser. The first frame of a session re-sends everything.";
constexpr const char* kEndSessionDoc =
    "Stops streaming; new_frame() returns False until the next start_session().";
constexpr const char* kPushInputDoc =
    "Queues an Input message from the browser for the next frame. Returns False, ignoring the "
    "message, if it is not one.";
constexpr const char* kTakeMessagesDoc =
    "Returns the messages to send to the browser now, one Studio UI wire command each: none until "
    "a new frame is ready, then the texture changes since the last frame returned followed by the "
    "newest frame, compressed against that last frame.";
constexpr const char* kLastFrameIndexDoc =
    "Returns the index of the last frame take_messages() returned (0 before the first). The "
    "browser acks a frame by echoing its index.";

// The messages as a list of bytes. Out of memory raises MemoryError (pybind11's own list and
// bytes wrappers turn it into a RuntimeError).
py::list MessageList(const std::vector<std::vector<uint8_t>>& messages) {
  // PyList_New leaves the slots null, so the list has to be filled completely before Python code
  // can see it. No messages give an empty list.
  auto list = py::reinterpret_steal<py::list>(PyList_New(static_cast<Py_ssize_t>(messages.size())));
  if (!list) throw py::error_already_set();
  for (size_t i = 0; i < messages.size(); ++i) {
    // The message is copied, so the bytes object does not depend on the vector afterwards.
    PyObject* bytes = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(messages[i].data()),
                                                static_cast<Py_ssize_t>(messages[i].size()));
    // When a later message fails, the list is released on the way out together with the bytes
    // already stored in it; deallocating a list skips the slots that are still null.
    if (bytes == nullptr) throw py::error_already_set();
    // PyList_SET_ITEM takes over the reference, so no decref follows. It does not release an
    // earlier item either, which is right only because the slot is still null.
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), bytes);
  }
  return list;
}

// The interface goes once no other thread is inside a call that uses its Dear ImGui context (a
// panel drawing into its frame, a bridge rendering it): the last such call takes it down as it
// leaves.
struct HeadlessUiDeleter {
  void operator()(HeadlessUi* ui) const noexcept {
    // The holder has given the pointer up by now, so the lambda is its one owner. It may run later
    // and on another thread, so nothing here may touch the interface after this call.
    DropInterface(ui->imgui_context(), [ui] { delete ui; });
  }
};
using HeadlessUiHolder = std::unique_ptr<HeadlessUi, HeadlessUiDeleter>;

}  // namespace

// Calls that work on the interface run inside WithoutGil, so other Python threads go on while one
// waits for a frame. Arguments are unpacked before it and results wrapped after it, since both
// touch Python objects. The two context getters keep the lock.
void InitHeadlessUiSubmodule(py::module_& m) {
  m.doc() = "Kinevo web viewer headless Studio UI, streamed to the browser";

  // The holder type makes pybind11 destroy the object through HeadlessUiDeleter instead of a plain
  // delete. The context getters return addresses as integers, which do not keep the interface
  // alive.
  py::class_<HeadlessUi, HeadlessUiHolder>(m, "HeadlessUi")
      .def(py::init([](const std::string& title, const std::string& assets_dir) {
             // Beside another thread's frame it waits for that frame, without the lock.
             return HeadlessUiHolder(WithoutGil([&] { return new HeadlessUi(title, assets_dir); }));
           }),
           py::arg("title"), py::arg("assets_dir") = std::string())
      .def(
          "new_frame", [](HeadlessUi& ui) { return WithoutGil([&] { return ui.NewFrame(); }); },
          kNewFrameDoc)
      .def(
          "end_frame", [](HeadlessUi& ui) { WithoutGil([&] { ui.EndFrame(); }); }, kEndFrameDoc)
      .def("get_context",
           [](const HeadlessUi& ui) { return reinterpret_cast<uintptr_t>(ui.imgui_context()); })
      .def("get_implot_context",
           [](const HeadlessUi& ui) { return reinterpret_cast<uintptr_t>(ui.plot_context()); })
      .def("upload_image",
           [](HeadlessUi& ui, uint64_t id, const py::bytes& pixels, int width, int height,
              int bytes_per_pixel) {
             // The pixels are read in place: a bytes object cannot change and the caller's
             // argument keeps it alive, so the view stays valid while the lock is let go.
             const std::span<const uint8_t> bytes = BytesView(pixels);
             return WithoutGil(
                 [&] { return ui.UploadImage(id, bytes, width, height, bytes_per_pixel); });
           })
      .def(
          "start_session",
          [](HeadlessUi& ui, const py::bytes& handshake) {
            const std::span<const uint8_t> message = BytesView(handshake);
            // Both results are plain C++ values declared outside the lambda, so the part without
            // the lock creates no Python object.
            std::vector<uint8_t> reply;
            std::optional<std::string> refusal;
            WithoutGil([&] {
              try {
                reply = ui.StartSession(message);
              } catch (const kinevo::studio::HandshakeRefused& e) {
                // The text is copied because the exception ends with its handler. Other exceptions
                // are not caught here, so only a refusal becomes the ValueError below.
                refusal = e.what();
              }
            });
            // The presence of the optional decides, not its text: a refusal with an empty message
            // still raises instead of returning an empty reply.
            if (refusal) throw py::value_error(*refusal);
            return py::bytes(reinterpret_cast<const char*>(reply.data()), reply.size());
          },
          py::arg("handshake"), kStartSessionDoc)
      .def(
          "end_session", [](HeadlessUi& ui) { WithoutGil([&] { ui.EndSession(); }); },
          kEndSessionDoc)
      .def(
          "push_input",
          [](HeadlessUi& ui, const py::bytes& message) {
            const std::span<const uint8_t> bytes = BytesView(message);
            return WithoutGil([&] { return ui.PushInput(bytes); });
          },
          py::arg("message"), kPushInputDoc)
      .def(
          "take_messages",
          [](HeadlessUi& ui) {
            // From here on the messages exist only in this local. Turning them into bytes is a
            // separate step because it needs the lock back.
            const std::vector<std::vector<uint8_t>> messages =
                WithoutGil([&] { return ui.TakeMessages(); });
            try {
              return MessageList(messages);
            } catch (const py::error_already_set&) {
              // Out of memory: the messages taken are lost, so the browser gets everything again.
              WithoutGil([&] { ui.ResendAll(); });
              // The exception object already holds the fetched Python error, so letting the lock
              // go above does not lose it, and the caller still gets the MemoryError.
              throw;
            }
          },
          kTakeMessagesDoc)
      .def(
          "last_frame_index",
          [](const HeadlessUi& ui) { return WithoutGil([&] { return ui.LastFrameIndex(); }); },
          kLastFrameIndexDoc);
}

}  // namespace kinevo::python
