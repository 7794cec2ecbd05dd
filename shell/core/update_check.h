#pragma once
// One update check: ask each endpoint for the release description and decide whether it
// announces a version above the running one, for this platform.

#include <optional>
#include <string>

#include "shell/core/update_config.h"
#include "shell/core/update_http.h"
#include "shell/core/update_record.h"

namespace orvane_desktop::update {

struct CheckOutcome {
    enum class Kind { Error, NoUpdate, Update } kind = Kind::Error;
    std::string error;
    std::optional<UpdateRecord> record;
};

CheckOutcome check_release(const UpdaterConfig& config, HttpClient& http);

}  // namespace orvane_desktop::update
