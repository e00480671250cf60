// Arbitrary bytes as a page's message through the bridge: parsing, the key check, the routing to
// the dispatcher and the facilities. Nothing may crash, and no call is answered twice (a second
// answer is a fault and aborts).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fake_backend.h"
#include "shell/bridge.h"
#include "shell/facilities.h"

namespace {

using base::Json;
using namespace brivel;

struct Harness {
    Harness() {
        shell::install_facilities(app.shell);
        // The own commands answer at once, so every routed call ends inside one input.
        app.shell.set_command_dispatcher([](shell::InvokeRequest& request) {
            if (request.name == "refuse") return false;
            shell::respond_to_invoke(
                request, Json(request.body.is_bytes ? Json(request.body.bytes.size()) : request.body.args));
            return true;
        });
    }
    testing::FakeApp app;
};

const char* const kUrls[] = {
    "brivel://localhost/index.html", "https://elsewhere.test/", "",
    "brivel://localhostx/",          "brivel://localhost",      "BRIVEL://LOCALHOST/a"};
const char* const kWindows[] = {"main", "overlay", "", "gone"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness* harness = new Harness();
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // "@K" stands for the shell's current key, so inputs can get past the key check.
    const std::string& key = harness->app.shell.invoke_key();
    for (std::size_t at = text.find("@K"); at != std::string::npos; at = text.find("@K", at + key.size()))
        text.replace(at, 2, key);

    const std::string window = kWindows[selector % 4];
    shell::CallerInfo caller{window, (selector & 0x80) ? std::string("other") : window,
                             kUrls[(selector >> 2) % 6]};
    harness->app.backend.run_on_main([&] {
        harness->app.shell.handle_ipc(text, caller, shell::Responder([](bool ok, const std::string& text) {
                                          // Every answer is JSON; a rejection is a JSON string.
                                          Json value = Json::parse(text);
                                          if (!ok && !value.is_string()) std::abort();
                                      }));
    });
    harness->app.backend.drain();
    return 0;
}
