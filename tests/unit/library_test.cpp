// The network-free parts of saving and listing captures: time text, names, addresses, row, answer.
#include <gtest/gtest.h>

#include <set>

#include "app/library_paths.h"
#include "app/upload.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/uuid.h"

namespace brivel::testing {
namespace {

using namespace std::chrono;

platform::UtcNanos at(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns) {
    // at(1970, 1, 1, 0, 0, 0, 0) is the epoch; the fields are added to the day in UTC.
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns};
}

TEST(CreatedAt, FractionTakesTheFewestExactDigits) {
    // The fraction is dropped when zero and otherwise uses 3, 6 or 9 digits, the fewest that keep
    // the nanoseconds exact: 250'000'000 gives ".250", 1'000 gives ".000001", and 123'456'700
    // needs all nine.
    const std::pair<platform::UtcNanos, const char*> cases[] = {
        {at(2026, 3, 5, 9, 4, 0, 0), "2026-03-05T09:04:00+00:00"},
        {at(2026, 3, 5, 9, 4, 0, 250'000'000), "2026-03-05T09:04:00.250+00:00"},
        {at(2026, 3, 5, 9, 4, 0, 123'456'700), "2026-03-05T09:04:00.123456700+00:00"},
        {at(2026, 3, 5, 9, 4, 0, 1'000), "2026-03-05T09:04:00.000001+00:00"},
        {at(2026, 3, 5, 9, 4, 0, 123'456'000), "2026-03-05T09:04:00.123456+00:00"},
        {at(2026, 3, 5, 9, 4, 0, 1), "2026-03-05T09:04:00.000000001+00:00"},
        {at(2026, 3, 5, 9, 4, 0, 1'000'000), "2026-03-05T09:04:00.001+00:00"},
        {at(1999, 12, 31, 23, 59, 59, 999'999'999), "1999-12-31T23:59:59.999999999+00:00"},
        {at(2024, 2, 29, 0, 0, 0, 0), "2024-02-29T00:00:00+00:00"},
        {at(1970, 1, 1, 0, 0, 0, 0), "1970-01-01T00:00:00+00:00"},
        {at(2100, 1, 2, 3, 4, 5, 0), "2100-01-02T03:04:05+00:00"},
    };
    for (auto [t, text] : cases) EXPECT_EQ(platform::format_rfc3339_utc(t), text);
}

TEST(CreatedAt, NowIsTodayInUtc) {
    const auto before = floor<seconds>(system_clock::now());
    const std::string now = platform::utc_now_rfc3339();
    EXPECT_TRUE(now.ends_with("+00:00")) << now;
    // Only the date (the first ten characters) is compared, along with the 'T' that follows it.
    EXPECT_EQ(now.substr(0, 10), platform::format_rfc3339_utc(before).substr(0, 10)) << now;
    EXPECT_EQ(now[10], 'T');
}

TEST(Uuid, VersionVariantAndText) {
    std::array<std::uint8_t, 16> all_ones;
    all_ones.fill(0xFF);
    // All-ones bytes come back with '4' at offset 14 and 'b' at offset 19, and zero bytes with '4'
    // and '8'. So the version nibble is forced to 4 and the top two bits of byte 8 are forced to
    // 10, whatever the input.
    EXPECT_EQ(platform::format_uuid(platform::uuid_v4_from_bytes(all_ones)),
              "ffffffff-ffff-4fff-bfff-ffffffffffff");
    std::array<std::uint8_t, 16> zeros{};
    EXPECT_EQ(platform::format_uuid(platform::uuid_v4_from_bytes(zeros)),
              "00000000-0000-4000-8000-000000000000");

    std::set<std::string> seen;
    // Across 200 random values: 36 characters, version '4', a variant character from "89ab",
    // lowercase hex only, and no duplicates.
    for (int i = 0; i < 200; ++i) {
        const std::string text = platform::format_uuid(platform::new_uuid_v4());
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef-"), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(CaptureName, ExtensionAndContentType) {
    // Only an exact lowercase ".png" ending gives "png", and ".png" alone counts. Upper or mixed
    // case, a trailing space, another extension or no dot all fall back to "jpg".
    const std::pair<const char*, const char*> cases[] = {
        {"capture.png", "png"},  {".png", "png"},      {"capture.PNG", "jpg"}, {"capture.Png", "jpg"},
        {"png", "jpg"},          {"", "jpg"},          {"a.pn", "jpg"},        {"capture.jpg", "jpg"},
        {"capture.png ", "jpg"}, {"x.png.txt", "jpg"}, {"capturepng", "jpg"},
    };
    for (auto [name, ext] : cases) {
        EXPECT_EQ(app::capture_extension(name), ext) << name;
        // The content type follows the extension: "png" gives image/png and anything else
        // image/jpeg.
        EXPECT_EQ(app::capture_content_type(app::capture_extension(name)),
                  std::string(ext) == "png" ? "image/png" : "image/jpeg")
            << name;
    }
}

TEST(Addresses, PathsAndQuery) {
    const std::string uid = "0b7d6c1e-2f4a-4c55-9e0e-1a2b3c4d5e6f";
    const std::string path = app::object_path(uid, "9a8b7c6d-1111-4222-8333-444455556666", "png");
    // The object path is "uid/id.ext", and the storage, public and listing addresses are built on
    // it.
    EXPECT_EQ(path, uid + "/9a8b7c6d-1111-4222-8333-444455556666.png");
    EXPECT_EQ(app::upload_address("https://x.test", path),
              "https://x.test/storage/v1/object/screenshots/" + path);
    EXPECT_EQ(app::public_image_address("https://x.test", path),
              "https://x.test/storage/v1/object/public/screenshots/" + path);
    EXPECT_EQ(app::recent_captures_address("https://x.test", uid, 5),
              "https://x.test/rest/v1/screenshots?user_id=eq." + uid + "&order=created_at.desc&limit=5");
    // The largest 32-bit unsigned limit is written out in full.
    EXPECT_EQ(app::recent_captures_address("https://x.test", "u", 4294967295u),
              "https://x.test/rest/v1/screenshots?user_id=eq.u&order=created_at.desc&limit=4294967295");

    // Segments are encoded, the separators stay.
    EXPECT_EQ(app::encode_path_segments("a b/c?d#e%f/ü\\\"<>`{}"),
              "a%20b/c%3Fd%23e%25f/%C3%BC%5C%22%3C%3E%60%7B%7D");
    // Unreserved characters, the sub-delimiters, ':' and '@' pass unchanged and '/' stays a
    // separator; everything else is percent-encoded byte by byte in UTF-8, so 'ü' becomes %C3%BC.
    EXPECT_EQ(app::encode_path_segments("A-z_0.9~!$&'()*+,;=:@"), "A-z_0.9~!$&'()*+,;=:@");
    // '&', '=', '#', '+', '/' and '%' are encoded as well, so a value cannot add parameters or cut
    // the query short.
    EXPECT_EQ(app::encode_query_component("a&order=x#y z+%/é"), "a%26order%3Dx%23y%20z%2B%25%2F%C3%A9");
    EXPECT_EQ(app::encode_query_component("A-z_0.9~!*'()"), "A-z_0.9~!*'()");
}

TEST(Addresses, ObjectPathsWithDotOrEmptySegmentsAreNotPlain) {
    // A path is plain only when every '/'-separated segment is non-empty and is neither "." nor
    // "..". A leading, trailing or doubled slash makes an empty segment, while names such as "..c"
    // and "..." pass.
    const std::pair<const char*, bool> cases[] = {
        {"0b7d6c1e-2f4a-4c55-9e0e-1a2b3c4d5e6f/9a8b7c6d-1111-4222-8333-444455556666.png", true},
        {"a/b.png", true},
        {"a.b/..c/...", true},
        {"%2e%2e/x.png", true},  // the percent sign is itself encoded, so this stays one name
        {"a/../b/x.png", false},
        {"../x.png", false},
        {"a/./x.png", false},
        {"./x.png", false},
        {"a/..", false},
        {"..", false},
        {".", false},
        {"a//x.png", false},
        {"/x.png", false},
        {"a/", false},
        {"", false},
    };
    for (auto [path, plain] : cases) EXPECT_EQ(app::plain_object_path(path), plain) << path;
}

app::ScreenshotRow sample_row() {
    // Fills the five required fields and leaves tags, notes and intent empty.
    app::ScreenshotRow row;
    row.created_at = "2026-03-05T09:04:00.250+00:00";
    row.file_url = "u1/f.png";
    row.filename = "capture.png";
    row.image_url = "https://x.test/storage/v1/object/public/screenshots/u1/f.png";
    row.user_id = "u1";
    return row;
}

TEST(ScreenshotRowText, SevenKeysWhenNothingOptional) {
    // "source" and "status" come from the writer, not the row, and all seven keys are in ascending
    // order.
    EXPECT_EQ(
        app::write_screenshot_row(sample_row()),
        R"({"created_at":"2026-03-05T09:04:00.250+00:00","file_url":"u1/f.png","filename":"capture.png",)"
        R"("image_url":"https://x.test/storage/v1/object/public/screenshots/u1/f.png","source":"desktop-snip",)"
        R"("status":"processing","user_id":"u1"})");
}

TEST(ScreenshotRowText, OptionalKeysAndEscaping) {
    struct Case {
        std::vector<std::string> tags;
        std::string notes, intent;
        std::vector<std::string> keys;
    };
    const std::vector<std::string> base = {"created_at", "file_url", "filename", "image_url",
                                           "source",     "status",   "user_id"};
    const Case cases[] = {
        {{"urgent", "review"}, "", "", {}},
        {{}, "n", "", {}},
        {{}, "", "i", {}},
        {{"b", "a"}, "n", "i", {}},
    };
    for (const auto& c : cases) {
        auto row = sample_row();
        row.tags = c.tags;
        row.notes = c.notes;
        row.user_intent = c.intent;
        const std::string text = app::write_screenshot_row(row);
        // OrderedJson keeps the keys in their written order, so comparing them with the sorted
        // list checks that the writer sorts.
        auto parsed = OrderedJson::parse(text);
        std::vector<std::string> keys;
        for (auto& [k, v] : parsed.items()) keys.push_back(k);
        // In the last case, "notes" lands between "image_url" and "source", "tags" after "status"
        // and "user_intent" after "user_id".
        std::vector<std::string> expected = base;
        if (!c.notes.empty()) expected.push_back("notes");
        if (!c.tags.empty()) expected.push_back("tags");
        if (!c.intent.empty()) expected.push_back("user_intent");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys, expected) << text;  // in the written order, so ascending
        if (!c.tags.empty()) {
            // Tags keep their given order: {"b", "a"} is not sorted.
            EXPECT_EQ(parsed["tags"], OrderedJson(c.tags));
        }
    }

    auto row = sample_row();
    row.tags = {"urgent", "review"};
    // Quotes, newline, tab and backslash are escaped, while "</script>" and U+2028 are written
    // unchanged.
    row.notes = "say \"hi\"\nline 2\t\\ </script>\u2028";
    const std::string text = app::write_screenshot_row(row);
    EXPECT_NE(text.find(R"("notes":"say \"hi\"\nline 2\t\\ </script>)"
                        "\u2028"
                        R"(")"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("tags":["urgent","review"])"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text, Json::parse(text).dump());  // compact
}

TEST(UploadResultText, OrderAndNulls) {
    // The keys always come as success, screenshot_id, error, and an empty optional is written as
    // null rather than left out.
    EXPECT_EQ(app::upload_result(false, std::nullopt, "Storage upload failed").dump(),
              R"({"success":false,"screenshot_id":null,"error":"Storage upload failed"})");
    EXPECT_EQ(app::upload_result(true, "abc", std::nullopt).dump(),
              R"({"success":true,"screenshot_id":"abc","error":null})");
    EXPECT_EQ(app::upload_result(true, std::nullopt, std::nullopt).dump(),
              R"({"success":true,"screenshot_id":null,"error":null})");
}

TEST(InsertedId, OnlyATextIdOfTheFirstRow) {
    // Only a string "id" on the first element of an array counts; numbers, null, a missing id, a
    // non-object element, an empty array, a top-level object or an error all give nothing.
    const std::pair<Result<Json>, std::optional<std::string>> cases[] = {
        {Json::parse(R"([{"id":"r1"},{"id":"r2"}])"), "r1"},
        {Json::parse(R"([{"id":7}])"), std::nullopt},
        {Json::parse(R"([{"id":null}])"), std::nullopt},
        {Json::parse(R"([{"x":"r1"}])"), std::nullopt},
        {Json::parse(R"(["r1"])"), std::nullopt},
        {Json::parse(R"([])"), std::nullopt},
        {Json::parse(R"({"id":"r1"})"), std::nullopt},
        {Error{"not JSON"}, std::nullopt},
    };
    for (const auto& [rows, id] : cases) EXPECT_EQ(app::inserted_screenshot_id(rows), id);
}

TEST(HttpRequestBuild, HeadersInOrderAndBadValuesStopTheRequest) {
    auto req = platform::build_request("POST", "https://x.test/a");
    platform::add_authorization_header(req, "Bearer t");
    platform::add_header(req, "Content-Type", "image/png");
    platform::add_apikey_header(req, "k\tk");
    platform::add_header(req, "Prefer", "");
    EXPECT_FALSE(req.error());
    // Headers keep their call order, a tab is allowed inside a value, and an empty value is
    // written as "Name;" rather than "Name: ".
    EXPECT_EQ(req.header_lines(),
              (std::vector<std::string>{"Authorization: Bearer t", "Content-Type: image/png", "apikey: k\tk",
                                        "Prefer;"}));

    // Newline, carriage return, DEL, NUL and ESC each set the error. After that the request has no
    // header lines, not even the later valid apikey, and sending it fails with text that begins
    // "request not sent".
    for (std::string bad : {std::string("Bearer a\nb"), std::string("Bearer a\rb"), std::string("a\x7f"),
                            std::string("a\0b", 3), std::string("\x1b")}) {
        auto r = platform::build_request("GET", "http://127.0.0.1:9/never");
        platform::add_authorization_header(r, bad);
        platform::add_apikey_header(r, "fine");
        EXPECT_TRUE(r.error());
        EXPECT_TRUE(r.header_lines().empty());
        auto client = platform::new_http_client();
        auto sent = platform::send_request(client, r);
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error_text().rfind("request not sent", 0), 0u) << sent.error_text();
    }
    auto high = platform::build_request("GET", "https://x.test/");
    // Bytes above 0x7F, here UTF-8 for 'é', are accepted.
    platform::add_header(high, "X", "caf\xc3\xa9");
    EXPECT_FALSE(high.error());
}

TEST(HttpJson, ArrayOrFailure) {
    // Only a body that parses as a JSON array succeeds; an object, null, a quoted string,
    // truncated text or an empty body all fail.
    const std::pair<const char*, bool> cases[] = {
        {"[]", true},
        {R"([{"b":1,"a":2},3,"x",null])", true},
        {"", false},
        {"{}", false},
        {R"({"code":"PGRST303","message":"JWT expired"})", false},
        {"[1,", false},
        {"null", false},
        {"\"[]\"", false},
    };
    for (auto [body, ok] : cases) {
        platform::HttpResponse r{200, body};
        auto parsed = platform::read_json_array(r);
        EXPECT_EQ(parsed.ok(), ok) << body;
        if (ok) {
            EXPECT_EQ(parsed->dump(), Json::parse(body).dump());
        }
    }
    platform::HttpResponse sorted{200, R"([{"id":"1","created_at":"t","filename":"f"}])"};
    // Object keys come back in ascending order, whatever order the body had.
    EXPECT_EQ(platform::read_json_array(sorted)->dump(), R"([{"created_at":"t","filename":"f","id":"1"}])");
}

}  // namespace
}  // namespace brivel::testing
