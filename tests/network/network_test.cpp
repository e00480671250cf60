// upload_capture and get_recent_captures over real HTTPS against the development backend,
// driven through the shell's real routing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "app/brivel_state.h"
#include "brivel/settings.h"
#include "call_helper.h"
#include "dev_backend.h"
#include "platform/base_names.h"
#include "platform/http.h"

namespace brivel::testing {
namespace {

using namespace std::chrono_literals;

// Every API request is expected to carry this key in its apikey header.
const std::string kAnonKey(settings::anon_key);

// A signed-up account: the backend's id for it, its email, and an access token from token_for.
struct User {
    std::string id;
    std::string email;
    std::string token;
};

User new_user() {
    static std::atomic<int> counter{0};
    const std::string email =
        "user" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "@network.test";
    auto created = dev_backend().create_user(email, "network-test-password");
    auto token = dev_backend().token_for(email);
    return {created.at("id").get<std::string>(), email, token.at("access_token").get<std::string>()};
}

// A fake application whose state points at the given base URL and whose commands go through the
// application's dispatch_command, so call() runs the upload and listing code itself.
struct NetApp : FakeApp {
    explicit NetApp(const std::string& base_url = dev_backend().url()) {
        state = std::make_shared<app::BrivelState>(base_url, kAnonKey);
        shell.register_state(state);
        shell.set_command_dispatcher(app::dispatch_command);
    }
    // Later calls send this token as the bearer credential and use this id in object paths, rows
    // and the listing filter, as the tests check.
    void sign_in(const User& u) { state->save_auth(u.token, u.id); }
    std::shared_ptr<app::BrivelState> state;
};

// Deterministic bytes: the same n and seed always give the same image, and the loops pass their
// index as the seed to get distinct images.
std::vector<std::uint8_t> some_bytes(std::size_t n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// Empty note and intent are still passed as empty strings; the seven-key test shows that the row
// then leaves them out.
Json upload_args(const std::vector<std::uint8_t>& image, const std::string& filename = "capture.png",
                 Json tags = Json::array(), const std::string& note = "", const std::string& intent = "") {
    return Json{{"imageBase64", base64_encode(image)},
                {"filename", filename},
                {"tags", std::move(tags)},
                {"note", note},
                {"intent", intent}};
}

// The exact object upload_capture answers with; a missing id or error is null, as in
// upload_answer(false, nullptr, "Not authenticated").
Json upload_answer(bool success, Json id, Json error) {
    return Json{{"success", success}, {"screenshot_id", std::move(id)}, {"error", std::move(error)}};
}

// Logged headers are [name, value] pairs in the order they were sent, so comparing this list
// checks their order as well.
std::vector<std::string> header_names(const Json& logged) {
    std::vector<std::string> names;
    for (const auto& pair : logged.at("headers")) names.push_back(pair.at(0).get<std::string>());
    return names;
}

std::string header(const Json& logged, const std::string& name) {
    for (const auto& pair : logged.at("headers"))
        if (pair.at(0).get<std::string>() == name) return pair.at(1).get<std::string>();
    return "<none>";
}

// Requests to the API itself (not the public image reads of a test).
Json api_requests() {
    Json out = Json::array();
    // Public image reads are dropped by path prefix, so a test's own GET of the image address does
    // not count toward the log sizes it asserts.
    for (auto& r : dev_backend().requests())
        if (r.at("path").get<std::string>().rfind("/storage/v1/object/public/", 0) != 0) out.push_back(r);
    return out;
}

// The objects in the user's folder.
Json objects_of(const User& u) {
    Json out = Json::array();
    for (auto& o : dev_backend().objects())
        if (o.at("key").get<std::string>().rfind(u.id + "/", 0) == 0) out.push_back(o);
    return out;
}

class Network : public ::testing::Test {
  protected:
    // Empties the backend's request log before each test. Users created earlier still work, which
    // the tests that reset after new_user rely on.
    void SetUp() override { dev_backend().reset(); }
};

TEST_F(Network, UploadPostsTheObjectThenTheRowWithTheirHeadersAndStoresBoth) {
    NetApp a;
    User u = new_user();
    a.sign_in(u);
    // Reset again so that the log holds only the upload's requests and not those of the user's
    // creation.
    dev_backend().reset();
    const auto image = some_bytes(5000);
    // The row's time is taken after the upload's answer, which comes 1.2 s late here.
    dev_backend().inject({{"method", "POST"}, {"path", "/storage/v1/object/"}, {"delayMs", 1200}});
    const auto before_upload = std::chrono::system_clock::now();
    auto r =
        call(a.shell, "upload_capture",
             upload_args(image, "capture.png", Json::array({"urgent", "review"}), "say \"hi\"\nbye", "fix"));
    ASSERT_TRUE(r.ok) << r.value;
    ASSERT_TRUE(r.value.at("success").get<bool>()) << r.value;
    EXPECT_TRUE(r.value.at("error").is_null());

    auto log = api_requests();
    // Exactly two requests: the object upload, then the row insert, in that order.
    ASSERT_EQ(log.size(), 2u) << log.dump(1);
    const Json& up = log[0];
    const Json& ins = log[1];

    EXPECT_EQ(up.at("method"), "POST");
    const std::string up_path = up.at("path").get<std::string>();
    std::smatch m;
    // The object name is a version-4 UUID (the 4 and the 8, 9, a or b nibble) with a .png suffix,
    // under the user's id folder.
    const std::regex object_re(
        "/storage/v1/object/screenshots/" + u.id +
        "/([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})\\.png");
    ASSERT_TRUE(std::regex_match(up_path, m, object_re)) << up_path;
    // The storage key as the row and the backend name it: the request path without the bucket
    // prefix.
    const std::string object_path = u.id + "/" + m[1].str() + ".png";
    // Header order is checked: the upload sends Content-Type before apikey, while the insert below
    // sends apikey before Content-Type.
    EXPECT_EQ(header_names(up), (std::vector<std::string>{"Host", "Accept", "Authorization", "Content-Type",
                                                          "apikey", "Content-Length"}));
    EXPECT_EQ(header(up, "Accept"), "*/*");
    EXPECT_EQ(header(up, "Authorization"), "Bearer " + u.token);
    EXPECT_EQ(header(up, "Content-Type"), "image/png");
    EXPECT_EQ(header(up, "apikey"), kAnonKey);
    // size is the body byte count the backend logged, 5000 here.
    EXPECT_EQ(up.at("size"), image.size());

    EXPECT_EQ(ins.at("method"), "POST");
    EXPECT_EQ(ins.at("path"), "/rest/v1/screenshots");
    EXPECT_EQ(header_names(ins), (std::vector<std::string>{"Host", "Accept", "Authorization", "apikey",
                                                           "Content-Type", "Prefer", "Content-Length"}));
    EXPECT_EQ(header(ins, "Accept"), "*/*");
    EXPECT_EQ(header(ins, "Authorization"), "Bearer " + u.token);
    EXPECT_EQ(header(ins, "apikey"), kAnonKey);
    EXPECT_EQ(header(ins, "Content-Type"), "application/json");
    EXPECT_EQ(header(ins, "Prefer"), "return=representation");

    const std::string body = ins.at("body").get<std::string>();
    std::smatch t;
    // created_at must be the first member, directly after the brace with no space, which also
    // captures its value for the exact match below.
    ASSERT_TRUE(std::regex_search(body, t, std::regex(R"re(^\{"created_at":"([^"]+)",)re"))) << body;
    const std::string created_at = t[1].str();
    const std::string image_url =
        dev_backend().url() + "/storage/v1/object/public/screenshots/" + object_path;
    // The whole row text. Keys are in ascending order, and the note's quotes and newline are
    // JSON-escaped. note becomes notes and intent becomes user_intent, next to fixed source and
    // status values.
    EXPECT_EQ(body, R"({"created_at":")" + created_at + R"(","file_url":")" + object_path +
                        R"(","filename":"capture.png","image_url":")" + image_url +
                        R"(","notes":"say \"hi\"\nbye","source":"desktop-snip","status":"processing",)" +
                        R"("tags":["urgent","review"],"user_id":")" + u.id + R"(","user_intent":"fix"})");
    // UTC with an explicit +00:00 offset, and either no fraction or 3, 6 or 9 digits.
    EXPECT_TRUE(std::regex_match(
        created_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
        << created_at;
    // Stored back by the backend as a time stamp; compare through its own reading.
    auto rows = dev_backend().rows(u.id);
    ASSERT_EQ(rows.size(), 1u);
    // The answer's screenshot_id is the stored row's id, and that id is a string.
    EXPECT_EQ(r.value.at("screenshot_id"), rows[0].at("id"));
    EXPECT_TRUE(rows[0].at("id").is_string());
    EXPECT_EQ(rows[0].at("file_url"), object_path);
    {
        // created_at at least 1.2 s after the upload started: it was read after the delayed answer.
        std::tm tm{};
        strptime(created_at.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
        // strptime stops before the fraction, and timegm reads the fields as UTC to match the
        // +00:00. Adding 1 s rounds up: 12:00:01.9 reads as 12:00:01 and becomes 12:00:02, never
        // earlier than the true time.
        const auto created = std::chrono::system_clock::from_time_t(timegm(&tm)) + 1s;  // round up
        EXPECT_GE(created - before_upload, 1200ms);
    }

    // The public address serves exactly the bytes that were sent.
    auto client = platform::new_http_client();
    auto get = platform::build_request("GET", image_url);
    auto got = platform::send_request(client, get);
    ASSERT_TRUE(got.ok()) << got.error_text();
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, std::string(image.begin(), image.end()));
    auto objects = objects_of(u);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].at("key"), object_path);
    // The stored object keeps the image content type that the upload header sent.
    EXPECT_EQ(objects[0].at("content_type"), "image/png");
}

TEST_F(Network, RowWithoutOptionalFieldsHasSevenKeysAndJpegNamesGoAsJpeg) {
    NetApp a;
    User u = new_user();
    a.sign_in(u);
    // A name without a lowercase ".png" ending, the empty name included, is stored as .jpg with
    // image/jpeg, while the row's filename keeps the name exactly as given.
    for (const char* name : {"shot.PNG", "", "png"}) {
        dev_backend().reset();
        auto r = call(a.shell, "upload_capture", upload_args(some_bytes(10), name));
        ASSERT_EQ(r.value.at("success"), true) << name << r.value;
        auto log = api_requests();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_TRUE(
            std::regex_match(log[0].at("path").get<std::string>(), std::regex(".*/[0-9a-f-]{36}\\.jpg")))
            << log[0].at("path");
        EXPECT_EQ(header(log[0], "Content-Type"), "image/jpeg");
        // OrderedJson keeps the body's member order, so keys lists the members as they were sent.
        auto row = OrderedJson::parse(log[1].at("body").get<std::string>());
        std::vector<std::string> keys;
        for (auto& [k, v] : row.items()) keys.push_back(k);
        // With empty tags, note and intent, the row has no tags, notes or user_intent, which
        // leaves seven keys.
        EXPECT_EQ(keys, (std::vector<std::string>{"created_at", "file_url", "filename", "image_url", "source",
                                                  "status", "user_id"}));
        EXPECT_EQ(row.at("filename"), name);
    }
}

TEST_F(Network, SignedOutAndBadImagesSendNothing) {
    NetApp a;
    auto r = call(a.shell, "upload_capture", upload_args(some_bytes(10)));
    // Signed out, the upload still answers with an object carrying success false, while the
    // listing below is rejected outright with the plain text.
    EXPECT_EQ(r.value, upload_answer(false, nullptr, "Not authenticated"));
    auto l = call(a.shell, "get_recent_captures", Json{{"limit", 5}});
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.value, "Not authenticated");

    User u = new_user();
    a.sign_in(u);
    dev_backend().reset();
    Json args = upload_args(some_bytes(10));
    // A data-URL prefix is not plain base64; the decoder's own error text is passed on in the
    // answer.
    args["imageBase64"] = "data:image/png;base64,iVBORw0KGgo=";
    r = call(a.shell, "upload_capture", args);
    EXPECT_EQ(r.value, upload_answer(false, nullptr, "Decode error: Invalid symbol 58, offset 4."));
    // This checks the full log rather than api_requests: no request of any kind went out.
    EXPECT_EQ(dev_backend().requests(), Json::array());
    EXPECT_EQ(objects_of(u), Json::array());
}

TEST_F(Network, EmptyImageIsUploadedEmptyAndItsRowInserted) {
    NetApp a;
    User u = new_user();
    a.sign_in(u);
    // upload_args({}) is a zero-byte image. It still produces one storage POST with Content-Length
    // 0 and one inserted row.
    auto r = call(a.shell, "upload_capture", upload_args({}));
    ASSERT_EQ(r.value.at("success"), true) << r.value;
    auto log = api_requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at("size"), 0);
    EXPECT_EQ(header(log[0], "Content-Length"), "0");
    EXPECT_EQ(dev_backend().rows(u.id).size(), 1u);
}

TEST_F(Network, StorageRefusalStopsBeforeTheInsert) {
    NetApp a;
    User u = new_user();
    a.sign_in(u);
    dev_backend().inject({{"method", "POST"},
                          {"path", "/storage/v1/object/"},
                          {"status", 400},
                          {"body", {{"statusCode", "403"}, {"error", "Unauthorized"}, {"message", "no"}}}});
    auto r = call(a.shell, "upload_capture", upload_args(some_bytes(100)));
    // A failed storage POST gives this fixed text, and the log below holds only that POST.
    EXPECT_EQ(r.value, upload_answer(false, nullptr, "Storage upload failed"));
    auto log = api_requests();
    ASSERT_EQ(log.size(), 1u);
    // rfind at 0 returns 0 only when the path starts with the bucket prefix.
    EXPECT_EQ(log[0].at("path").get<std::string>().rfind("/storage/v1/object/screenshots/", 0), 0u);
    EXPECT_EQ(dev_backend().rows(u.id), Json::array());
}

TEST_F(Network, ExpiredTokenFailsTheUploadAtTheStore) {
    // With the user's token as the upload's credential, an expired one is refused at the store.
    NetApp a;
    User u = new_user();
    // A ttl of -60 gives a token that expired a minute ago.
    u.token = dev_backend().token_for(u.email, -60).at("access_token").get<std::string>();
    a.sign_in(u);
    auto r = call(a.shell, "upload_capture", upload_args(some_bytes(100)));
    EXPECT_EQ(r.value, upload_answer(false, nullptr, "Storage upload failed"));
    EXPECT_EQ(objects_of(u), Json::array());
    EXPECT_EQ(dev_backend().rows(u.id), Json::array());
}

TEST_F(Network, InsertRefusalLeavesTheObject) {
    NetApp a;
    User u = new_user();
    a.sign_in(u);
    dev_backend().inject({{"method", "POST"},
                          {"path", "/rest/v1/screenshots"},
                          {"status", 401},
                          {"body", {{"code", "PGRST303"}, {"message", "JWT expired"}}}});
    auto r = call(a.shell, "upload_capture", upload_args(some_bytes(100)));
    // The insert failure is reported while the object it follows stays stored; nothing deletes it.
    EXPECT_EQ(r.value, upload_answer(false, nullptr, "DB insert failed"));
    EXPECT_EQ(api_requests().size(), 2u);
    EXPECT_EQ(objects_of(u).size(), 1u);
    EXPECT_EQ(dev_backend().rows(u.id), Json::array());
}

TEST_F(Network, ScreenshotIdOnlyFromATextIdOfTheFirstRow) {
    NetApp a;
    a.sign_in(new_user());
    // Only a string id from the first array element is taken. A numeric id, an empty array, a
    // missing id, an unparsable or empty body, or an object in place of an array gives a null
    // screenshot_id, and the upload still answers success.
    const std::pair<Json, Json> cases[] = {
        {Json::parse(R"([{"id":"abc-1","x":1},{"id":"second"}])"), "abc-1"},
        {Json::parse(R"([{"id":42}])"), nullptr},
        {Json::array(), nullptr},
        {Json::parse(R"([{"name":"x"}])"), nullptr},
        {"not json at all", nullptr},
        {"", nullptr},
        {Json::parse(R"({"id":"abc"})"), nullptr},
    };
    for (const auto& [body, id] : cases) {
        Json rule = {{"method", "POST"}, {"path", "/rest/v1/screenshots"}, {"status", 201}};
        // String cases are sent as raw body text; the others are serialized to JSON text first.
        rule["body"] = body.is_string() ? body : Json(body.dump());
        dev_backend().inject(rule);
        auto r = call(a.shell, "upload_capture", upload_args(some_bytes(10)));
        EXPECT_EQ(r.value, upload_answer(true, id, nullptr)) << body;
    }
}

TEST_F(Network, TokenWithALineBreakIsRejectedAndNothingIsStored) {
    NetApp a;
    User u = new_user();
    // A CR LF inside the token could start a new header line. Both upload and listing must fail
    // before any request is sent.
    a.state->save_auth(u.token + "\r\nX-Injected: 1", u.id);
    dev_backend().reset();
    auto r = call(a.shell, "upload_capture", upload_args(some_bytes(10)));
    EXPECT_FALSE(r.ok) << r.value;
    EXPECT_TRUE(r.value.is_string());
    auto l = call(a.shell, "get_recent_captures", Json{{"limit", 5}});
    EXPECT_FALSE(l.ok) << l.value;
    EXPECT_EQ(dev_backend().requests(), Json::array());
    EXPECT_EQ(objects_of(u), Json::array());
    EXPECT_EQ(dev_backend().rows(u.id), Json::array());
}

TEST_F(Network, ListingSendsTheQueryAndPassesRowsNewestFirst) {
    NetApp a;
    User u = new_user();
    a.sign_in(u);
    // The seven uploads run one after another with names c0.png to c6.png, so later ones are
    // newer.
    for (int i = 0; i < 7; ++i) {
        auto r =
            call(a.shell, "upload_capture", upload_args(some_bytes(20, i), "c" + std::to_string(i) + ".png"));
        ASSERT_EQ(r.value.at("success"), true) << r.value;
    }
    // A second user's upload; the user_id filter must keep it out of this user's listing.
    NetApp other;  // another user's rows never show
    other.sign_in(new_user());
    ASSERT_EQ(call(other.shell, "upload_capture", upload_args(some_bytes(20))).value.at("success"), true);

    dev_backend().reset();
    auto five = call(a.shell, "get_recent_captures", Json{{"limit", 5}});
    ASSERT_TRUE(five.ok) << five.value;
    auto log = api_requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].at("method"), "GET");
    EXPECT_EQ(log[0].at("path"),
              "/rest/v1/screenshots?user_id=eq." + u.id + "&order=created_at.desc&limit=5");
    EXPECT_EQ(header_names(log[0]), (std::vector<std::string>{"Host", "Accept", "Authorization", "apikey"}));
    EXPECT_EQ(header(log[0], "Authorization"), "Bearer " + u.token);
    EXPECT_EQ(header(log[0], "apikey"), kAnonKey);
    EXPECT_EQ(header(log[0], "Accept"), "*/*");

    ASSERT_EQ(five.value.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // Newest first: with limit 5 the rows are c6 down to c2.
        EXPECT_EQ(five.value[i].at("filename"), "c" + std::to_string(6 - i) + ".png");
        EXPECT_EQ(five.value[i].at("user_id"), u.id);
    }
    auto zero = call(a.shell, "get_recent_captures", Json{{"limit", 0}});
    ASSERT_TRUE(zero.ok);
    EXPECT_EQ(zero.value, Json::array());
    // Both paths differ only in the limit digit and have the same length, so the substring from
    // the last index of the limit-5 path is the new path's final "0".
    EXPECT_EQ(api_requests().back().at("path").get<std::string>().substr(
                  log[0].at("path").get<std::string>().size() - 1),
              "0");
}

TEST_F(Network, ListingPassesOnWhatTheServiceSends) {
    NetApp a;
    a.sign_in(new_user());
    struct Case {
        int status;
        std::string body;
        bool ok;
        Json answer;
    };
    // Array bodies pass through unchanged whatever the status; the error object, the empty body
    // and the HTML text are rejected.
    const Case cases[] = {
        {200, "[]", true, Json::array()},
        // More rows than asked for, members in the service's order.
        {200,
         R"([{"id":"2","created_at":"2026-03-05T09:04:00+00:00","filename":"b.png","a":[{"z":1,"y":2}]},)"
         R"({"id":"1","filename":"a.png"},7,"x",null])",
         true,
         Json::parse(
             R"([{"a":[{"y":2,"z":1}],"created_at":"2026-03-05T09:04:00+00:00","filename":"b.png","id":"2"},)"
             R"({"filename":"a.png","id":"1"},7,"x",null])")},
        // The status is not looked at.
        {500, "[1]", true, Json::array({1})},
        {401, R"({"code":"PGRST303","details":null,"hint":null,"message":"JWT expired"})", false, nullptr},
        {200, "", false, nullptr},
        {200, "<html>", false, nullptr},
    };
    for (const auto& c : cases) {
        dev_backend().inject(
            {{"method", "GET"}, {"path", "/rest/v1/screenshots"}, {"status", c.status}, {"body", c.body}});
        auto r = call(a.shell, "get_recent_captures", Json{{"limit", 1}});
        EXPECT_EQ(r.ok, c.ok) << c.body << " -> " << r.value;
        if (c.ok) {
            EXPECT_EQ(r.value, c.answer);
            // The dump is compared too, so members must come back sorted by key, not in the
            // service's order.
            EXPECT_EQ(r.value.dump(), c.answer.dump());  // members ascending
        } else {
            EXPECT_TRUE(r.value.is_string());
            // The rejection text must not include the service's message.
            EXPECT_EQ(r.value.get<std::string>().find("JWT"),
                      std::string::npos);  // the service's text stays out
        }
    }
}

TEST_F(Network, ExpiredTokenListingIsRejected) {
    NetApp a;
    User u = new_user();
    u.token = dev_backend().token_for(u.email, -60).at("access_token").get<std::string>();
    a.sign_in(u);
    auto r = call(a.shell, "get_recent_captures", Json{{"limit", 5}});
    // A token that expired 60 s ago must make the listing fail.
    EXPECT_FALSE(r.ok) << r.value;
}

TEST_F(Network, BackendDownOrSilentRejectsWithinTheTimeouts) {
    // Port 1 is privileged and served by nobody here: the connection is refused.
    NetApp down("https://127.0.0.1:1");
    down.sign_in({"u", "", "t"});
    auto start = std::chrono::steady_clock::now();
    auto up = call(down.shell, "upload_capture", upload_args(some_bytes(10)));
    auto list = call(down.shell, "get_recent_captures", Json{{"limit", 5}});
    EXPECT_FALSE(up.ok);
    EXPECT_FALSE(list.ok);
    // Both failing calls together must take under 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

    // Silent answers: the low-speed abort (BRIVEL_HTTP_LOW_SPEED_TIME, 3 s in this binary) ends them.
    NetApp a;
    User u = new_user();
    a.sign_in(u);
    struct Case {
        const char* method;
        const char* path;
        const char* mode;
    };
    // Each case must fail with a text other than "timed out" within 20 s. main sets the deadline
    // to 300 s, so only the low-speed abort can end a silent answer this fast.
    for (const Case& c :
         {Case{"POST", "/storage/v1/object/", "silent"}, Case{"POST", "/rest/v1/screenshots", "silent"},
          Case{"POST", "/rest/v1/screenshots", "drop"}, Case{"GET", "/rest/v1/screenshots", "silent"},
          Case{"GET", "/rest/v1/screenshots", "drop"}}) {
        dev_backend().reset();
        dev_backend().inject({{"method", c.method}, {"path", c.path}, {c.mode, true}});
        start = std::chrono::steady_clock::now();
        auto r = std::string(c.method) == "GET"
                     ? call(a.shell, "get_recent_captures", Json{{"limit", 5}})
                     : call(a.shell, "upload_capture", upload_args(some_bytes(10)));
        EXPECT_FALSE(r.ok) << c.path << " " << c.mode << ": " << r.value;
        EXPECT_NE(r.value, "timed out");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    }
    // The insert went silent or was dropped after its object was stored; nothing is taken back.
    EXPECT_EQ(objects_of(u).size(), 2u);
    EXPECT_EQ(dev_backend().rows(u.id), Json::array());
}

TEST_F(Network, InsertWhoseAnswerIsLostIsSentOnceAndRejected) {
    // dropAnswer: the backend stores the row and then drops the connection. A second insert sent by
    // the transport would store a second row and answer success.
    NetApp a;
    User u = new_user();
    a.sign_in(u);
    // Running count of rows the backend should hold: drop adds none, and dropAnswer adds one.
    std::size_t rows = 0;
    for (const char* mode : {"drop", "dropAnswer"}) {
        dev_backend().reset();
        dev_backend().inject({{"method", "POST"}, {"path", "/rest/v1/screenshots"}, {mode, true}});
        auto r = call(a.shell, "upload_capture", upload_args(some_bytes(3000)));
        EXPECT_FALSE(r.ok) << mode << ": " << r.value;
        EXPECT_TRUE(r.value.is_string()) << mode;
        auto log = api_requests();
        // A single insert in the log: the POST is not sent again after its connection breaks.
        ASSERT_EQ(log.size(), 2u) << mode << log.dump(1);
        EXPECT_EQ(log[1].at("path"), "/rest/v1/screenshots");
        rows += std::string(mode) == "dropAnswer" ? 1 : 0;
        EXPECT_EQ(dev_backend().rows(u.id).size(), rows) << mode;
    }
    EXPECT_EQ(objects_of(u).size(), 2u);
}

TEST_F(Network, DotSegmentUserIdsSendNothing) {
    NetApp a;
    User victim = new_user();
    // Ids with dot segments, doubled or edge slashes, or nothing at all must be refused before any
    // request is made, even with the victim's valid token.
    const std::string ids[] = {
        "A/../" + victim.id, "../../../../rest/v1/screenshots", "A/./B", ".", "..", "A//B", "/A", "A/", ""};
    for (const auto& id : ids) {
        dev_backend().reset();
        a.state->save_auth(victim.token, id);
        auto r = call(a.shell, "upload_capture", upload_args(some_bytes(10)));
        EXPECT_EQ(r.value, upload_answer(false, nullptr, "Invalid storage path")) << id;
        EXPECT_EQ(dev_backend().requests(), Json::array()) << id;
    }
    EXPECT_EQ(objects_of(victim), Json::array());
    EXPECT_EQ(dev_backend().rows(victim.id), Json::array());

    // Whatever reaches the transport goes to the address it names, dot segments and all.
    auto client = platform::new_http_client();
    auto get =
        platform::build_request("GET", dev_backend().url() + "/storage/v1/object/public/a/../b/./c.png");
    ASSERT_TRUE(platform::send_request(client, get).ok());
    EXPECT_EQ(dev_backend().requests().back().at("path"), "/storage/v1/object/public/a/../b/./c.png");
}

// Sets an environment variable for one test; the library reads it when it sends.
struct ScopedEnv {
    // Any existing value is saved so the destructor can restore it; if there was none, the
    // variable is unset again.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        // Overwrite is 1 here, unlike the setenv calls in main, which keep a value set from
        // outside.
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST_F(Network, DrippingAndEndlessAnswersEndWithinTheBounds) {
    NetApp a;
    User u = new_user();
    a.sign_in(u);
    struct Case {
        const char* method;
        const char* path;
        Json stream;
    };
    // One byte every 0.7 s stays under the low-speed floor (3 s in this binary); 4 KiB every
    // 0.25 s clears it, and its 16 MiB would take over 15 minutes: the deadline (4 s here) ends it.
    const Json drip = {{"bytes", 1000}, {"chunk", 1}, {"everyMs", 700}, {"head", "["}};
    const Json endless = {{"bytes", 16 << 20}, {"chunk", 4096}, {"everyMs", 250}, {"head", "["}};
    // Replaces main's 300 s deadline for this test only.
    ScopedEnv deadline("BRIVEL_HTTP_DEADLINE", "4");
    for (const Case& c :
         {Case{"POST", "/storage/v1/object/", drip}, Case{"POST", "/rest/v1/screenshots", drip},
          Case{"GET", "/rest/v1/screenshots", drip}, Case{"POST", "/storage/v1/object/", endless},
          Case{"GET", "/rest/v1/screenshots", endless}}) {
        dev_backend().reset();
        dev_backend().inject({{"method", c.method}, {"path", c.path}, {"status", 200}, {"stream", c.stream}});
        const auto start = std::chrono::steady_clock::now();
        auto r = std::string(c.method) == "GET"
                     ? call(a.shell, "get_recent_captures", Json{{"limit", 5}})
                     : call(a.shell, "upload_capture", upload_args(some_bytes(10)));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(r.ok) << c.path << " " << c.stream << ": " << r.value;
        EXPECT_NE(r.value, "timed out");
        // The drip should end by the low-speed abort at about 3 s, and the endless stream by the 4
        // s deadline, so 3 to 15 s brackets both.
        EXPECT_GE(took, 3s) << c.path << " " << c.stream;
        EXPECT_LT(took, 15s) << c.path << " " << c.stream;
    }
}

// VmHWM is the peak resident set size in KiB; -1 if the line is missing.
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    // substr(6) skips "VmHWM:", and stol skips the spaces and stops before " kB".
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST_F(Network, OversizedAnswersAreCutWithoutGrowingMemory) {
    NetApp a;
    User u = new_user();
    a.sign_in(u);
    // 256 MiB of white space inside valid JSON: only the answer limit stops the host taking it all.
    const int flood = 256 << 20;
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* head;
        bool ok;
        Json answer;
    };
    const Case cases[] = {
        {"GET", "/rest/v1/screenshots", 200, "[", false, nullptr},
        // The row was answered 201: saved, but its id is not read out of the cut answer.
        {"POST", "/rest/v1/screenshots", 201, R"([{"id":"from-a-flood"})", true,
         upload_answer(true, nullptr, nullptr)},
        // The storage answer is never kept; its status decides.
        {"POST", "/storage/v1/object/", 200, "", true, nullptr},
    };
    for (const Case& c : cases) {
        dev_backend().reset();
        dev_backend().inject({{"method", c.method},
                              {"path", c.path},
                              {"status", c.status},
                              {"stream", {{"bytes", flood}, {"head", c.head}, {"tail", "]"}}}});
        // Resets the peak resident size to the current one.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = peak_rss_kib();
        auto r = std::string(c.method) == "GET"
                     ? call(a.shell, "get_recent_captures", Json{{"limit", 5}})
                     : call(a.shell, "upload_capture", upload_args(some_bytes(10)));
        const long grown = peak_rss_kib() - before;
        EXPECT_EQ(r.ok, c.ok) << c.path << ": " << r.value;
        // Only the insert case has an exact expected answer; a null answer means only ok and
        // success are checked.
        if (!c.answer.is_null()) {
            EXPECT_EQ(r.value, c.answer) << c.path;
        }
        if (c.ok) {
            EXPECT_EQ(r.value.at("success"), true) << r.value;
        }
        // Growth must stay under 65536 KiB (64 MiB) against a 256 MiB flood, which shows the
        // answer was cut rather than buffered.
        EXPECT_LT(grown, 64 * 1024) << c.path << ": peak resident size grew by " << grown << " KiB";
    }
}

TEST_F(Network, FiftyUploadsAtOnce) {
    NetApp a;
    User u = new_user();
    a.sign_in(u);
    // call_async returns futures, so all 50 uploads are in flight at the same time.
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 50; ++i)
        answers.push_back(call_async(a.shell, "upload_capture", upload_args(some_bytes(20000, i))));
    // Every call is waited for before anything is checked: the tasks use this test's shell.
    std::vector<testing::Answer> results;
    for (auto& f : answers) {
        // The 300 s wait per future matches the deadline main sets for these concurrent tests.
        ASSERT_EQ(f.wait_for(300s), std::future_status::ready);
        // A second answer to the same call would be a fault (the responder aborts).
        results.push_back(f.get());
    }
    std::set<std::string> ids;
    for (const auto& r : results) {
        ASSERT_TRUE(r.ok) << r.value;
        ASSERT_EQ(r.value.at("success"), true) << r.value;
        ids.insert(r.value.at("screenshot_id").get<std::string>());
    }
    // Fifty distinct ids, objects and rows: no upload overwrote or duplicated another.
    EXPECT_EQ(ids.size(), 50u);
    EXPECT_EQ(objects_of(u).size(), 50u);
    EXPECT_EQ(dev_backend().rows(u.id).size(), 50u);
}

TEST_F(Network, TwoHundredListingsAtOnce) {
    NetApp a;
    User u = new_user();
    a.sign_in(u);
    // A single row, so each of the 200 listings with limit 5 must return exactly that one row.
    ASSERT_EQ(call(a.shell, "upload_capture", upload_args(some_bytes(10))).value.at("success"), true);
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 200; ++i)
        answers.push_back(call_async(a.shell, "get_recent_captures", Json{{"limit", 5}}));
    std::vector<testing::Answer> results;
    for (auto& f : answers) {
        ASSERT_EQ(f.wait_for(300s), std::future_status::ready);
        results.push_back(f.get());
    }
    for (const auto& r : results) {
        ASSERT_TRUE(r.ok) << r.value;
        ASSERT_EQ(r.value.size(), 1u);
    }
}

}  // namespace
}  // namespace brivel::testing

// setenv with overwrite 0 keeps any value already in the environment, so a run can set its own
// timeouts.
int main(int argc, char** argv) {
    // Before any thread: a silent backend is given up on after 3 s instead of 30.
    setenv("BRIVEL_HTTP_LOW_SPEED_TIME", "3", 0);
    // The concurrent tests below may queue far longer than the product's deadline allows.
    setenv("BRIVEL_HTTP_DEADLINE", "300", 0);
    // Hundreds of TLS handshakes at once against one small server (and slower still under the
    // sanitizers) may take longer than the product's 10 s to connect.
    setenv("BRIVEL_HTTP_CONNECT_TIMEOUT", "120", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
