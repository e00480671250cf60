/*
 * Serves a page's event commands. It reads and checks the `event` argument first. Then listen
 * records a callback in the shell's event registry, unlisten drops one, and emit or emit_to
 * forward the call's payload to emit_event or emit_event_to. Every branch ends in exactly one
 * respond_to_invoke on the request, with either a value or an Error. Argument errors name the
 * command as "plugin:event|<command>", e.g. "plugin:event|listen".
 */
#include "shell/event_facility.h"

#include <array>

#include "shell/command_args.h"
#include "shell/events.h"
#include "shell/shell.h"

namespace shell {

namespace {

class EventFacility final : public Facility {
  public:
    const std::string& id() const override { return m_id; }

    bool knows(const std::string& command) const override {
        for (auto c : commands)
            if (command == c) return true;
        return false;
    }

    // The event name is checked before the command is looked at, so a bad name is rejected the
    // same way for all four commands. Any command that is not listen, unlisten or emit falls
    // through to the emit_to branch; knows admits only the four names.
    void handle(const std::string& command, InvokeRequest request, const std::vector<GrantEntry>&) override {
        std::string cmd = "plugin:event|" + command;
        auto event = read_command_arg<std::string>(cmd, "event", request);
        if (!event) return respond_to_invoke(request, event.error());
        if (!is_valid_event_name(*event))
            return respond_to_invoke(request, Error{std::string(invalid_event_name_text)});
        const Json& args = request.body.args;
        Shell& shell = request.app.shell();

        if (command == "listen") {
            auto handler = args.find("handler");
            // The handler must be a non-negative integer. For example, 7 is accepted and stored as
            // callback id 7, while -1, 7.5 or "7" get the `handler` error.
            if (handler == args.end() || !handler->is_number_integer() || handler->get<std::int64_t>() < 0)
                return respond_to_invoke(request,
                                         Error{invalid_args_text(cmd, "handler", "expected a callback id")});
            // The reply is the registry's new listener id, which is what unlisten expects as
            // eventId.
            auto id = shell.events().listen(*event, request.webview_label, handler->get<std::uint64_t>());
            return respond_to_invoke(request, Json(id));
        }
        if (command == "unlisten") {
            auto event_id = read_command_arg<std::uint32_t>(cmd, "eventId", request);
            if (!event_id) return respond_to_invoke(request, event_id.error());
            // Nothing is removed unless both the id and the event name match, yet the answer is
            // null either way.
            shell.events().unlisten(*event, *event_id);
            return respond_to_invoke(request, Json(nullptr));
        }
        // Taken out of the call, not copied: it may be megabytes.
        Json payload = nullptr;
        // The request was taken by value, so moving the payload out of its args does not reach the
        // caller's object. A call without a payload sends null.
        if (auto it = request.body.args.find("payload"); it != request.body.args.end())
            payload = std::move(*it);
        if (command == "emit") {
            auto r = emit_event(request.app, *event, std::move(payload));
            return respond_to_invoke(request, r ? Result<Json>(Json(nullptr)) : Result<Json>(r.error()));
        }
        // emit_to: the target is a label, or {"kind": ..., "label": ...}.
        auto target = args.find("target");
        std::string label;
        // A plain string is the label. From an object only the string `label` is used and `kind`
        // is not read, so {"kind": "Any", "label": "main"} targets "main". A number, or an object
        // without a string label, gets the `target` error.
        if (target != args.end() && target->is_string())
            label = target->get<std::string>();
        else if (target != args.end() && target->is_object() && target->contains("label") &&
                 (*target)["label"].is_string())
            label = (*target)["label"].get<std::string>();
        else
            return respond_to_invoke(request, Error{invalid_args_text(cmd, "target", "expected a label")});
        auto r = emit_event_to(request.app, label, *event, std::move(payload));
        respond_to_invoke(request, r ? Result<Json>(Json(nullptr)) : Result<Json>(r.error()));
    }

  private:
    // knows checks this list, not the `event` manifest, so the two must name the same commands.
    static constexpr std::array<std::string_view, 4> commands{"emit", "emit_to", "listen", "unlisten"};
    std::string m_id = "event";
};

}  // namespace

std::unique_ptr<Facility> make_event_facility() {
    return std::make_unique<EventFacility>();
}

}  // namespace shell
