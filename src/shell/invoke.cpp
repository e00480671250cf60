/*
 * Turns a command's answer into JSON text and hands it to the responder's sink, at most once per
 * responder. Both respond paths take the sink out before calling it, so a later call finds it
 * empty and faults. Errors reach the page as a JSON string of their text, with the sink's flag
 * false.
 */
#include "shell/invoke.h"

#include "shell/base_names.h"
#include "shell/json_text.h"

namespace shell {

namespace {
std::string serialise(const Json& value) {
    return dump_json(value);
}
// OrderedJson has its own writer; dump_json takes only Json, and this keeps members in their
// insertion order.
std::string serialise(const OrderedJson& value) {
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}
}  // namespace

void Responder::respond(Result<Json> answer) {
    // The sink is taken on first use, so a second answer finds none.
    if (!m_sink) fault("a command answered twice, or without a channel");
    Sink sink = std::move(m_sink);
    // A moved-from std::function is left in a valid but unspecified state, so clearing it
    // explicitly is what makes the empty check above reliable.
    m_sink = nullptr;
    if (answer.ok())
        sink(true, serialise(answer.value()));
    else
        sink(false, serialise(Json(answer.error_text())));
}

void Responder::respond_ordered(const OrderedJson& value) {
    if (!m_sink) fault("a command answered twice, or without a channel");
    Sink sink = std::move(m_sink);
    m_sink = nullptr;
    sink(true, serialise(value));
}

void respond_to_invoke(InvokeRequest& request, Result<Json> answer) {
    request.responder.respond(std::move(answer));
}

void respond_to_invoke_ordered(InvokeRequest& request, const OrderedJson& value) {
    request.responder.respond_ordered(value);
}

}  // namespace shell
