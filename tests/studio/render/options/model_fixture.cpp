/*
 * Builds small models from a list of settings and captures the engine's reports while they are
 * used. MakeModel writes the spec as JSON text, has the engine parse it, then writes the numeric
 * values over the parsed ones so that NaN and infinities get through. ReportCapture installs
 * Record as the log handler, which appends to one process-wide list that Take empties, and its
 * destructor puts the earlier handlers back. Because the list is shared, starting a new capture
 * discards whatever an enclosing one had gathered.
 */
#include "tests/studio/render/options/model_fixture.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

Setting Num(std::string key, std::vector<double> values) {
  return Setting{std::move(key), std::move(values), "", false};
}

Setting Text(std::string key, std::string text) {
  return Setting{std::move(key), {}, std::move(text), true};
}

namespace {

// Only quotes and backslashes are escaped, so keys and texts must not hold control characters.
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "0";  // patched in afterwards
  char buffer[64];
  // Seventeen significant digits let a double survive the round trip, which matters for light
  // intensities because they are not patched later.
  std::snprintf(buffer, sizeof(buffer), "%.17g", v);
  return buffer;
}

std::vector<Report>& Reports() {
  static std::vector<Report> reports;
  return reports;
}

void Record(const kvLogRecord* record) { Reports().push_back({record->level, record->message}); }

}  // namespace

ModelPtr ModelWith(std::vector<Setting> settings) {
  ModelSpec spec;
  spec.settings = std::move(settings);
  return MakeModel(spec);
}

ModelPtr MakeModel(const ModelSpec& spec) {
  std::ostringstream json;
  json << "{\"visual\": {\"headlight\": {\"active\": " << spec.headlight_active << "}},";
  json << "\"worldbody\": {\"lights\": [";
  for (size_t i = 0; i < spec.light_intensities.size(); ++i) {
    json << (i ? "," : "") << "{\"dir\": [0, 0, -1], \"intensity\": "
         << JsonNumber(spec.light_intensities[i]) << "}";
  }
  json << "]}, \"custom\": {\"numeric\": [";
  bool first = true;
  for (const Setting& s : spec.settings) {
    if (s.is_text) continue;
    json << (first ? "" : ",") << "{\"name\": " << Quoted(s.key) << ", \"data\": [";
    for (size_t i = 0; i < s.values.size(); ++i) json << (i ? "," : "") << JsonNumber(s.values[i]);
    if (s.values.empty()) json << "0";  // emptied afterwards
    json << "]}";
    first = false;
  }
  json << "], \"text\": [";
  first = true;
  for (const Setting& s : spec.settings) {
    if (!s.is_text) continue;
    json << (first ? "" : ",") << "{\"name\": " << Quoted(s.key) << ", \"data\": " << Quoted(s.text)
         << "}";
    first = false;
  }
  json << "]}}";

  char error[512] = "";
  ModelPtr model(kv_parseModel(json.str().c_str(), error, sizeof(error)));
  if (!model) {
    ADD_FAILURE() << "model refused: " << error << "\n" << json.str();
    return model;
  }
  // The placeholders written above give each element its full length, so the real values fit in
  // place: the second value of a key lands at numeric_adr[id] + 1.
  for (const Setting& s : spec.settings) {
    if (s.is_text) continue;
    if (s.values.empty()) {
      EmptyNumeric(model.get(), s.key);
      continue;
    }
    const int id = kv_name2id(model.get(), kvOBJ_NUMERIC, s.key.c_str());
    for (size_t i = 0; i < s.values.size(); ++i) {
      model->numeric_data[model->numeric_adr[id] + static_cast<int>(i)] = s.values[i];
    }
  }
  return model;
}

void EmptyNumeric(kvModel* m, const std::string& key) {
  const int id = kv_name2id(m, kvOBJ_NUMERIC, key.c_str());
  ASSERT_GE(id, 0) << key;
  m->numeric_size[id] = 0;
}

Report Warning(std::string text) { return Report{kvLOG_WARNING, std::move(text)}; }
Report Error(std::string text) { return Report{kvLOG_ERROR, std::move(text)}; }

std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << (r.level == kvLOG_ERROR ? "error" : r.level == kvLOG_WARNING ? "warning" : "other")
            << " \"" << r.text << "\"";
}

ReportCapture::ReportCapture() {
  Reports().clear();
  previous_mode_ = kvu_setErrorMode(kvERRMODE_RETURN);
  previous_handler_ = kvu_setLogHandler(&Record);
  previous_user_warning_ = kvu_user_warning;
  kvu_user_warning = nullptr;
}

ReportCapture::~ReportCapture() {
  kvu_user_warning = previous_user_warning_;
  kvu_setLogHandler(previous_handler_);
  kvu_setErrorMode(previous_mode_);
}

std::vector<Report> ReportCapture::Take() {
  std::vector<Report> out;
  // Swapping hands over the reports and leaves the shared list empty in one step.
  out.swap(Reports());
  return out;
}
