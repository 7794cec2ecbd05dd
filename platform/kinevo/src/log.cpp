// Messages: log records, the per-thread and global handlers, and the error path.
#include "platform/kinevo/src/internal.h"

#include <kinevo/kv_error.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/kinevo/src/engine_lock_knob.h"
#include "platform/kinevo/src/fork_handlers.h"
#include "platform/process/held_across_fork.h"

namespace {

// Takes precedence over the global handler. Only its own thread reads or writes it, so it needs no
// lock.
thread_local kvfLogHandler tls_handler = nullptr;
// Atomic because one thread may replace it while others dispatch.
std::atomic<kvfLogHandler> global_handler{nullptr};
std::atomic<int> error_mode{kvERRMODE_EXIT};

// Guards config, which is copied as a whole under the lock.
std::mutex config_mutex;
kvLogConfig config = {1, 0, 0};

// Test observation of the error path.
std::atomic<int> error_count{0};
// Guards last_error, which any failing thread may overwrite.
std::mutex last_error_mutex;
char last_error[kvLOGMESSAGE] = "";

// A function rather than the mutex itself, because MutexHeldAcrossFork takes its address as the
// template argument.
std::mutex& ConfigMutex() {
  return config_mutex;
}
std::mutex& LastErrorMutex() {
  return last_error_mutex;
}

kvLogConfig ReadConfig() {
  std::lock_guard<std::mutex> lock(config_mutex);
  kinevo::internal::PassLockKnob(kinevo::internal::EngineLock::LOG_CONFIG);
  return config;
}

// Prints a record that no handler took, as the log configuration asks.
void PrintUnhandled(const kvLogRecord& record, const char* label) {
  // Works from a copy, so the config lock is not held during the output.
  kvLogConfig cfg = ReadConfig();
  if (cfg.terminal) std::fprintf(stderr, "%s: %s\n", label, record.message);
  if (cfg.file) {
    // Opened for appending and closed again for each message, relative to the working directory.
    // If it cannot be opened, the file output is silently skipped.
    if (FILE* f = std::fopen("KINEVO_LOG.TXT", "a")) {
      std::fprintf(f, "%s: %s\n", label, record.message);
      std::fclose(f);
    }
  }
}

// Hands the record to the thread's handler, else the global one.
bool Dispatch(const kvLogRecord* record) {
  // The handler runs on the reporting thread and may not return, so callers must hold no lock
  // here. False means that there was no handler and the caller has to print.
  kvfLogHandler handler = tls_handler;
  if (!handler) handler = global_handler.load();
  if (!handler) return false;
  handler(record);
  return true;
}

void FillRecord(kvLogRecord* record, int level, const char* fmt, va_list args) {
  // Clearing first leaves prefix, file and func null; ReportError tests prefix. Messages that are
  // too long are cut to the buffer.
  std::memset(record, 0, sizeof(*record));
  record->level = level;
  std::vsnprintf(record->message, sizeof(record->message), fmt, args);
}

}  // namespace

namespace kinevo::internal {

// Neither lock is held while a handler runs, so both can be held across fork().
ForkHandlers LogConfigForkHandlers() {
  return MutexHeldAcrossFork<&ConfigMutex>();
}
ForkHandlers LastErrorForkHandlers() {
  return MutexHeldAcrossFork<&LastErrorMutex>();
}

void SetError(char* error, int nerror, const char* fmt, ...) {
  if (!error || nerror <= 0) return;
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(error, static_cast<size_t>(nerror), fmt, args);
  va_end(args);
}

int TestErrorCount() {
  return error_count.load();
}

void TestLastError(char* out, size_t n) {
  std::lock_guard<std::mutex> lock(last_error_mutex);
  std::snprintf(out, n, "%s", last_error);
}

// The error is counted and stored before the handler runs, since the handler may leave by a long
// jump. The mode is read afterwards, so a change made by the handler applies to this error.
void ReportError(const kvLogRecord* record) {
  error_count.fetch_add(1);
  {
    // The inner block releases the lock before Dispatch; a jump out of the handler would otherwise
    // leave it locked and block the next error.
    std::lock_guard<std::mutex> lock(last_error_mutex);
    PassLockKnob(EngineLock::LAST_ERROR);
    std::memcpy(last_error, record->message, sizeof(last_error));
  }
  bool handled = Dispatch(record);
  switch (error_mode.load()) {
    // Control goes back to the code that reported the error, so callers of kvu_error must return
    // by themselves afterwards.
    case kvERRMODE_RETURN:
      if (!handled) PrintUnhandled(*record, "ERROR");
      return;
    case kvERRMODE_THROW:
      if (record->prefix) {
        throw kinevo::EngineError(std::string(record->prefix) + ": " + record->message);
      }
      throw kinevo::EngineError(record->message);
    // Exit mode prints the message even when a handler has already taken it, then ends the
    // process.
    default:
      std::fprintf(stderr, "ERROR: %s\n", record->message);
      std::fflush(stderr);
      std::exit(EXIT_FAILURE);
  }
}

void DispatchRecord(const kvLogRecord* record) {
  // Errors go through the error mode. Of the rest, warnings are printed when no handler takes them
  // and lower levels are dropped.
  if (record->level >= kvLOG_ERROR) {
    ReportError(record);
  } else if (!Dispatch(record) && record->level >= kvLOG_WARNING) {
    PrintUnhandled(*record, "WARNING");
  }
}

kvfLogHandler ThreadLogHandler() {
  return tls_handler;
}

void TestResetErrors() {
  error_count = 0;
  std::lock_guard<std::mutex> lock(last_error_mutex);
  last_error[0] = '\0';
}

}  // namespace kinevo::internal

extern "C" {

KV_API const char* kvTOPICSTRING[kvNTOPIC] = {"Memory", "Sleep", "Plugin"};

// No C++ object with a destructor is alive on this path until the handlers have run: a trap may
// leave by a long jump.
KV_API void kvu_error(const char* fmt, ...) {
  kvLogRecord record;
  va_list args;
  va_start(args, fmt);
  FillRecord(&record, kvLOG_ERROR, fmt, args);
  // Must come before ReportError, which may throw, exit or be left by a jump.
  va_end(args);
  kinevo::internal::ReportError(&record);
}

KV_API void kvu_warning(const char* fmt, ...) {
  kvLogRecord record;
  va_list args;
  va_start(args, fmt);
  FillRecord(&record, kvLOG_WARNING, fmt, args);
  va_end(args);
  // A user warning function replaces both handlers and printing. The pointer is read once, so the
  // one tested is the one called.
  if (void (*user)(const char*) = kvu_user_warning) {
    user(record.message);
    return;
  }
  if (!Dispatch(&record)) PrintUnhandled(record, "WARNING");
}

// Records of error level go straight to the handlers too, without the count, the stored message or
// the error mode of ReportError.
KV_API void kvu_message(int level, int topic, const char* file, const char* func, const char* fmt,
                        ...) {
  kvLogRecord record;
  va_list args;
  va_start(args, fmt);
  FillRecord(&record, level, fmt, args);
  va_end(args);
  record.topic = topic;
  // Only the pointers are stored, so both strings must outlive the handler call.
  record.file = file;
  record.func = func;
  if (Dispatch(&record)) return;
  if (level >= kvLOG_WARNING) PrintUnhandled(record, level >= kvLOG_ERROR ? "ERROR" : "WARNING");
}

// Returns the previous handler so that the caller can restore it; null removes the current one.
KV_API kvfLogHandler kvu_setLogHandler(kvfLogHandler handler) {
  return global_handler.exchange(handler);
}

KV_API void kvu_getLogConfig(kvLogConfig* cfg) {
  if (cfg) *cfg = ReadConfig();
}

KV_API void kvu_setLogConfig(const kvLogConfig* cfg) {
  if (!cfg) return;
  std::lock_guard<std::mutex> lock(config_mutex);
  config = *cfg;
}

// Returns the mode that was in force before the call. An unknown value changes nothing and returns
// the current mode.
KV_API int kvu_setErrorMode(int mode) {
  if (mode != kvERRMODE_RETURN && mode != kvERRMODE_THROW && mode != kvERRMODE_EXIT) {
    return error_mode.load();
  }
  return error_mode.exchange(mode);
}

KV_API int kvu_getErrorMode(void) {
  return error_mode.load();
}

// Affects only the calling thread. Restoring the returned handler lets such settings nest.
KV_API kvfLogHandler _kvPRIVATE_setTlsLogHandler(kvfLogHandler handler) {
  kvfLogHandler previous = tls_handler;
  tls_handler = handler;
  return previous;
}

KV_API kvfLogHandler _kvPRIVATE_getGlobalLogHandler(void) {
  return global_handler.load();
}

}  // extern "C"
