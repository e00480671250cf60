// The dispatcher's names, the argument readers' texts and the signed-in state.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/brivel_state.h"
#include "app/services.h"
#include "call_helper.h"
#include "shell/async_runtime.h"

namespace brivel::testing {
namespace {

// No screen and no launcher: a command that reaches them fails without touching the desktop.
struct NoScreen : platform::ScreenSource {
    // Each method fails at once with the same text, so any command that needs a display gets an
    // error answer rather than an image or a list.
    Result<std::vector<platform::DisplayRecord>> list_screens() override { return Error{"no screen"}; }
    Result<platform::CapturedImage> capture_screen(const platform::DisplayRecord&) override {
        return Error{"no screen"};
    }
};

// Each test builds its own CoreApp, so the signed-in state starts absent in every test. The base
// URL and key registered here are what signed_in_copy later reports beside the saved token.
struct CoreApp : FakeApp {
    CoreApp() {
        shell.register_state(std::make_shared<app::BrivelState>("https://backend.test", "anon"));
        shell.register_state(std::make_shared<app::AppServices>(app::AppServices{screen, launcher}));
        // Member objects are built before this body runs, so screen and launcher already exist
        // when AppServices is made from them.
        shell.set_command_dispatcher(app::dispatch_command);
    }
    NoScreen screen;
    platform::Launcher launcher{"/nonexistent/launcher"};
};

// The threads of this process, as the kernel lists them.
std::size_t thread_count() {
    std::size_t n = 0;
    // Each entry under /proc/self/task is one thread of this process. Only the entries are
    // counted, so the loop variable is never read.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST(Runtime, DoesNotExistBeforeTheFirstCommand) {
    // The run time is process-wide and any earlier test may have made it, so the check runs in a
    // fresh process of this binary ("threadsafe" re-executes it with only this test). The run time
    // is seen by its workers, which stay once started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process reports only through its exit code. std::_Exit ends it without running
    // destructors, so the CoreApp and the run time's workers are never torn down there.
    EXPECT_EXIT(
        {
            CoreApp a;
            const std::size_t before = thread_count();
            if (call(a.shell, "is_authenticated").value != Json(false)) {
                // The expected stderr pattern is empty, so this text is never matched. It only
                // shows why the child failed.
                std::fputs("is_authenticated did not answer false\n", stderr);
                std::_Exit(1);
            }
            if (thread_count() <= before) {
                std::fputs("the first command did not make the run time\n", stderr);
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Known names may still fail for other reasons, such as missing arguments, no screen or no
// sign-in. Only the not-found text is ruled out for them. Near misses by case, trailing space,
// hyphen, prefix, suffix or an empty name must all fail with exactly "Command <name> not found".
TEST(Dispatcher, NamesAreMatchedExactly) {
    CoreApp a;
    for (const char* name : {"sign_out", "save_auth", "trigger_snip", "toggle_window", "resize_window",
                             "upload_capture", "open_dashboard", "exit_fullscreen", "is_authenticated",
                             "enter_fullscreen", "get_recent_captures"}) {
        auto answer = call(a.shell, name, Json::object());
        if (!answer.ok) {
            EXPECT_NE(answer.value.get<std::string>(), std::string("Command ") + name + " not found") << name;
        }
    }
    for (const char* name : {"Sign_out", "sign_out ", "sign-out", "cancel_region_capture", "", "SIGN_OUT",
                             "get_recent_capturesX", "sign_ou"}) {
        auto answer = call(a.shell, name, Json::object());
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_EQ(answer.value, Json(std::string("Command ") + name + " not found"));
    }
}

// A case's rejection text is only the part after the shared prefix h.
struct ArgCase {
    const char* command;
    Json args;
    const char* rejection;  // nullptr: accepted
};

TEST(Arguments, RejectionTexts) {
    CoreApp a;
    const std::string h = "invalid args `height` for command `resize_window`: ";
    // Only integers from 0 to 4294967295 are accepted, and both bounds pass. 4294967296 is one
    // past the top. A number written with a fraction or an exponent counts as floating point even
    // when it is whole, so 5.0 fails and 1e2 is reported as `100.0`. A missing key gives a
    // different text from a null value.
    const ArgCase cases[] = {
        {"resize_window", Json::parse(R"({"height":-1})"), "invalid value: integer `-1`, expected u32"},
        {"resize_window", Json::parse(R"({"height":56.5})"),
         "invalid type: floating point `56.5`, expected u32"},
        {"resize_window", Json::parse(R"({"height":4294967296})"),
         "invalid value: integer `4294967296`, expected u32"},
        {"resize_window", Json::parse(R"({"height":"56"})"), "invalid type: string \"56\", expected u32"},
        {"resize_window", Json::parse(R"({"height":5.0})"),
         "invalid type: floating point `5.0`, expected u32"},
        {"resize_window", Json::parse(R"({"height":1e2})"),
         "invalid type: floating point `100.0`, expected u32"},
        {"resize_window", Json::parse(R"({"height":null})"), "invalid type: null, expected u32"},
        {"resize_window", Json::object(), "command resize_window missing required key height"},
        {"resize_window", Json::parse(R"({"height":0})"), nullptr},
        {"resize_window", Json::parse(R"({"height":4294967295})"), nullptr},
    };
    for (const auto& c : cases) {
        auto answer = call(a.shell, c.command, c.args);
        // For accepted cases only ok is checked, and the answer is printed if that fails.
        if (c.rejection) {
            EXPECT_FALSE(answer.ok) << c.args.dump();
            EXPECT_EQ(answer.value, Json(h + c.rejection)) << c.args.dump();
        } else {
            EXPECT_TRUE(answer.ok) << c.args.dump() << " " << answer.value.dump();
        }
    }
}

// save_auth reads token before userId. With both missing, only token is named. Once token is
// present, userId becomes the first failure.
TEST(Arguments, FirstFailureInReadingOrderIsReported) {
    CoreApp a;
    auto both = call(a.shell, "save_auth", Json::object());
    EXPECT_EQ(
        both.value,
        Json("invalid args `token` for command `save_auth`: command save_auth missing required key token"));
    auto user = call(a.shell, "save_auth", Json{{"token", "t"}});
    EXPECT_EQ(
        user.value,
        Json("invalid args `userId` for command `save_auth`: command save_auth missing required key userId"));
    // The trailing true makes the call carry a bytes payload, as the expected text shows. The
    // first key read, token, then fails.
    auto bytes = call(a.shell, "save_auth", Json::object(), "main", true);
    EXPECT_EQ(bytes.value,
              Json("invalid args `token` for command `save_auth`: command save_auth expected a value for key "
                   "token but the IPC call used a bytes payload"));
}

TEST(Arguments, CommandsWithoutArgumentsIgnoreTheObject) {
    CoreApp a;
    // Stray keys, including ones that share a name with other commands' arguments and carry the
    // wrong type, are never read by commands that take no arguments.
    for (const Json& args : {Json::object(), Json{{"junk", 1}, {"height", "x"}, {"token", Json::array()}}}) {
        EXPECT_EQ(call(a.shell, "toggle_window", args).value, Json(nullptr));
        EXPECT_EQ(call(a.shell, "is_authenticated", args).value, Json(false));
    }
    // sign_out reads no keys, so a bytes payload still succeeds.
    EXPECT_TRUE(call(a.shell, "sign_out", Json::object(), "main", true).ok);  // even a bytes payload
}

TEST(SignedInState, AbsentIsNotEmpty) {
    CoreApp a;
    auto state = a.shell.lookup_state<app::BrivelState>();
    EXPECT_EQ(call(a.shell, "is_authenticated").value, Json(false));
    EXPECT_FALSE(state->signed_in_copy());

    // Empty strings for token and userId still count as a sign-in. Only the absence of a save
    // means signed out.
    EXPECT_EQ(call(a.shell, "save_auth", Json{{"token", ""}, {"userId", ""}}).value, Json(true));
    EXPECT_EQ(call(a.shell, "is_authenticated").value, Json(true));
    // The copy joins the saved token with the base URL and key given in the CoreApp constructor.
    auto copy = state->signed_in_copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->access_token, "");
    EXPECT_EQ(copy->base_url, "https://backend.test");
    EXPECT_EQ(copy->anon_key, "anon");
}

TEST(SignedInState, LatestSaveHoldsAndRejectedSaveChangesNothing) {
    CoreApp a;
    auto state = a.shell.lookup_state<app::BrivelState>();
    call(a.shell, "save_auth", Json{{"token", "t1"}, {"userId", "u1"}});
    call(a.shell, "save_auth", Json{{"token", "t2"}, {"userId", "u2"}});
    // A save that lacks userId, or gives it as a number, fails while reading its arguments and
    // leaves the t2/u2 sign-in in place.
    EXPECT_FALSE(call(a.shell, "save_auth", Json{{"token", "t3"}}).ok);
    EXPECT_FALSE(call(a.shell, "save_auth", Json{{"token", "t3"}, {"userId", 7}}).ok);
    auto copy = state->signed_in_copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->access_token, "t2");
    EXPECT_EQ(copy->user_id, "u2");
}

TEST(SignedInState, SignOutTwiceAnswersTrue) {
    CoreApp a;
    call(a.shell, "save_auth", Json{{"token", "t"}, {"userId", "u"}});
    EXPECT_EQ(call(a.shell, "sign_out").value, Json(true));
    // The second sign_out runs when already signed out and still answers true.
    EXPECT_EQ(call(a.shell, "sign_out").value, Json(true));
    EXPECT_EQ(call(a.shell, "is_authenticated").value, Json(false));
    EXPECT_FALSE(a.shell.lookup_state<app::BrivelState>()->signed_in_copy());
}

TEST(Answers, PageReceivesUploadResultMembersInTheirOrder) {
    CoreApp a;
    auto answer = call(a.shell, "upload_capture",
                       Json{{"imageBase64", ""},
                            {"filename", "a.png"},
                            {"tags", Json::array()},
                            {"note", ""},
                            {"intent", ""}});
    // answer.text is the serialized answer, so this string comparison also fixes the member order:
    // success, screenshot_id, error. With no sign-in, the upload fails with a null screenshot_id.
    EXPECT_EQ(answer.text, R"({"success":false,"screenshot_id":null,"error":"Not authenticated"})");
}

TEST(Concurrency, EveryCallIsAnsweredExactlyOnce) {
    CoreApp a;
    constexpr int per_thread = 1000;
    // Shared with the responders, which may still run if the test gives up waiting.
    auto answers = std::make_shared<std::atomic<int>>(0);
    std::vector<std::thread> callers;
    // Four threads each send 1000 calls, alternating save_auth on even i and is_authenticated on
    // odd i, so 4000 answers are expected.
    for (int t = 0; t < 4; ++t) {
        // The lambda takes a by reference, which holds because every caller is joined before a
        // goes out of scope.
        callers.emplace_back([&] {
            for (int i = 0; i < per_thread; ++i) {
                shell::IpcMessage msg;
                msg.cmd = i % 2 ? "is_authenticated" : "save_auth";
                msg.key = a.shell.invoke_key();
                msg.body.args = Json{{"token", "t"}, {"userId", "u"}};
                // Responder faults on a second answer, so counting covers "exactly once".
                a.shell.route_call(
                    std::move(msg), {"main", "main", "brivel://localhost/index.html"},
                    shell::Responder([answers](bool, const std::string&) { answers->fetch_add(1); }));
            }
        });
    }
    for (auto& t : callers) t.join();
    // Answers may arrive after route_call returns, so this polls up to 600 × 50 ms = 30 s and
    // stops early once all 4000 have arrived.
    for (int i = 0; i < 600 && answers->load() < 4 * per_thread; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answers->load(), 4 * per_thread);
}

TEST(Concurrency, BlockingTasksDoNotHoldUpOthers) {
    // More blocking tasks than logical processors, then a quick one. The tasks outlive this test
    // if it fails, so what they touch is shared with them, and the test waits for them to end.
    struct Shared {
        std::atomic<bool> release{false};
        std::atomic<unsigned> ended{0};
        std::promise<void> quick;
    };
    auto shared = std::make_shared<Shared>();
    // There are at least four blocking tasks. If hardware_concurrency reports 0 the count is
    // max(2,0)×2 = 4, and with 8 processors it is 16.
    unsigned n = std::max(2u, std::thread::hardware_concurrency()) * 2;
    for (unsigned i = 0; i < n; ++i)
        shell::spawn_command_task([shared] {
            while (!shared->release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            shared->ended.fetch_add(1);
        });
    auto done = shared->quick.get_future();
    shell::spawn_command_task([shared] { shared->quick.set_value(); });
    // This passes only if the quick task runs while all n blocking tasks are still spinning.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The blocking tasks are released only after the quick task's result is checked, so they
    // occupy their threads for the whole wait above.
    shared->release = true;
    // This waits up to 2000 × 5 ms = 10 s for every blocking task to end, so none is left running
    // into later tests.
    for (int i = 0; i < 2000 && shared->ended.load() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(shared->ended.load(), n);
}

}  // namespace
}  // namespace brivel::testing
