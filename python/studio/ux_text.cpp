/*
 * Checks text by letting Python decode it strictly, and turns a decoding failure into a ValueError
 * that names the field, the byte and its position.
 */
#include "python/studio/ux_text.h"

#include <cstdio>
#include <string>

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace kinevo::python::studio {

void RequireUtf8Text(std::string_view text, const char* field) {
  // Python's own decoder decides, so that what passes here is exactly what reads back as a str.
  PyObject* decoded =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
  if (decoded != nullptr) {
    Py_DECREF(decoded);
    return;
  }
  // Failures other than bad text, such as running out of memory, pass on unchanged.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) throw py::error_already_set();
  // This takes the pending error and clears it, so a ValueError can replace it. For the bytes "ab"
  // followed by 0xff, start becomes 2 and the message names byte 0xff at position 2.
  py::error_already_set error;
  Py_ssize_t start = 0;
  if (PyUnicodeDecodeError_GetStart(error.value().ptr(), &start) != 0) {
    PyErr_Clear();
    start = 0;
  }
  char byte[8];
  std::snprintf(byte, sizeof(byte), "0x%02x",
                start < static_cast<Py_ssize_t>(text.size())
                    ? static_cast<unsigned>(static_cast<unsigned char>(text[start]))
                    : 0u);
  throw py::value_error(std::string(field) + " must be UTF-8 text: byte " + byte + " at position " +
                        std::to_string(start) + " is not UTF-8");
}

}  // namespace kinevo::python::studio
