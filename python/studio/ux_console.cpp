// ux: the Studio Console.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include <kinevo/python/interpreter_lock.h>

#include "python/studio/ux_checks.h"
#include "studio/ux/studio_console.h"

namespace py = pybind11;

namespace kinevo::python::studio {

// The functions that add, clear, count, list and draw messages share the one console behind
// StudioConsole::Instance(), so a change made through one shows in the others.
void RegisterUxConsole(py::module_& m) {
  using kinevo::studio::ConsoleCounts;
  using kinevo::studio::StudioConsole;

  m.def(
      "init_console", [] { WithoutGil([] { kinevo::studio::InitConsole(); }); },
      "Installs a Kinevo log handler that adds messages to the Studio Console and passes them "
      "on to the previous handler. Only the first call installs it.");

  m.def(
      "clear_console", [] { WithoutGil([] { StudioConsole::Instance().Clear(); }); },
      "Clears all messages and resets counts in the Studio Console.");

  m.def(
      "add_console_message",
      [](int level, const std::string& message) {
        WithoutGil([&] { StudioConsole::Instance().AddMessage(level, message, {}); });
      },
      py::arg("level"), py::arg("message"),
      "Adds a message at the given kvtLogLevel to the Studio Console (not printed).");

  // get_console_counts returns these by value: Python holds a snapshot that later messages do not
  // change.
  py::class_<ConsoleCounts>(m, "ConsoleCounts")
      .def_readonly("messages", &ConsoleCounts::messages)
      .def_readonly("warnings", &ConsoleCounts::warnings)
      .def_readonly("errors", &ConsoleCounts::errors);

  m.def(
      "get_console_counts",
      [] { return WithoutGil([] { return StudioConsole::Instance().GetCounts(); }); },
      "Returns ConsoleCounts (messages, warnings, errors) for the Studio Console.");

  m.def(
      "get_console_lines",
      [] {
        // The lines are copied out without the lock; the Python list is then built from the copy
        // with the lock held.
        std::vector<std::string> lines =
            WithoutGil([&] { return StudioConsole::Instance().GetLines(); });
        // Bytes that are not UTF-8 (a message added as bytes) read as U+FFFD, so that one line
        // never keeps the others from being read.
        py::list list(lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
          // The size is passed explicitly, so a zero byte inside a line does not cut it short. For
          // example, the bytes 61 FF 62 become three characters: a, U+FFFD and b.
          PyObject* text = PyUnicode_DecodeUTF8(
              lines[i].data(), static_cast<Py_ssize_t>(lines[i].size()), "replace");
          if (!text) throw py::error_already_set();
          // The decoder returned a new reference, which is taken over here; borrowing it would
          // leak one string per line.
          list[i] = py::reinterpret_steal<py::str>(text);
        }
        return list;
      },
      "Returns a list of log lines currently in the Studio Console. It copies every line, so call "
      "it on demand, e.g. in tests and scripts, rather than every frame.");

  m.def(
      "console_gui",
      [] {
        // Made before the lock is released, because its refusal sets a Python error, and kept
        // until the table is drawn.
        const DrawingInFrame drawing;
        WithoutGil([&] { StudioConsole::Instance().DrawTable(); });
      },
      "Renders the Studio Console table.");

  m.def(
      "console_status_gui",
      [](bool show_console) {
        const DrawingInFrame drawing;
        return WithoutGil([&] {
          StudioConsole::Instance().DrawStatusButton(show_console);
          // The flag is this call's own copy, so the caller sees a change only through the
          // returned value.
          return show_console;
        });
      },
      py::arg("show_console"),
      "Renders the Studio Console status bar summary. Returns updated show_console state.");
}

}  // namespace kinevo::python::studio
