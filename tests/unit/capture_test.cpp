// trigger_snip against the fake backend and a fake screen source; the screen pixel conversion; and
// the X11 source against a real Xvfb with a known picture on the root window.
#include "app/capture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/services.h"
#include "call_helper.h"
#include "platform/base_names.h"
#include "platform/png_encoder.h"

namespace brivel::testing {
namespace {

using namespace std::chrono_literals;
using platform::CapturedImage;
using platform::DisplayRecord;
using Clock = std::chrono::steady_clock;
using Ops = std::vector<std::string>;

// Only the image header sets width and height; ok is true only when the full RGBA8 decode
// succeeded, so a failed header leaves everything zero and empty.
struct DecodedPng {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    bool ok = false;
};

// Decodes a whole PNG byte buffer into 8-bit RGBA with libspng, whose calls return 0 on success.
// The context is freed on every path, and any failure comes back as ok false rather than as an
// error.
DecodedPng decode_png(const std::vector<std::uint8_t>& png) {
    DecodedPng d;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    std::size_t size = 0;
    // The short-circuit means the decoded size is only asked for once the header has been read.
    if (!spng_get_ihdr(ctx, &ihdr) && !spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size)) {
        d.rgba.resize(size);
        d.ok = spng_decode_image(ctx, d.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
        d.width = ihdr.width;
        d.height = ihdr.height;
    }
    spng_ctx_free(ctx);
    return d;
}

// Text that is not valid base64 gives a default DecodedPng, so callers see ok false the same way
// as for a bad PNG.
DecodedPng decode_capture_image(const std::string& base64) {
    auto bytes = base64_decode(base64);
    if (!bytes) return {};
    return decode_png(*bytes);
}

// Byte i is i*7 + i/13 cut to 8 bits. For example, i=13 gives 91+1=92 and i=14 gives 98+1=99, so
// neighbouring bytes rarely repeat. Every fourth byte, from index 3, is then set to 255, so each
// pixel is opaque.
CapturedImage pattern_image(std::uint32_t w, std::uint32_t h) {
    CapturedImage img{w, h, platform::PixelBuffer(std::size_t{w} * h * 4)};
    for (std::size_t i = 0; i < img.pixels.size(); ++i)
        img.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
    return img;
}

// A screen source whose answers and side effects each test sets.
struct FakeScreen : platform::ScreenSource {
    // By default it lists one display, id 11, 40 by 30 pixels.
    std::function<Result<std::vector<DisplayRecord>>()> list = [] {
        return Result<std::vector<DisplayRecord>>(
            std::vector<DisplayRecord>{{.id = 11, .width = 40, .height = 30}});
    };
    std::function<Result<CapturedImage>(const DisplayRecord&)> capture = [](const DisplayRecord& d) {
        return Result<CapturedImage>(pattern_image(d.width, d.height));
    };

    // Records the time under the lock, then calls list outside it, so a test's list function can
    // block or reach back into the source without holding m. The recorded times let tests check
    // that listing happened only after the wait.
    Result<std::vector<DisplayRecord>> list_screens() override {
        {
            std::lock_guard lock(m);
            list_times.push_back(Clock::now());
        }
        return list();
    }
    // The id is recorded under m, but capture runs after the lock is released.
    // TwoCallsAtOnceRunIndependently depends on this: if m were held during capture, the second
    // caller would block here and never join the first.
    Result<CapturedImage> capture_screen(const DisplayRecord& d) override {
        {
            std::lock_guard lock(m);
            captured_ids.push_back(d.id);
        }
        return capture(d);
    }
    std::mutex m;
    std::vector<Clock::time_point> list_times;
    std::vector<std::uint32_t> captured_ids;
};

// Records where in the window requests each event arrived, and can refuse chosen posts.
struct CaptureBackend : FakeBackend {
    // Every post is counted, refused ones included, so refuse_post picks a fixed position in the
    // sequence. The count starts at 1, so 0 never matches. The counter is atomic because posts can
    // come from worker threads.
    bool post_to_main(std::function<void()> fn) override {
        const int n = ++posts;
        if (n == refuse_post) return false;
        return FakeBackend::post_to_main(std::move(fn));
    }
    // Records how many window operations had been logged when the event arrived. A value of 4
    // means the event came after minimise, unminimise, show and focus.
    void deliver_callback(const std::string& webview, std::uint64_t callback, Json data) override {
        {
            std::lock_guard lock(m);
            ops_before_event.push_back(ops().size());
        }
        FakeBackend::deliver_callback(webview, callback, std::move(data));
    }
    std::atomic<int> posts{0};
    int refuse_post = 0;  // 1-based; 0 refuses none
    std::mutex m;
    std::vector<std::size_t> ops_before_event;
};

// Wires a real shell to the recording backend with two windows and the app's real command
// dispatcher. The main window listens for snip-complete on callback 1 and for snip-error on
// callback 2. The services hold the fake screen and a launcher.
struct CaptureApp {
    CaptureApp() {
        shell.attach_backend(backend);
        shell.window_created("main", {"main"});
        shell.window_created("overlay", {"overlay"});
        shell.set_command_dispatcher(app::dispatch_command);
        shell.events().listen("snip-complete", "main", 1);
        shell.events().listen("snip-error", "main", 2);
        shell.register_state(std::make_shared<app::AppServices>(app::AppServices{screen, launcher}));
    }

    // NOLINTNEXTLINE(bugprone-exception-escape): the implicit moves are noexcept, as Answer's
    struct Outcome {
        Answer answer;
        Clock::duration took;
        Ops ops;
        std::vector<FakeBackend::Delivered> events;
    };
    // Only the call itself is timed. drain then runs the window requests and events the command
    // queued, so ops and events are snapshots taken after everything posted has run.
    Outcome snip() {
        const auto start = Clock::now();
        Outcome o;
        o.answer = call(shell, "trigger_snip");
        o.took = Clock::now() - start;
        backend.drain();
        o.ops = backend.ops();
        o.events = backend.delivered();
        return o;
    }

    shell::Shell shell{test_identity()};
    CaptureBackend backend;
    FakeScreen screen;
    platform::Launcher launcher;
};

// The window requests in the order trigger_snip posts them.
const Ops restored = {"minimize main", "unminimize main", "show main", "focus main"};

TEST(TriggerSnip, WithMainMinimisesWaitsRestoresThenSendsTheImage) {
    CaptureApp a;
    const auto start = Clock::now();
    auto o = a.snip();
    EXPECT_TRUE(o.answer.ok);
    EXPECT_EQ(o.answer.value, Json(nullptr));
    EXPECT_EQ(o.ops, restored);
    ASSERT_EQ(a.screen.list_times.size(), 1u);
    // The listing happens at least 400 ms after the start, which shows the command waited after
    // minimising and before touching the screen.
    EXPECT_GE(a.screen.list_times[0] - start, 400ms) << "the screens were listed before the wait ended";

    ASSERT_EQ(o.events.size(), 1u);
    EXPECT_EQ(o.events[0].data["event"], "snip-complete");
    EXPECT_EQ(a.backend.ops_before_event, std::vector<std::size_t>{4}) << "event before restore, show, focus";
    ASSERT_TRUE(o.events[0].data["payload"].is_string());
    const auto png = decode_capture_image(o.events[0].data["payload"].get<std::string>());
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 40u);
    EXPECT_EQ(png.height, 30u);
    // The decoded pixels match the source exactly, because PNG is lossless and the pattern is
    // already opaque.
    EXPECT_TRUE(std::ranges::equal(png.rgba, pattern_image(40, 30).pixels));
}

// With main gone before the call, the wait and the capture still happen (display 11 is copied),
// but no window requests are made and no event is sent.
TEST(TriggerSnip, MainMissingAtTheStartStillWaitsAndCapturesButSendsNothing) {
    CaptureApp a;
    a.shell.window_destroyed("main");
    auto o = a.snip();
    EXPECT_TRUE(o.answer.ok);
    EXPECT_EQ(o.answer.value, Json(nullptr));
    EXPECT_GE(o.took, 400ms);
    EXPECT_EQ(a.screen.captured_ids, std::vector<std::uint32_t>{11});
    EXPECT_EQ(o.ops, Ops{});
    EXPECT_TRUE(o.events.empty());
}

// The capture removes main partway through. Both on success and on failure, only the first
// request, minimise, was made, nothing is delivered, and the page still gets null.
TEST(TriggerSnip, MainGoneBeforeTheEndDropsTheOutcome) {
    for (bool fail : {false, true}) {
        CaptureApp a;
        a.screen.capture = [&](const DisplayRecord& d) {
            a.shell.window_destroyed("main");
            if (fail) return Result<CapturedImage>(Error{"Get RGBA data failed"});
            return Result<CapturedImage>(pattern_image(d.width, d.height));
        };
        auto o = a.snip();
        EXPECT_TRUE(o.answer.ok) << fail;
        EXPECT_EQ(o.answer.value, Json(nullptr));
        EXPECT_GE(o.took, 400ms);
        EXPECT_EQ(o.ops, Ops{"minimize main"}) << fail;
        EXPECT_TRUE(o.events.empty()) << fail;
    }
}

// An empty display list becomes the snip-error text. The window is still restored first: the event
// is counted after four operations.
TEST(TriggerSnip, NoScreenRestoresTheWindowAndSendsTheError) {
    CaptureApp a;
    a.screen.list = [] { return Result<std::vector<DisplayRecord>>(std::vector<DisplayRecord>{}); };
    auto o = a.snip();
    EXPECT_TRUE(o.answer.ok);
    EXPECT_EQ(o.answer.value, Json(nullptr));
    EXPECT_EQ(o.ops, restored);
    ASSERT_EQ(o.events.size(), 1u);
    EXPECT_EQ(o.events[0].data["event"], "snip-error");
    EXPECT_EQ(o.events[0].data["payload"], "No screen found");
    EXPECT_EQ(a.backend.ops_before_event, std::vector<std::size_t>{4});
}

// Each refused post removes only its own operation from the log. The event, which is post 5, is
// still delivered in every case.
TEST(TriggerSnip, AWindowRequestThatCannotBeQueuedStopsNothingElse) {
    // Posts in order: minimise, unminimise, show, focus, then the event.
    const std::pair<int, Ops> cases[] = {
        {1, {"unminimize main", "show main", "focus main"}},
        {2, {"minimize main", "show main", "focus main"}},
        {3, {"minimize main", "unminimize main", "focus main"}},
        {4, {"minimize main", "unminimize main", "show main"}},
    };
    for (const auto& [refused, ops] : cases) {
        CaptureApp a;
        a.backend.refuse_post = refused;
        auto o = a.snip();
        EXPECT_EQ(o.ops, ops) << refused;
        ASSERT_EQ(o.events.size(), 1u) << refused;
        EXPECT_EQ(o.events[0].data["event"], "snip-complete");
        EXPECT_EQ(o.answer.value, Json(nullptr));
    }
}

// Post 5 is the event. Refusing it loses only the event, while the window is restored and the
// answer is still null.
TEST(TriggerSnip, AnEventThatCannotBeQueuedStillAnswersNull) {
    CaptureApp a;
    a.backend.refuse_post = 5;
    auto o = a.snip();
    EXPECT_TRUE(o.answer.ok);
    EXPECT_EQ(o.answer.value, Json(nullptr));
    EXPECT_EQ(o.ops, restored);
    EXPECT_TRUE(o.events.empty());
}

// The first entry in the list is captured even though the second is marked primary. The PNG size,
// 24 by 16, confirms which one was used.
TEST(TriggerSnip, CapturesTheFirstListedDisplayNotThePrimary) {
    CaptureApp a;
    a.screen.list = [] {
        return Result<std::vector<DisplayRecord>>(std::vector<DisplayRecord>{
            {.id = 7, .x = 1920, .width = 24, .height = 16, .primary = false},
            {.id = 3, .width = 64, .height = 48, .primary = true},
        });
    };
    auto o = a.snip();
    EXPECT_EQ(a.screen.captured_ids, std::vector<std::uint32_t>{7});
    ASSERT_EQ(o.events.size(), 1u);
    const auto png = decode_capture_image(o.events[0].data["payload"].get<std::string>());
    EXPECT_EQ(png.width, 24u);
    EXPECT_EQ(png.height, 16u);
}

// Both calls are started before either is awaited. Each answers null, each sends its own
// snip-complete, and each minimises and focuses main once.
TEST(TriggerSnip, TwoCallsAtOnceRunIndependently) {
    CaptureApp a;
    // Each capture waits until both are inside capture_screen: only calls that are not serialised
    // get past it.
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;
    bool both = true;
    a.screen.capture = [&](const DisplayRecord& d) {
        std::unique_lock lock(m);
        ++inside;
        cv.notify_all();
        // wait_for with a predicate returns false only on timeout. If the captures ran one after
        // the other, the first would wait 10 s alone and clear both.
        if (!cv.wait_for(lock, 10s, [&] { return inside == 2; })) both = false;
        return Result<CapturedImage>(pattern_image(d.width, d.height));
    };
    auto first = call_async(a.shell, "trigger_snip", Json::object());
    auto second = call_async(a.shell, "trigger_snip", Json::object());
    ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(first.get().value, Json(nullptr));
    EXPECT_EQ(second.get().value, Json(nullptr));
    EXPECT_TRUE(both) << "the second capture only ran after the first";
    a.backend.drain();
    const auto events = a.backend.delivered();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].data["event"], "snip-complete");
    EXPECT_EQ(events[1].data["event"], "snip-complete");
    auto ops = a.backend.ops();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "minimize main"), 2);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "focus main"), 2);
}

// Enumeration errors keep their own text after screen_enumeration_prefix, and capture errors are
// prefixed with "capture error: ". A buffer shorter than width*height*4 (4*2*4=32 bytes wanted, 31
// given), or a size whose byte count overflows, gives image_buffer_failure. A zero width needs 0
// bytes, so it passes that check and reaches the encoder's own refusal.
TEST(CaptureFirstDisplay, EachFailureHasItsText) {
    using List = Result<std::vector<DisplayRecord>>;
    using Shot = Result<CapturedImage>;
    const DisplayRecord one{.id = 9, .width = 4, .height = 2};
    const std::string prefix(app::screen_enumeration_prefix);
    const std::string buffer(app::image_buffer_failure);
    struct Case {
        const char* what;
        List list;
        Shot shot;
        std::string text;
    };
    const Case cases[] = {
        {"enumeration refused", Error{"BadRequest (invalid request code or no such operation)"},
         pattern_image(1, 1), prefix + "BadRequest (invalid request code or no such operation)"},
        {"no display", std::vector<DisplayRecord>{}, pattern_image(1, 1), "No screen found"},
        {"display vanished", std::vector{one}, Error{"Can't find a display by id 9"},
         "capture error: Can't find a display by id 9"},
        {"read back failed", std::vector{one}, Error{"Get RGBA data failed"},
         "capture error: Get RGBA data failed"},
        {"short read back", std::vector{one}, Error{"buffer not big enough"},
         "capture error: buffer not big enough"},
        {"system text", std::vector{one}, Error{"BadMatch (invalid parameter attributes)"},
         "capture error: BadMatch (invalid parameter attributes)"},
        {"pixels short of the size", std::vector{one}, CapturedImage{4, 2, platform::PixelBuffer(31, 0)},
         buffer},
        {"size overflows", std::vector{one},
         CapturedImage{0xFFFFFFFFu, 0xFFFFFFFFu, platform::PixelBuffer(64, 0)}, buffer},
        {"encoder refuses", std::vector{one}, CapturedImage{0, 2, {}},
         "PNG write error: image width or height is zero"},
    };
    for (const auto& c : cases) {
        FakeScreen screen;
        // The lambdas capture the case by reference and return copies of its results, so each call
        // sees the same list and shot.
        screen.list = [&] { return c.list; };
        screen.capture = [&](const DisplayRecord&) { return c.shot; };
        auto r = app::capture_first_display(screen);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error_text(), c.text) << c.what;
    }
}

// A 5 by 3 image needs 60 bytes. The 9 bytes of 0x42 appended after them must not reach the PNG,
// which decodes to exactly the original 60.
TEST(CaptureFirstDisplay, SpareBytesBeyondTheImageAreLeftOut) {
    FakeScreen screen;
    auto img = pattern_image(5, 3);
    const auto exact = img.pixels;
    img.pixels.resize(img.pixels.size() + 9, 0x42);
    screen.capture = [&](const DisplayRecord&) { return Result<CapturedImage>(img); };
    auto r = app::capture_first_display(screen);
    ASSERT_TRUE(r.ok()) << r.error_text();
    const auto png = decode_capture_image(*r);
    EXPECT_EQ(png.width, 5u);
    EXPECT_TRUE(std::ranges::equal(png.rgba, exact));
}

// Widths are tried in order until all three remainders have been seen, and emplace keeps the first
// PNG found for each. Base64 of n bytes ends in "==" when n%3 is 1 and in "=" when it is 2; a
// 100-byte PNG, for example, gives 33 full groups and one final group ending in "==".
TEST(CaptureFirstDisplay, Base64PaddingFollowsThePngSize) {
    // Finds small images whose PNG sizes leave 1 and 2 bytes over a multiple of 3, then checks that
    // the image text ends in "==" and "=" and decodes back to that PNG.
    std::map<std::size_t, std::pair<std::uint32_t, std::vector<std::uint8_t>>> by_rest;
    for (std::uint32_t w = 1; w < 64 && by_rest.size() < 3; ++w) {
        auto img = pattern_image(w, 3);
        auto png = platform::encode_png(img.pixels, w, 3);
        ASSERT_TRUE(png.ok());
        by_rest.emplace(png->size() % 3, std::pair{w, *png});
    }
    ASSERT_TRUE(by_rest.count(1) && by_rest.count(2));
    for (std::size_t rest : {1u, 2u}) {
        const auto& [w, png] = by_rest[rest];
        FakeScreen screen;
        // w is copied into the closure so the list function does not refer to the binding.
        screen.list = [w = w] {
            return Result<std::vector<DisplayRecord>>(
                std::vector<DisplayRecord>{{.id = 1, .width = w, .height = 3}});
        };
        auto text = app::capture_first_display(screen);
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(text->size() % 4, 0u);
        const std::string last3 = text->substr(text->size() - 3);
        // Only the expected number of trailing characters may be '='. The next line checks that
        // the character just before the padding is not '=' as well.
        EXPECT_EQ(last3, rest == 1 ? last3.substr(0, 1) + "==" : last3.substr(0, 2) + "=") << png.size();
        EXPECT_NE(last3[rest == 1 ? 0 : 1], '=') << png.size();
        // Decoding the capture's text must give back exactly the bytes that encode_png produced
        // for the same pattern.
        EXPECT_EQ(base64_decode(*text).value(), png);
    }
}

// Three words in memory order: blue, green, red, fourth byte. Without has_alpha the fourth byte is
// ignored and alpha becomes 0xFF; with has_alpha it is copied through unchanged.
TEST(ScreenPixels, PaddingBecomesOpaqueAlphaIsKept) {
    // Little-endian BGRX words: blue, green, red, fourth byte in memory.
    const std::vector<std::uint8_t> src = {
        0x10, 0x20, 0x30, 0x00,  // padding 0 (the background)
        0x11, 0x21, 0x31, 0xFF,  // padding 255 (some windows)
        0x12, 0x22, 0x32, 0x5A,  // arbitrary (antialiased edges)
    };
    // Enough pixels for the vector loop and its tail.
    std::vector<std::uint8_t> many;
    // Seven copies give 21 pixels, enough to run the vector loop and its tail.
    for (int i = 0; i < 7; ++i) many.insert(many.end(), src.begin(), src.end());
    const std::uint32_t n = static_cast<std::uint32_t>(many.size() / 4);
    for (bool alpha : {false, true}) {
        platform::PixelLayout layout;
        layout.has_alpha = alpha;
        std::vector<std::uint8_t> out(many.size());
        // The second argument is the bytes per row; with one row, that is the whole buffer.
        platform::screen_pixels_to_rgba(many.data(), many.size(), n, 1, layout, out.data());
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* s = &many[i * 4];
            const std::uint8_t* d = &out[i * 4];
            EXPECT_EQ(d[0], s[2]);
            EXPECT_EQ(d[1], s[1]);
            EXPECT_EQ(d[2], s[0]);
            EXPECT_EQ(d[3], alpha ? s[3] : 0xFF) << "pixel " << i << " alpha " << alpha;
        }
    }
}

// Every input is read as one 32-bit word. Big-endian bytes 77 A0 B0 C0 give red A0, green B0, blue
// C0, with 77 as alpha only when has_alpha is set. In the 10-bit case the little-endian bytes make
// 0x3FF00200: red 0x3FF becomes 0xFF, green is 0, and blue 0x200 (512 of 1023) becomes 0x80.
TEST(ScreenPixels, OtherLayoutsAndRowPadding) {
    struct Case {
        const char* what;
        platform::PixelLayout layout;
        std::array<std::uint8_t, 4> in;
        std::array<std::uint8_t, 4> out;
    };
    const Case cases[] = {
        {"big-endian xRGB", {.big_endian = true}, {0x77, 0xA0, 0xB0, 0xC0}, {0xA0, 0xB0, 0xC0, 0xFF}},
        {"big-endian ARGB",
         {.big_endian = true, .has_alpha = true},
         {0x77, 0xA0, 0xB0, 0xC0},
         {0xA0, 0xB0, 0xC0, 0x77}},
        {"RGBX masks",
         {.red_mask = 0xFF, .green_mask = 0xFF00, .blue_mask = 0xFF0000},
         {1, 2, 3, 4},
         {1, 2, 3, 0xFF}},
        // 10 bits a channel (depth 30): red all ones, green zero, blue half.
        {"10-bit",
         {.red_mask = 0x3FF00000, .green_mask = 0xFFC00, .blue_mask = 0x3FF},
         {0x00, 0x02, 0xF0, 0x3F},
         {0xFF, 0x00, 0x80, 0xFF}},
    };
    for (const auto& c : cases) {
        // Two rows, 8 bytes apart, one pixel each: the gap must be skipped.
        std::vector<std::uint8_t> src(16, 0xEE);
        std::copy(c.in.begin(), c.in.end(), src.begin());
        std::copy(c.in.begin(), c.in.end(), src.begin() + 8);
        std::vector<std::uint8_t> out(8);
        platform::screen_pixels_to_rgba(src.data(), 8, 1, 2, c.layout, out.data());
        EXPECT_EQ((std::vector<std::uint8_t>(out.begin(), out.begin() + 4)),
                  (std::vector<std::uint8_t>(c.out.begin(), c.out.end())))
            << c.what;
        // The second row, read after skipping the gap, must match the first pixel exactly.
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4, out.begin() + 4)) << c.what;
    }
}

// --- The X11 source on a real server ---

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

// Asks the shell whether the program is on PATH; only a zero status counts as present.
bool have_program(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Xvfb on a free display (-displayfd), stopped by its pid; -noreset keeps the root picture after
// the client that drew it has gone.
class Xvfb {
  public:
    // The child runs Xvfb, which writes its chosen display number and a newline to the pipe. If
    // Xvfb cannot be run, or fork fails, the write end closes without a number, the read hits end
    // of file, and display() stays empty, which start() reports as a failure.
    Xvfb(std::uint32_t w, std::uint32_t h, std::vector<std::string> extra = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            std::vector<std::string> args = {
                "Xvfb",     "-displayfd", std::to_string(fds[1]),
                "-screen",  "0",          std::to_string(w) + "x" + std::to_string(h) + "x24",
                "-noreset", "-nolisten",  "tcp"};
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            std::freopen("/dev/null", "w", stderr);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    // Only a child that was actually forked is stopped. waitpid reaps it, so no zombie is left
    // between tests.
    ~Xvfb() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& display() const { return m_display; }

  private:
    pid_t m_pid = -1;
    std::string m_display;
};

struct Picture {
    std::uint32_t w, h;
    std::vector<std::uint8_t> rgb;
    std::uint8_t r(std::uint32_t x, std::uint32_t y) const { return rgb[(std::size_t{y} * w + x) * 3]; }
};

// Every pixel differs from its neighbours, and the three channels vary independently; another
// `shift` gives a picture that differs everywhere.
Picture make_picture(std::uint32_t w, std::uint32_t h, std::uint8_t shift = 0) {
    Picture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = &p.rgb[(std::size_t{y} * w + x) * 3];
            px[0] = static_cast<std::uint8_t>(x * 5 + y + shift);
            px[1] = static_cast<std::uint8_t>(y * 3 + (x >> 4) + shift);
            px[2] = static_cast<std::uint8_t>((x ^ y) * 7 + shift);
        }
    return p;
}

// The name includes the pid, so test processes running side by side do not overwrite each other's
// file. The stream closes when the function returns, so the file is complete before anyone opens
// it.
std::filesystem::path write_ppm(const Picture& p) {
    auto path =
        std::filesystem::temp_directory_path() / ("capture-test-" + std::to_string(getpid()) + ".ppm");
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << p.w << " " << p.h << "\n255\n";
    out.write(reinterpret_cast<const char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    return path;
}

// The picture's rectangle as RGBA with opaque alpha: what the capture must hand over.
std::vector<std::uint8_t> expected_rgba(const Picture& p, int x0, int y0, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* px = &p.rgb[((y + y0) * std::size_t{p.w} + x + x0) * 3];
            out.insert(out.end(), {px[0], px[1], px[2], 255});
        }
    return out;
}

struct ListedMonitor {
    int x, y;
    std::uint32_t w, h;
};

// `xrandr --listmonitors` lines " 0: +*name 160/40x240/60+0+0  output", in the server's order.
std::vector<ListedMonitor> xrandr_monitors(const std::string& display) {
    std::istringstream lines(run("DISPLAY=" + display + " xrandr --listmonitors"));
    std::vector<ListedMonitor> out;
    std::string line;
    while (std::getline(lines, line)) {
        unsigned w, h;
        int x, y;
        auto colon = line.find(": ");
        if (colon == std::string::npos || line.rfind("Monitors", 0) == 0) continue;
        std::istringstream fields(line.substr(colon + 2));
        std::string name, geometry;
        fields >> name >> geometry;
        // %*u skips the millimetre sizes. For example, "160/40x240/60+0+0" gives width 160, height
        // 240 at (0, 0). Lines that do not parse are left out.
        if (std::sscanf(geometry.c_str(), "%u/%*ux%u/%*u+%d+%d", &w, &h, &x, &y) == 4)
            out.push_back({x, y, w, h});
    }
    return out;
}

class X11Screen : public ::testing::Test {
  protected:
    // Skipping in SetUp stops the test body from running when a tool is missing.
    void SetUp() override {
        for (const char* tool : {"Xvfb", "display", "xrandr"})
            if (!have_program(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    }
    // Replacing m_x stops any previous server first. DISPLAY is set for the whole process, so the
    // system screen source connects to this server, and the picture with shift 0 is then drawn as
    // the root background.
    void start(std::uint32_t w, std::uint32_t h, std::vector<std::string> extra = {}) {
        m_x = std::make_unique<Xvfb>(w, h, std::move(extra));
        ASSERT_FALSE(m_x->display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", m_x->display().c_str(), 1);
        draw(make_picture(w, h));
    }
    void draw(Picture picture) {
        m_picture = std::move(picture);
        const auto ppm = write_ppm(m_picture);
        // display sets the root background and leaves; its exit status is of no use here.
        (void)std::system(
            ("DISPLAY=" + m_x->display() + " display -window root " + ppm.string() + " 2>/dev/null").c_str());
        std::filesystem::remove(ppm);
    }
    // A failing xrandr command fails the test, so later checks never run against a layout that was
    // not applied.
    void xrandr(const std::string& args) {
        ASSERT_EQ(std::system(("DISPLAY=" + m_x->display() + " xrandr " + args).c_str()), 0) << args;
    }
    void TearDown() override { m_x.reset(); }

    std::unique_ptr<Xvfb> m_x;
    Picture m_picture{};
};

// "-extension NAME" starts a server without that extension, so the copy is checked with each path
// removed in turn. Each server is stopped before the next one starts.
TEST_F(X11Screen, CopiesTheWholeScreenExactlyWithOrWithoutSharedMemoryAndRandR) {
    const std::vector<std::string> variants[] = {{}, {"-extension", "MIT-SHM"}, {"-extension", "RANDR"}};
    for (const auto& extra : variants) {
        SCOPED_TRACE(extra.empty() ? "default server" : "without " + extra[1]);
        start(333, 201, extra);
        auto& source = platform::system_screen_source();
        auto screens = source.list_screens();
        ASSERT_TRUE(screens.ok()) << screens.error_text();
        ASSERT_EQ(screens->size(), 1u);
        const DisplayRecord& d = screens->front();
        EXPECT_EQ(d.width, 333u);
        EXPECT_EQ(d.height, 201u);
        EXPECT_EQ(d.scale_factor, 1.0f);
        EXPECT_EQ(d.rotation, 0.0f);
        auto shot = source.capture_screen(d);
        ASSERT_TRUE(shot.ok()) << shot.error_text();
        EXPECT_EQ(shot->width, 333u);
        EXPECT_EQ(shot->height, 201u);
        EXPECT_TRUE(std::ranges::equal(shot->pixels, expected_rgba(m_picture, 0, 0, 333, 201)))
            << "pixels differ from the picture";
        m_x.reset();
    }
}

TEST_F(X11Screen, TwoMonitorsGiveTheFirstTheServerLists) {
    start(320, 200);
    // "right" is added first; which monitor counts as first comes from the server's own listing,
    // not from position.
    xrandr("--setmonitor right 120/30x150/40+200+50 none");
    xrandr("--setmonitor left 200/50x200/50+0+0 none");
    const auto listed = xrandr_monitors(m_x->display());
    ASSERT_GE(listed.size(), 2u);

    auto& source = platform::system_screen_source();
    auto screens = source.list_screens();
    ASSERT_TRUE(screens.ok()) << screens.error_text();
    ASSERT_EQ(screens->size(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ((*screens)[i].x, listed[i].x) << i;
        EXPECT_EQ((*screens)[i].y, listed[i].y) << i;
        EXPECT_EQ((*screens)[i].width, listed[i].w) << i;
        EXPECT_EQ((*screens)[i].height, listed[i].h) << i;
    }

    // Through the command's own steps: the first listed monitor, at its size, nothing else.
    auto text = app::capture_first_display(source);
    ASSERT_TRUE(text.ok()) << text.error_text();
    const auto png = decode_capture_image(*text);
    ASSERT_TRUE(png.ok);
    const ListedMonitor& first = listed.front();
    EXPECT_EQ(png.width, first.w);
    EXPECT_EQ(png.height, first.h);
    EXPECT_TRUE(png.rgba == expected_rgba(m_picture, first.x, first.y, first.w, first.h));

    // A display that went away between listing and copying is named by its id.
    DisplayRecord gone = screens->front();
    // Flipping bits gives an id that no longer names the listed monitor.
    gone.id ^= 0x5A5A5A5Au;
    auto missing = source.capture_screen(gone);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error_text(), "Can't find a display by id " + std::to_string(gone.id));
}

TEST_F(X11Screen, ACopyTheServerRefusesGivesItsTextAndThePixelsStayOurs) {
    // A monitor reaching past the screen: the server refuses the copy. The error reaches us as a
    // value; the process-wide X error handler (whose default exits) is never involved.
    start(320, 200);
    // This monitor, 400 by 300, is larger than the 320 by 200 screen.
    xrandr("--setmonitor big 400/100x300/100+0+0 none");
    auto text = app::capture_first_display(platform::system_screen_source());
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error_text(), "capture error: BadMatch (invalid parameter attributes)");
}

// Capture the first listed display as the command does.
Result<CapturedImage> capture_first(platform::ScreenSource& source) {
    auto screens = source.list_screens();
    if (!screens) return screens.error();
    if (screens->empty()) return Error{"no display listed"};
    return source.capture_screen(screens->front());
}

TEST_F(X11Screen, EachCaptureSeesTheScreenAsItIsNow) {
    // Later captures reuse what the first set up; the monitors, their sizes and the pixels must
    // still be the server's at the time of each call.
    start(320, 200);
    auto& source = platform::system_screen_source();
    struct Step {
        const char* xrandr;  // applied before the capture, nullptr for none
        std::uint8_t shift;  // the picture drawn before it
    };
    const Step steps[] = {
        {nullptr, 0},
        {"--setmonitor small 120/30x90/20+40+30 none", 30},
        {"--delmonitor small", 60},                          // bigger than the last copy
        {"--setmonitor tall 64/10x190/40+250+5 none", 120},  // smaller again, other row length
        {"--delmonitor tall", 180},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.xrandr ? step.xrandr : "initial screen");
        if (step.xrandr) xrandr(step.xrandr);
        // The first step has shift 0 and keeps the picture that start drew.
        if (step.shift != 0) draw(make_picture(320, 200, step.shift));
        const auto listed = xrandr_monitors(m_x->display());
        ASSERT_FALSE(listed.empty());
        const ListedMonitor& first = listed.front();
        auto shot = capture_first(source);
        ASSERT_TRUE(shot.ok()) << shot.error_text();
        EXPECT_EQ(shot->width, first.w);
        EXPECT_EQ(shot->height, first.h);
        EXPECT_TRUE(
            std::ranges::equal(shot->pixels, expected_rgba(m_picture, first.x, first.y, first.w, first.h)))
            << "pixels differ from the picture on the screen";
    }
}

TEST_F(X11Screen, CapturesAtTheSameTimeEachGetTheWholeScreen) {
    start(1280, 720);
    const auto expected = expected_rgba(m_picture, 0, 0, 1280, 720);
    auto& source = platform::system_screen_source();
    auto screens = source.list_screens();
    ASSERT_TRUE(screens.ok()) << screens.error_text();
    const DisplayRecord display = screens->front();

    // The threads count down, then spin until all of them have arrived, so the captures overlap.
    // Each thread writes only its own entry in failures and stops at its first failure.
    constexpr int threads = 3, rounds = 6;
    std::atomic<int> waiting{threads};
    std::vector<std::string> failures(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (int i = 0; i < rounds && failures[t].empty(); ++i) {
                auto shot = source.capture_screen(display);
                if (!shot)
                    failures[t] = shot.error_text();
                else if (shot->width != 1280 || shot->height != 720 ||
                         !std::ranges::equal(shot->pixels, expected))
                    failures[t] = "round " + std::to_string(i) + ": pixels differ from the picture";
            }
        });
    for (auto& w : workers) w.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

TEST_F(X11Screen, NoServerIsAnEnumerationError) {
    // Display 65000 is assumed not to be running. The error text quotes the display name exactly
    // as it was given.
    setenv("DISPLAY", ":65000", 1);
    auto screens = platform::system_screen_source().list_screens();
    ASSERT_FALSE(screens.ok());
    EXPECT_EQ(screens.error_text(), "cannot open display \":65000\"");
}

}  // namespace
}  // namespace brivel::testing
