// The Python test client's delta decoder (tools/studio_client/wire_decoder.py), run inside an
// embedded interpreter: the run decoder on its own, and whole delta frames against a fixed base
// frame. Its only documented failure is WireError; any other exception, or a decoded list of the
// wrong length, aborts.
//
// libFuzzer cannot see Python's branches, so a line tracer feeds the interpreter's (code object,
// line, previous line) edges into an extra-counters section that libFuzzer reads as coverage.
#include <Python.h>
#include <frameobject.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if !defined(KV_TOOLS_DIR) || !defined(KV_PYTHON_EXECUTABLE)
#error "KV_TOOLS_DIR and KV_PYTHON_EXECUTABLE must name the tools folder and the interpreter"
#endif

namespace {

constexpr size_t kCounterCount = 1 << 16;
__attribute__((section("__libfuzzer_extra_counters"))) uint8_t python_edges[kCounterCount];

uintptr_t previous_location = 0;

int TraceLines(PyObject*, PyFrameObject* frame, int what, PyObject*) {
  if (what != PyTrace_LINE && what != PyTrace_CALL && what != PyTrace_EXCEPTION) return 0;
  PyCodeObject* code = PyFrame_GetCode(frame);
  const uintptr_t location = (reinterpret_cast<uintptr_t>(code) >> 4) * 2654435761u +
                             PyFrame_GetLineNumber(frame) * 40503u + static_cast<uintptr_t>(what);
  Py_DECREF(code);
  ++python_edges[(location ^ previous_location) % kCounterCount];
  previous_location = location >> 1;
  return 0;
}

// The Python side: `fuzz_one(data)` returns normally or raises something that is not WireError.
constexpr const char* kDriver = R"PY(
import struct
import sys
sys.path.insert(0, TOOLS_DIR)
from studio_client import wire_decoder as wd

def _record(vertices, indices, commands):
    body = struct.pack("<ffIIII", 10.0, 20.0, vertices, indices, commands, 0)
    for size in (12 * vertices, 2 * indices, 36 * commands):
        body += bytes((size + 7) // 8 * 8)
    return body

def _full_frame(lists):
    entries = b"".join(struct.pack("<QII", key, len(raw), len(raw)) + raw for key, raw in lists)
    return struct.pack("<IHBBQiIffff", 40 + len(entries), 0, 4, 1, 1, 0, len(lists),
                       0.0, 0.0, 800.0, 600.0) + entries

BASE = wd.decode_frame(_full_frame([(1, _record(4, 6, 1)), (7, _record(0, 0, 0)),
                                    (9, _record(3, 3, 2))]))

def fuzz_one(data):
    if not data:
        return
    mode, data = data[0], data[1:]
    try:
        if mode & 1 == 0:
            # run decoder: u16 raw words, u8 base words, u8 raw length remainder, base, payload
            if len(data) < 4:
                return
            raw_length = 8 * int.from_bytes(data[0:2], "little") + (data[3] & 7 if mode & 2 else 0)
            base_end = 4 + 8 * data[2]
            out = wd.run_decode(data[base_end:], data[4:base_end], raw_length)
            if type(out) is not bytes or len(out) != raw_length:
                raise AssertionError(f"decoded {len(out)} bytes for a raw length of {raw_length}")
        else:
            message = bytearray(data)
            if mode & 2 and len(message) >= 8:  # a header that passes, to reach the entries
                struct.pack_into("<I", message, 0, len(message))
                message[6:8] = bytes([wd.KIND_FRAME, 1])
            frame = wd.decode_frame(bytes(message), BASE)
            for lst in frame.lists:
                if len(lst.raw) % 8 or lst.key == 0:
                    raise AssertionError("decoded list breaks the record rules")
    except wd.WireError:
        pass
)PY";

PyObject* fuzz_one = nullptr;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "client_delta_decoder_fuzzer: %s\n", what);
  if (PyErr_Occurred()) PyErr_Print();
  std::abort();
}

}  // namespace

// Python's own allocations live for the whole run; the leak report would only list them.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  // The paths (and numpy) of the interpreter the tests run with, not of whatever is on PATH.
  PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, KV_PYTHON_EXECUTABLE);
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) Fail("the interpreter did not start");
  PyObject* globals = PyDict_New();
  PyObject* tools_dir = PyUnicode_FromString(KV_TOOLS_DIR);
  if (!globals || !tools_dir || PyDict_SetItemString(globals, "TOOLS_DIR", tools_dir) != 0 ||
      PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) != 0) {
    Fail("could not set up the driver's globals");
  }
  Py_DECREF(tools_dir);
  PyObject* result = PyRun_String(kDriver, Py_file_input, globals, globals);
  if (!result) Fail("the driver did not load");
  Py_DECREF(result);
  fuzz_one = PyDict_GetItemString(globals, "fuzz_one");  // borrowed; globals live on
  if (!fuzz_one) Fail("the driver has no fuzz_one");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PyObject* bytes =
      PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data), static_cast<Py_ssize_t>(size));
  if (!bytes) Fail("out of memory");
  previous_location = 0;
  PyEval_SetTrace(TraceLines, nullptr);
  PyObject* result = PyObject_CallOneArg(fuzz_one, bytes);
  PyEval_SetTrace(nullptr, nullptr);
  Py_DECREF(bytes);
  if (!result) Fail("the decoder raised something other than WireError");
  Py_DECREF(result);
  return 0;
}
