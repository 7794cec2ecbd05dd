// ux: the theme widgets and the settings file.
#include <pybind11/pybind11.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include <kinevo/python/interpreter_lock.h>

#include "python/studio/ux_checks.h"
#include "studio/ux/settings_file.h"
#include "studio/ux/themes.h"

namespace py = pybind11;

namespace kinevo::python::studio {
namespace {

using kinevo::studio::GuiTheme;

// Runs a settings write without the interpreter lock; a failed write becomes OSError with the
// error number and the file's path.
template <typename Fn>
void WriteSettings(const std::string& ini_path, Fn&& fn) {
  // The path is settled once, so that the file written and the file named in the error are the
  // same. An empty path, the default of both callers, selects the default file.
  std::string path = ini_path.empty() ? kinevo::studio::GetDefaultIniPath() : ini_path;
  // Zero means that the write succeeded. The variable sits outside the lambda to carry the error
  // number back to where the lock is held.
  int error = 0;
  WithoutGil([&] {
    try {
      fn(path);
    } catch (const std::system_error& e) {
      // Only the number is recorded here, because raising a Python error needs the interpreter
      // lock. Exceptions of other types are not caught and leave through WithoutGil.
      error = e.code().value();
    }
  });
  if (error) {
    // The next call reads errno, which other calls may have changed since the write failed, so it
    // is set again immediately before. Python picks the OSError subclass from it: ENOENT, for
    // example, gives FileNotFoundError.
    errno = error;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    // This takes over the Python error set on the line before and carries it through the binding
    // to the caller.
    throw py::error_already_set();
  }
}

}  // namespace

void RegisterUxSettings(py::module_& m) {
  // The theme is a local copy, so a new choice reaches the caller only through the returned tuple.
  m.def(
      "theme_select_gui",
      [](GuiTheme theme) {
        const DrawingInFrame drawing;
        bool pressed = WithoutGil([&] { return kinevo::studio::ThemeSelectGui(theme); });
        return py::make_tuple(pressed, theme);
      },
      py::arg("theme"), "Render the GUI theme selector. Returns (changed, theme).");

  m.def(
      "theme_menu_gui",
      [](GuiTheme theme) {
        const DrawingInFrame drawing;
        bool changed = WithoutGil([&] { return kinevo::studio::ThemeMenuGui(theme); });
        return py::make_tuple(changed, theme);
      },
      py::arg("theme"), "Render the Theme menu. Returns (changed, theme).");

  m.def(
      "get_default_ini_path", [] { return py::str(kinevo::studio::GetDefaultIniPath()); },
      "Returns the default INI configuration file path (~/.kinevo.ini).");

  // This needs neither a frame nor a GUI context. An empty path is passed on as it is, not
  // replaced here as WriteSettings does.
  m.def(
      "load_theme",
      [](const std::string& ini_path, GuiTheme def_theme) {
        return WithoutGil([&] { return kinevo::studio::LoadTheme(ini_path, def_theme); });
      },
      py::arg("ini_path") = std::string(), py::arg("def_theme") = GuiTheme::LIGHT,
      "Loads the GUI theme from an INI file.");

  m.def(
      "load_settings",
      [](const std::string& ini_path, GuiTheme def_theme) {
        return WithoutGil([&] {
          // The context object is made inside the lambda, so it covers just the load and is gone
          // before the lock is taken back.
          UseCurrentContext use;
          return kinevo::studio::LoadSettings(ini_path, def_theme);
        });
      },
      py::arg("ini_path") = std::string(), py::arg("def_theme") = GuiTheme::LIGHT,
      "Loads settings and theme from an INI file into ImGui.");

  m.def(
      "save_settings",
      [](GuiTheme theme, const std::string& ini_path) {
        // The inner path parameter is the one WriteSettings settled on. Using ini_path here
        // instead would pass an empty name for the default file.
        WriteSettings(ini_path, [theme](const std::string& path) {
          UseCurrentContext use;
          kinevo::studio::SaveSettings(theme, path);
        });
      },
      py::arg("theme"), py::arg("ini_path") = std::string(),
      "Saves settings and theme to an INI file. Raises OSError when it cannot be written.");

  m.def(
      "reset_config",
      [](const std::string& ini_path) {
        // Unlike saving, the reset uses no GUI context, so it works on the file alone.
        WriteSettings(ini_path, [](const std::string& path) { kinevo::studio::ResetConfig(path); });
      },
      py::arg("ini_path") = std::string(),
      "Resets the configuration INI file. Raises OSError when it cannot be written.");
}

}  // namespace kinevo::python::studio
