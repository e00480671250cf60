// upload_capture and get_recent_captures through the real routing, for the answers that come
// before any request (the backend address here accepts no connection).
#include <gtest/gtest.h>

#include "app/brivel_state.h"
#include "call_helper.h"

namespace brivel::testing {
namespace {

// Starts signed out; tests sign in with save_auth. Commands go through app::dispatch_command, and
// the registered BrivelState is the state those commands find through the shell.
struct OfflineApp : FakeApp {
    OfflineApp() {
        state = std::make_shared<app::BrivelState>("https://127.0.0.1:9", "anon");
        shell.register_state(state);
        shell.set_command_dispatcher(app::dispatch_command);
    }
    std::shared_ptr<app::BrivelState> state;
};

// Sets all five keys upload_capture reads, so a table case only varies the image: tags default to
// an empty array, note to an empty string, and intent is always empty.
Json upload_args(std::string image, Json tags = Json::array(), std::string note = "") {
    return Json{{"imageBase64", std::move(image)},
                {"filename", "capture.png"},
                {"tags", std::move(tags)},
                {"note", std::move(note)},
                {"intent", ""}};
}

// A failure the command answers with (the call still resolves): success false, a null
// screenshot_id and the error text.
Json failed(const std::string& error) {
    return Json{{"success", false}, {"screenshot_id", nullptr}, {"error", error}};
}

// Neither call has note or intent. The first is rejected on the integer tag, so tags are read
// before note. The second, with valid tags, is then rejected for the missing note.
TEST(UploadArguments, TagListIsCheckedBeforeLaterArguments) {
    OfflineApp a;
    a.state->save_auth("tok", "user");
    auto bad = call(a.shell, "upload_capture",
                    Json{{"imageBase64", ""}, {"filename", "a.png"}, {"tags", Json::array({"a", 3})}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, Json("invalid args `tags` for command `upload_capture`: invalid type: integer `3`, "
                              "expected a string"));
    auto notes = call(a.shell, "upload_capture",
                      Json{{"imageBase64", ""}, {"filename", "a.png"}, {"tags", Json::array()}});
    EXPECT_FALSE(notes.ok);
    EXPECT_EQ(notes.value, Json("invalid args `note` for command `upload_capture`: command upload_capture "
                                "missing required key note"));
}

// Signed out with a wrong-typed image, the answer is an argument error and not "Not
// authenticated": arguments are parsed before the sign-in check.
TEST(UploadArguments, ArgumentsComeBeforeTheSignIn) {
    OfflineApp a;  // signed out
    auto r = call(a.shell, "upload_capture", Json{{"imageBase64", 5}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(
        r.value.get<std::string>().rfind("invalid args `imageBase64` for command `upload_capture`: ", 0), 0u)
        << r.value;
}

// Signed out, even text that is not base64 gives "Not authenticated", so sign-in is checked before
// decoding. Signed in, each bad image resolves (ok true) with a decode error. The "data:" prefix
// is not stripped: its colon at offset 4 is rejected.
TEST(UploadBeforeAnyRequest, SignInThenImage) {
    struct Case {
        bool signed_in;
        std::string image;
        std::string error;
    };
    const Case cases[] = {
        {false, "QUJD", "Not authenticated"},
        {false, "not base64!", "Not authenticated"},
        {true, "QUJD\n", "Decode error: Invalid symbol 10, offset 4."},
        {true, "QQ", "Decode error: Invalid padding"},
        {true, "QR==", "Decode error: Invalid last symbol 82, offset 1."},
        {true, "data:image/png;base64,iVBORw0KGgo=", "Decode error: Invalid symbol 58, offset 4."},
        {true, "QUJDQ", "Decode error: Invalid input length: 5"},
    };
    // A fresh app for each case keeps one case's sign-in from reaching the next.
    for (const auto& c : cases) {
        OfflineApp a;
        if (c.signed_in) a.state->save_auth("tok", "user");
        auto r = call(a.shell, "upload_capture", upload_args(c.image));
        EXPECT_TRUE(r.ok) << c.image;
        EXPECT_EQ(r.value, failed(c.error)) << c.image;
    }
}

// Empty token and id still pass the sign-in check: the answer is the decode error.
TEST(UploadBeforeAnyRequest, EmptyTokenAndIdStillCountAsSignedIn) {
    OfflineApp a;
    a.state->save_auth("", "");
    auto r = call(a.shell, "upload_capture", upload_args("QQ"));
    EXPECT_EQ(r.value, failed("Decode error: Invalid padding"));
}

// A valid image while signed in gets past every early check. The unreachable backend then makes
// the call reject (ok false) instead of resolving with a failed answer.
TEST(UploadTransport, NoAnswerRejectsTheCall) {
    OfflineApp a;
    a.state->save_auth("tok", "user");
    auto r = call(a.shell, "upload_capture", upload_args("QUJD"));
    EXPECT_FALSE(r.ok);
    ASSERT_TRUE(r.value.is_string());
    EXPECT_FALSE(r.value.get<std::string>().empty());
}

TEST(RecentBeforeAnyRequest, LimitThenSignIn) {
    OfflineApp a;
    auto signed_out = call(a.shell, "get_recent_captures", Json{{"limit", 5}});
    EXPECT_FALSE(signed_out.ok);
    EXPECT_EQ(signed_out.value, Json("Not authenticated"));

    // Negative, fractional, string and 4294967296 (one past the largest 32-bit unsigned value) are
    // all rejected as arguments while signed out, so the limit is read before the sign-in check.
    for (const Json& bad : {Json(-1), Json(5.5), Json("5"), Json(4294967296LL)}) {
        auto r = call(a.shell, "get_recent_captures", Json{{"limit", bad}});
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_EQ(
            r.value.get<std::string>().rfind("invalid args `limit` for command `get_recent_captures`: ", 0),
            0u)
            << r.value;
    }
    a.state->save_auth("tok", "user");
    auto offline = call(a.shell, "get_recent_captures", Json{{"limit", 5}});
    EXPECT_FALSE(offline.ok);
    // Signed in, the call passes the sign-in check and fails later, so the rejection text is no
    // longer "Not authenticated".
    EXPECT_NE(offline.value, Json("Not authenticated"));
}

}  // namespace
}  // namespace brivel::testing
