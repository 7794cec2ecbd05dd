#include "update_scripts.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace orvane::update {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

std::string blank(std::string_view text, std::string_view chars) {
    std::string out(text);
    std::replace_if(out.begin(), out.end(), [&](char c) { return chars.find(c) != std::string_view::npos; }, ' ');
    return out;
}

std::string progress_script(std::string_view text) {
    return "window.__orvaneUpdateProgress && window.__orvaneUpdateProgress(" + js_string(text) + ");";
}

}  // namespace

std::string js_string(std::string_view text) {
    std::string out = nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    replace_all(out, "\xE2\x80\xA8", "\\u2028");
    replace_all(out, "\xE2\x80\xA9", "\\u2029");
    return out;
}

std::string blank_notes(std::string_view notes) { return blank(notes, "\\'\n"); }
std::string blank_error(std::string_view error) { return blank(error, "'"); }

std::string update_available_script(std::string_view version, std::string_view notes) {
    return "window.__orvaneUpdate && window.__orvaneUpdate(" + js_string(version) + ", " +
           js_string(blank_notes(notes)) + ");";
}

std::string download_progress_script() { return progress_script("Downloading the update\xE2\x80\xA6"); }

std::string install_progress_script() { return progress_script("Installing; Orvane restarts by itself\xE2\x80\xA6"); }

std::string install_failed_script(std::string_view error) {
    return "window.__orvaneUpdateFailed && window.__orvaneUpdateFailed(" + js_string(blank_error(error)) + ");";
}

}  // namespace orvane::update
