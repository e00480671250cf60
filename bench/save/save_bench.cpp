// Saving one full-screen capture: upload_capture through the shell's routing against curl
// sending the same bytes and the same row to the same endpoints, both against the dev backend.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/brivel_state.h"
#include "app/library_paths.h"
#include "app/upload.h"
#include "brivel/settings.h"
#include "call_helper.h"
#include "dev_backend.h"
#include "platform/base_names.h"
#include "platform/clock.h"
#include "platform/uuid.h"

// Handed to posix_spawnp so curl runs with this process's environment variables.
extern char** environ;

namespace {

using namespace brivel;
using Clock = std::chrono::steady_clock;

// Wall time on the steady clock from t to now, in milliseconds.
double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Takes a copy so sorting leaves the caller's samples in run order. With an even count it returns
// the upper middle value; for example, 4 samples give index 2. It needs at least one sample.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
// Index n*9/10 of the sorted copy: 15 runs give index 13, the second slowest, and 10 runs give
// index 9, the slowest.
double p90(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 9 / 10)];
}

// Runs curl with the arguments; its stdout (the status codes) comes back.
std::string run_curl(const std::vector<std::string>& args) {
    // One pipe: curl writes its -w output into out[1], and this process reads it from out[0].
    int out[2];
    if (pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // In the child only, the pipe's write end becomes stdout and the read end is closed, so the
    // child holds no reader.
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawnp searches PATH for curl; a failed spawn aborts the whole benchmark.
    if (posix_spawnp(&pid, "curl", &fa, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its own write end, or the read below would never see end of file while
    // this process still held a writer.
    close(out[1]);
    std::string text;
    char buf[256];
    // Reads until end of file (0) or an error (-1).
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status;
    // Reaps the child. Its exit status is not examined; the caller judges the run by the printed
    // status codes alone.
    waitpid(pid, &status, 0);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CAPTURE.png [ITERATIONS]\n", argv[0]);
        return 2;
    }
    const std::string png_path = argv[1];
    // Defaults to 15 timed runs of each kind.
    const int iterations = argc > 2 ? std::atoi(argv[2]) : 15;
    std::ifstream in(png_path, std::ios::binary);
    // Reads the whole file into memory; an unreadable path yields an empty vector, which the check
    // below reports.
    const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    if (png.empty()) {
        std::fprintf(stderr, "cannot read %s\n", png_path.c_str());
        return 2;
    }
    // Encoded once, before any timing, and reused by every upload_capture call as the page would
    // send it.
    const std::string image_base64 = base64_encode(png);

    auto& backend = testing::dev_backend();
    // A fresh account per run: the process id in the address keeps repeated runs from meeting an
    // existing user.
    const std::string email = "bench" + std::to_string(getpid()) + "@bench.test";
    const std::string user_id = backend.create_user(email, "bench-password-2026").at("id").get<std::string>();
    // The bearer token used by both the shell state and the curl headers, so both paths act as the
    // same user.
    const std::string token = backend.token_for(email).at("access_token").get<std::string>();
    const std::string anon_key(settings::anon_key);

    testing::FakeApp app;
    // The state starts already signed in, so upload_capture finds a token and user id without a
    // save_auth call through the shell.
    auto state = std::make_shared<app::BrivelState>(backend.url(), anon_key);
    state->save_auth(token, user_id);
    app.shell.register_state(state);
    // With the app's dispatcher installed, testing::call reaches upload_capture by the same
    // routing a page invoke takes.
    app.shell.set_command_dispatcher(app::dispatch_command);

    // mkdtemp fills in the XXXXXX in place and creates the directory; the curl row file lives
    // there and is removed at the end.
    char dir_tmpl[] = "/tmp/brivel-bench-save-XXXXXX";
    const std::string dir = mkdtemp(dir_tmpl);
    const std::string row_file = dir + "/row.json";

    // Times one upload_capture call through the shell. A failed call, or a success field other
    // than true, ends the benchmark with status 1, so no failed save is ever counted.
    auto brivel_save = [&] {
        const Json args = {{"imageBase64", image_base64},
                           {"filename", "capture.png"},
                           {"tags", Json::array({"bench"})},
                           {"note", "benchmark capture"},
                           {"intent", ""}};
        const auto t = Clock::now();
        auto r = testing::call(app.shell, "upload_capture", args);
        const double ms = ms_since(t);
        if (!r.ok || r.value.at("success") != true) {
            std::fprintf(stderr, "upload_capture failed: %s\n", r.value.dump().c_str());
            std::exit(1);
        }
        return ms;
    };
    auto curl_save = [&] {
        // The same work minus the host: a fresh name, the same image bytes, the same kind of row.
        const std::string path =
            app::object_path(user_id, platform::format_uuid(platform::new_uuid_v4()), "png");
        // The path, row and row file are made before the clock starts, so only the two HTTP
        // requests are timed.
        app::ScreenshotRow row;
        row.user_id = user_id;
        row.file_url = path;
        row.image_url = app::public_image_address(backend.url(), path);
        row.filename = "capture.png";
        row.created_at = platform::utc_now_rfc3339();
        row.tags = {"bench"};
        row.notes = "benchmark capture";
        std::ofstream(row_file) << app::write_screenshot_row(row);
        const auto t = Clock::now();
        // One curl process sends two requests joined by --next: first the PNG file's bytes to the
        // storage path, then the row as JSON. -w prints each status code on its own line.
        const std::string codes = run_curl({"curl",
                                            "-sS",
                                            "-o",
                                            "/dev/null",
                                            "-w",
                                            "%{http_code}\\n",
                                            "-X",
                                            "POST",
                                            app::upload_address(backend.url(), path),
                                            "-H",
                                            "Authorization: Bearer " + token,
                                            "-H",
                                            "Content-Type: image/png",
                                            "-H",
                                            "apikey: " + anon_key,
                                            "--data-binary",
                                            "@" + png_path,
                                            "--next",
                                            "-sS",
                                            "-o",
                                            "/dev/null",
                                            "-w",
                                            "%{http_code}\\n",
                                            "-X",
                                            "POST",
                                            app::row_insert_address(backend.url()),
                                            "-H",
                                            "Authorization: Bearer " + token,
                                            "-H",
                                            "apikey: " + anon_key,
                                            "-H",
                                            "Content-Type: application/json",
                                            "-H",
                                            "Prefer: return=representation",
                                            "--data-binary",
                                            "@" + row_file});
        const double ms = ms_since(t);
        // Expects exactly 200 for the upload and then 201 for the insert; any other code, or a
        // missing request, stops the benchmark.
        if (codes != "200\n201\n") {
            std::fprintf(stderr, "curl save failed: %s\n", codes.c_str());
            std::exit(1);
        }
        return ms;
    };

    // The host's own work in a save: decoding the page's text and writing the row.
    auto host_work = [&] {
        const auto t = Clock::now();
        auto bytes = base64_decode(image_base64);
        app::ScreenshotRow row;
        row.file_url = app::object_path(user_id, platform::format_uuid(platform::new_uuid_v4()), "png");
        row.created_at = platform::utc_now_rfc3339();
        std::string text = app::write_screenshot_row(row);
        const double ms = ms_since(t);
        // Checked after the clock stops, so the check itself is not counted.
        if (!bytes.ok() || text.empty()) std::exit(1);
        return ms;
    };

    // Runs two untimed rounds of each path before measuring; their times are discarded.
    for (int i = 0; i < 2; ++i) {  // warm-up: first connections, page cache
        brivel_save();
        curl_save();
    }
    std::vector<double> brivel, curl, host;
    for (int i = 0; i < iterations; ++i) {
        // Interleaved, so drift on a shared machine hits both alike.
        brivel.push_back(brivel_save());
        curl.push_back(curl_save());
        // host_work runs in the same loop, so it sees the same machine load as the two saves.
        host.push_back(host_work());
    }
    // The file goes first because rmdir only removes an empty directory.
    std::remove(row_file.c_str());
    rmdir(dir.c_str());

    const double b = median(brivel), c = median(curl), h = median(host);
    // The 1920x1080 in this heading is fixed text; only the byte counts and the run count come
    // from the input.
    std::printf("save of a 1920x1080 capture: %zu bytes PNG, %zu characters base64, %d runs each\n",
                png.size(), image_base64.size(), iterations);
    std::printf("%-28s %10s %10s\n", "", "median ms", "p90 ms");
    std::printf("%-28s %10.1f %10.1f\n", "brivel upload_capture", b, p90(brivel));
    std::printf("%-28s %10.1f %10.1f\n", "curl (same bytes and row)", c, p90(curl));
    // Example: b = 55 and c = 50 print 5.0 ms and 10%.
    std::printf("host overhead (brivel - curl): %.1f ms (%.0f%% of curl)\n", b - c, 100.0 * (b - c) / c);
    std::printf("host work in process (decode + row): %.1f ms (%.0f%% of curl)\n", h, 100.0 * h / c);

    // Targets, as ratios against curl doing the same transfer.
    std::vector<std::string> missed;
    // snprintf cuts a message longer than 159 characters rather than writing past the buffer.
    char buf[160];
    // Example: with curl at 50 ms the limit is 55 ms, so 56 ms misses and prints 1.12x.
    if (b > 1.10 * c) {
        std::snprintf(buf, sizeof buf, "upload_capture %.2fx curl (target <= 1.10x)", b / c);
        missed.push_back(buf);
    }
    // With curl at 50 ms, host work may take up to 5 ms.
    if (h > 0.10 * c) {
        std::snprintf(buf, sizeof buf, "host work %.0f%% of curl (target <= 10%%)", 100.0 * h / c);
        missed.push_back(buf);
    }
    // The exit status is 0 whether or not the targets are met; only this line tells the two apart.
    if (missed.empty()) {
        std::printf("save targets met\n");
    } else {
        std::string line = "save targets missed: ";
        // Joins the misses with "; " between them and none before the first.
        for (std::size_t i = 0; i < missed.size(); ++i) line += (i ? "; " : "") + missed[i];
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
