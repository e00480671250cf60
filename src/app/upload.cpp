// upload_capture: the image into the user's storage folder, then its row into the table.
#include "app/upload.h"

#include <variant>

#include "app/brivel_state.h"
#include "app/commands.h"
#include "app/credential_headers.h"
#include "app/library_paths.h"
#include "platform/base_names.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/uuid.h"
#include "shell/command_args.h"
#include "shell/shell.h"

namespace brivel::app {

using shell::read_command_arg;
using shell::respond_to_invoke;

// Keys are given in ascending order and Json keeps them sorted. The three optional keys are added
// only when non-empty, so empty tags means no "tags" key at all rather than [].
std::string write_screenshot_row(const ScreenshotRow& row) {
    Json json = {
        {"created_at", row.created_at}, {"file_url", row.file_url}, {"filename", row.filename},
        {"image_url", row.image_url},   {"source", row.source},     {"status", row.status},
        {"user_id", row.user_id},
    };
    if (!row.tags.empty()) json["tags"] = row.tags;
    if (!row.notes.empty()) json["notes"] = row.notes;
    if (!row.user_intent.empty()) json["user_intent"] = row.user_intent;
    // The output is compact, non-ASCII text stays as UTF-8, and invalid UTF-8 is replaced by
    // U+FFFD instead of throwing.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

OrderedJson upload_result(bool success, std::optional<std::string> screenshot_id,
                          std::optional<std::string> error) {
    OrderedJson result = OrderedJson::object();
    result["success"] = success;
    result["screenshot_id"] = screenshot_id ? OrderedJson(*screenshot_id) : OrderedJson(nullptr);
    result["error"] = error ? OrderedJson(*error) : OrderedJson(nullptr);
    return result;
}

// Each of these cases gives nullopt: a failed read, a non-array, an empty array, a first element
// that is not an object, or an "id" that is missing or not text. So [{"id":7}] gives nullopt.
std::optional<std::string> inserted_screenshot_id(const Result<Json>& inserted_rows) {
    if (!inserted_rows.ok() || !inserted_rows->is_array() || inserted_rows->empty()) return std::nullopt;
    const Json& first = inserted_rows->front();
    if (!first.is_object()) return std::nullopt;
    auto id = first.find("id");
    if (id == first.end() || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

namespace {

// Both ends are included, so a 3xx answer counts as a failure.
bool is_success_status(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace

namespace {

// A rejection text, or the UploadResult to answer with.
using Outcome = std::variant<Error, OrderedJson>;

// Builds a success:false answer, which the page receives as a normal value. Argument and transport
// failures are returned as Error instead and reach the page as an error.
Outcome failed(std::string text) {
    return upload_result(false, std::nullopt, std::move(text));
}

Outcome run_upload(shell::InvokeRequest& request) {
    static constexpr const char* kCommand = "upload_capture";
    auto state = shell::lookup_state<BrivelState>(kCommand, "state", request);
    // Arguments are read in order, and the first missing or ill-typed one ends the task before
    // authentication is checked.
    auto image_base64 = read_command_arg<std::string>(kCommand, "imageBase64", request);
    if (!image_base64) return image_base64.error();
    auto filename = read_command_arg<std::string>(kCommand, "filename", request);
    if (!filename) return filename.error();
    auto tags = read_command_arg<std::vector<std::string>>(kCommand, "tags", request);
    if (!tags) return tags.error();
    auto note = read_command_arg<std::string>(kCommand, "note", request);
    if (!note) return note.error();
    auto intent = read_command_arg<std::string>(kCommand, "intent", request);
    if (!intent) return intent.error();

    auto signed_in = state->signed_in_copy();
    if (!signed_in) return failed("Not authenticated");

    // Decoding comes before any network use, so bad base64 costs no request.
    auto image = base64_decode(*image_base64);
    if (!image) return failed("Decode error: " + image.error_text());
    // The text is no longer needed; a capture can be many megabytes.
    std::string().swap(*image_base64);

    // A fresh random uuid is made per upload, so two uploads with the same file name get different
    // paths; the name only picks the extension.
    const std::string uuid = platform::format_uuid(platform::new_uuid_v4());
    const std::string_view extension = capture_extension(*filename);
    const std::string_view content_type = capture_content_type(extension);
    const std::string path = object_path(signed_in->user_id, uuid, extension);
    // An empty user id, for example, gives "/<uuid>.png"; its first segment is empty, so the path
    // is refused.
    if (!plain_object_path(path)) return failed("Invalid storage path");
    std::string image_url = public_image_address(signed_in->base_url, path);

    auto client = platform::new_http_client();

    // The storage folder policy admits only the user's own token for the user's folder, and the
    // anonymous key must not stand in for the user: the upload carries the access token.
    auto upload = platform::build_request("POST", upload_address(signed_in->base_url, path));
    add_credential_headers(upload, *signed_in, {{"Content-Type", content_type}});
    platform::set_request_body(upload, std::move(*image));
    // Only the status of the upload answer is used.
    platform::discard_answer_body(upload);
    auto uploaded = platform::send_request(client, upload);
    if (!uploaded) return uploaded.error();
    if (!is_success_status(platform::response_status(*uploaded))) return failed("Storage upload failed");

    ScreenshotRow row;
    row.user_id = signed_in->user_id;
    row.file_url = path;
    row.image_url = std::move(image_url);
    row.filename = std::move(*filename);
    // The timestamp comes from the local clock, in UTC.
    row.created_at = platform::utc_now_rfc3339();
    row.tags = std::move(*tags);
    row.notes = std::move(*note);
    row.user_intent = std::move(*intent);

    auto insert = platform::build_request("POST", row_insert_address(signed_in->base_url));
    add_credential_headers(insert, *signed_in);
    platform::add_header(insert, "Content-Type", "application/json");
    // Asks the service to answer with the inserted rows, which is where the new row's id is read
    // from.
    platform::add_header(insert, "Prefer", "return=representation");
    platform::set_request_body(insert, write_screenshot_row(row));
    auto inserted = platform::send_request(client, insert);
    if (!inserted) return inserted.error();
    if (!is_success_status(platform::response_status(*inserted))) return failed("DB insert failed");

    // The upload counts as a success even when no id can be read; screenshot_id is then null.
    return upload_result(true, inserted_screenshot_id(platform::read_json_array(*inserted)), std::nullopt);
}

}  // namespace

void upload_capture(shell::InvokeRequest& request) {
    // Everything the call made (the HTTP client, the image) is released before the answer goes
    // out, so nothing of this task still runs once the page has its answer.
    Outcome outcome = run_upload(request);
    // An Error goes out as an error; otherwise the UploadResult goes out with its keys in
    // insertion order.
    if (auto* error = std::get_if<Error>(&outcome)) return respond_to_invoke(request, *error);
    shell::respond_to_invoke_ordered(request, std::get<OrderedJson>(outcome));
}

}  // namespace brivel::app
