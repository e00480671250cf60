#include "shell/invoke.h"

#include "shell/fault.h"

namespace brivel::shell {

void Responder::respond(Result<Json> answer) {
    // The sink is taken on first use, so a second answer finds none.
    if (!m_sink) fault("a command answered twice, or without a channel");
    Sink sink = std::move(m_sink);
    m_sink = nullptr;
    if (answer.ok())
        sink(true, answer.value());
    else
        sink(false, Json(answer.error_text()));
}

void respond_to_invoke(InvokeRequest& request, Result<Json> answer) {
    request.responder.respond(std::move(answer));
}

}  // namespace brivel::shell
