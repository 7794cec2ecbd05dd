// Small engine models carrying custom settings, and a capture of the engine's reports, for the
// render-settings tests.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <kinevo/kinevo.h>
#include <kinevo/kv_owners.h>

using kinevo::ModelPtr;

// One custom element: numeric values or a text.
struct Setting {
  std::string key;
  std::vector<double> values;
  std::string text;
  bool is_text = false;
};
Setting Num(std::string key, std::vector<double> values);
Setting Text(std::string key, std::string text);

struct ModelSpec {
  std::vector<Setting> settings;
  std::vector<double> light_intensities;  // one light each
  int headlight_active = 0;               // 0 off, 1 on, 2 auto
};

// Parses the model description into a model; fails the test (and returns null) when the engine refuses it.
// Values JSON cannot carry (NaN, infinities) are patched into the numeric data afterwards.
ModelPtr MakeModel(const ModelSpec& spec);

// A model with the given settings and nothing else of note.
ModelPtr ModelWith(std::vector<Setting> settings);

// Makes the numeric element `key` hold no value while its address stays where it was.
void EmptyNumeric(kvModel* m, const std::string& key);

// Reports of kvu_warning and kvu_error while alive; kvu_error returns instead of ending the
// process.
struct Report {
  int level;  // kvLOG_WARNING or kvLOG_ERROR
  std::string text;
  bool operator==(const Report& other) const = default;
};
Report Warning(std::string text);
Report Error(std::string text);
std::ostream& operator<<(std::ostream& os, const Report& r);

class ReportCapture {
 public:
  ReportCapture();
  ~ReportCapture();
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // Reports since construction or the last Take, which empties the list.
  std::vector<Report> Take();

 private:
  int previous_mode_;
  kvfLogHandler previous_handler_;
  void (*previous_user_warning_)(const char*);
};
