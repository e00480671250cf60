// The pieces of upload_capture that hold no network: the row it inserts and the answer it gives.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/base_names.h"

namespace brivel::app {

// One row of the backend table "screenshots"; the backend adds "id".
struct ScreenshotRow {
    std::string created_at;
    std::string file_url;
    std::string filename;
    std::string image_url;
    std::string notes;  // left out when empty
    std::string source = "desktop-snip";
    std::string status = "processing";
    std::vector<std::string> tags;  // left out when empty
    std::string user_id;
    std::string user_intent;  // left out when empty
};

// Compact JSON, keys ascending.
std::string write_screenshot_row(const ScreenshotRow& row);

// {"success","screenshot_id","error"} in this order; absent texts are null.
OrderedJson upload_result(bool success, std::optional<std::string> screenshot_id,
                          std::optional<std::string> error);

// The first inserted row's "id" when the answer is an array whose first element has a text "id".
std::optional<std::string> inserted_screenshot_id(const Result<Json>& inserted_rows);

}  // namespace brivel::app
