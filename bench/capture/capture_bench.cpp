// capture_bench [OUT.png]: the capture command's steps after its wait (list the displays, copy the
// first, encode the PNG, base64) in one long-lived process on $DISPLAY, once for every line read
// from standard input, so a driver can interleave its runs with a peer's. Each capture prints one
// line of key=value stage times in milliseconds (and the CPU time of all threads in the PNG step); at the end
// of input the last PNG is written to OUT.png and the peak resident memory printed.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/base_names.h"
#include "platform/png_encoder.h"
#include "platform/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of the whole process (all threads), in milliseconds.
double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace brivel;
    using namespace brivel::platform;
    const char* out_path = argc > 1 ? argv[1] : nullptr;
    ScreenSource& source = system_screen_source();
    std::vector<std::uint8_t> last_png;
    for (std::string line; std::getline(std::cin, line);) {
        const auto t0 = Clock::now();
        auto screens = source.list_screens();
        if (!screens || screens->empty()) {
            std::fprintf(stderr, "capture_bench: no display: %s\n",
                         screens ? "empty list" : screens.error_text().c_str());
            return 1;
        }
        const auto t1 = Clock::now();
        auto shot = source.capture_screen(screens->front());
        if (!shot) {
            std::fprintf(stderr, "capture_bench: capture error: %s\n", shot.error_text().c_str());
            return 1;
        }
        const auto t2 = Clock::now();
        const double cpu_before = cpu_ms();
        auto png = encode_png(shot->pixels, shot->width, shot->height);
        const double deflate_cpu = cpu_ms() - cpu_before;
        if (!png) {
            std::fprintf(stderr, "capture_bench: PNG write error: %s\n", png.error_text().c_str());
            return 1;
        }
        const auto t3 = Clock::now();
        const std::string text = base64_encode(*png);
        const auto t4 = Clock::now();
        std::printf(
            "total=%.3f list=%.3f capture=%.3f deflate=%.3f deflate_cpu=%.3f base64=%.3f "
            "png_bytes=%zu "
            "width=%u height=%u\n",
            ms(t4 - t0), ms(t1 - t0), ms(t2 - t1), ms(t3 - t2), deflate_cpu, ms(t4 - t3), png->size(),
            shot->width, shot->height);
        std::fflush(stdout);
        last_png = std::move(*png);
    }
    if (out_path) {
        std::ofstream out(out_path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(last_png.data()),
                  static_cast<std::streamsize>(last_png.size()));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_kb=%ld\n", usage.ru_maxrss);
    return 0;
}
