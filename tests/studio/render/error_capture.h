// Collects the engine's error and warning reports of one test and makes kvu_error return, so
// the renderer's fallbacks after a report can be checked.
#pragma once

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <kinevo/kv_log.h>

class ErrorCapture {
 public:
  ErrorCapture() {
    Messages().clear();
    previous_mode_ = kvu_setErrorMode(kvERRMODE_RETURN);
    previous_handler_ = kvu_setLogHandler(&Record);
  }
  ~ErrorCapture() {
    kvu_setLogHandler(previous_handler_);
    kvu_setErrorMode(previous_mode_);
  }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  static std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
  }
  const std::vector<std::string>& messages() const { return Messages(); }
  void Clear() { Messages().clear(); }

 private:
  static void Record(const kvLogRecord* record) { Messages().emplace_back(record->message); }

  int previous_mode_;
  kvfLogHandler previous_handler_;
};
