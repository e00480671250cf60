// The bridge core: message parsing, the invoke key, origins, routing and events.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "call_helper.h"
#include "shell/event_facility.h"
#include "shell/json_text.h"

namespace brivel::testing {
namespace {

// The fast parser gives what the general one gives, value and number kind alike, and refuses
// what it refuses.
TEST(BridgeMessage, FastParserAgreesWithTheGeneralOne) {
    const char* agreed[] = {
        R"({"a":1,"b":-2,"c":2.5,"d":-0,"e":1e3,"f":18446744073709551615,"g":true,"h":null})",
        R"({"k":1,"k":2})",
        R"([[],{},"",[{"x":[1,[2,[3]]]}]])",
        R"("text with \"quotes\", \\, \n, \u00e9 and \ud83d\ude00")",
        R"({"big":123456789012345678901234567890,"tiny":4.9e-324})",
        "  {\"spaced\" : [ 1 , 2 ] }  ",
    };
    // Read in place: the text ends where its length says, whatever the bytes after it hold.
    auto in_place = [](std::string_view text) {
        std::string buffer(text);
        buffer.append(64, '}');
        buffer.append(" ,\"\\[");
        auto parsed =
            shell::parse_json(std::string_view(buffer).substr(0, text.size()), buffer.size() - text.size());
        return parsed ? std::optional<Json>(*parsed) : std::nullopt;
    };
    for (const char* text : agreed) {
        auto fast = shell::parse_json(text);
        Json general = Json::parse(text);
        ASSERT_TRUE(fast) << text;
        EXPECT_EQ(*fast, general) << text;
        EXPECT_EQ(fast->dump(), general.dump()) << text;
        EXPECT_EQ(in_place(text), *fast) << text;
    }
    auto kinds = shell::parse_json(R"({"u":7,"i":-7,"f":7.0})");
    EXPECT_TRUE((*kinds)["u"].is_number_unsigned());
    EXPECT_TRUE((*kinds)["i"].is_number_integer() && !(*kinds)["i"].is_number_unsigned());
    EXPECT_TRUE((*kinds)["f"].is_number_float());

    const char* refused[] = {"", "{", R"({"a":})", R"({"a":1,})", "[1 2]", "nul", "\"\xff\"", "{} {}"};
    for (const char* text : refused) {
        EXPECT_FALSE(shell::parse_json(text)) << text;
        EXPECT_FALSE(in_place(text)) << text;
    }

    std::string large(3'000'000, 'q');
    for (bool padded : {false, true}) {
        const std::string text = R"({"payload":")" + large + R"("})";
        auto big = padded ? in_place(text) : std::optional<Json>(*shell::parse_json(text));
        ASSERT_TRUE(big);
        EXPECT_EQ((*big)["payload"].get_ref<const std::string&>(), large);
    }
}

// The fast writer gives the general writer's text, escapes and invalid UTF-8 included.
TEST(BridgeMessage, FastWriterAgreesWithTheGeneralOne) {
    const std::string texts[] = {
        "",
        "plain",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "quote \" backslash \\ tab \t nl \n",
        std::string("nul \0 and \x1f", 11),
        "bad \xff byte",
        "cut \xe2\x82",
        "overlong \xc0\xaf",
        "surrogate \xed\xa0\x80",
        "a plain run of more than eight bytes, then a \" quote",
        "sixteen bytes ok\x01",
        "sixteen bytes ok\xc3\xa9 then more plain text",
        "beyond \xf4\x90\x80\x80",
        "del \x7f",
    };
    for (const auto& text : texts) {
        Json value = {{"s", text}, {text, {1, -2, 2.5, true, nullptr, text}}, {"n", {{"x", Json::object()}}}};
        EXPECT_EQ(shell::dump_json(value), value.dump(-1, ' ', false, Json::error_handler_t::replace))
            << text;
    }
    Json big = {{"payload", std::string(2'000'000, 'z')}};
    EXPECT_EQ(shell::dump_json(big), big.dump());
}

// Arrays and objects nest at most max_json_nesting deep, whichever parser reads the text: the
// fast one, or the general one that takes what the fast one refuses (here a number beyond 64
// bits). Brackets inside strings do not count.
TEST(BridgeMessage, OneNestingLimitForBothParsers) {
    const std::size_t limit = shell::max_json_nesting;
    ASSERT_EQ(limit, 1024u);
    auto arrays = [](std::size_t depth, const std::string& inner) {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    auto objects = [](std::size_t depth, const std::string& inner) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += R"({"k":)";
        return text + inner + std::string(depth, '}');
    };
    auto mixed = [](std::size_t depth, const std::string& inner) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? R"({"k":)" : "[";
        text += inner;
        for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
        return text;
    };
    const std::string general = "123456789012345678901234567890";
    struct Inner {
        std::string text;
        std::size_t levels;
    };
    // An empty container innermost is a level too.
    const Inner inners[] = {
        {"1", 0},  {general, 0}, {"\"" + std::string(3000, '[') + R"({\"[")", 0},
        {"[]", 1}, {"{}", 1},    {"[{}]", 2},
    };
    struct Case {
        std::string text;
        bool read;
    };
    std::vector<Case> cases;
    for (const auto& [inner, levels] : inners) {
        for (auto shape : {+arrays, +objects, +mixed}) {
            cases.push_back({shape(limit - levels, inner), true});
            cases.push_back({shape(limit - levels + 1, inner), false});
        }
        cases.push_back({arrays(30000, inner), false});
        cases.push_back({arrays(1, inner), true});
    }
    // The depth is the deepest point, not the count of containers.
    cases.push_back({"[" + arrays(limit - 1, "1") + "," + arrays(limit - 1, "2") + "]", true});
    for (const auto& c : cases) {
        for (std::size_t past_end : {std::size_t{0}, std::size_t{64}}) {
            std::string buffer = c.text + std::string(past_end, ']');
            auto parsed = shell::parse_json(std::string_view(buffer).substr(0, c.text.size()), past_end);
            ASSERT_EQ(parsed.ok(), c.read) << c.text.size() << " bytes: " << c.text.substr(0, 40);
            if (!c.read)
                EXPECT_EQ(parsed.error_text(), "arrays and objects nested deeper than 1024 levels");
            else
                EXPECT_EQ(shell::dump_json(*parsed), Json::parse(c.text).dump());
        }
    }
    // What is read at the limit is written, copied and compared as any value is.
    Json deepest = *shell::parse_json(mixed(limit, general));
    Json copy = deepest;
    EXPECT_EQ(copy, deepest);
    EXPECT_TRUE(shell::parse_json(shell::dump_json(copy)).ok());
}

TEST(BridgeMessage, TextWithoutNulIsValidUtf8WithoutNul) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain, with \" quote \\ backslash \t and \n controls", true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x80\xa8", true},
        {std::string(3'000'000, 'z') + "\xc3\xa9", true},
        {std::string("nul \0 inside", 12), false},
        {std::string(100'000, 'z') + std::string(1, '\0'), false},
        {"bad \xff byte", false},
        {"cut \xe2\x82", false},
        {"overlong \xc0\xaf", false},
        {"surrogate \xed\xa0\x80", false},
        {"beyond \xf4\x90\x80\x80", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(shell::is_text_without_nul(text), expected) << text.size();
}

TEST(BridgeMessage, Parsing) {
    // dropped: not the bridge's (no key), never answered; refused: keyed but no call can be made.
    enum Outcome { call, refused, dropped };
    struct Case {
        const char* text;
        Outcome outcome;
    };
    const Case cases[] = {
        {R"({"cmd":"sign_out","key":"k","args":{}})", call},
        {R"({"cmd":"sign_out","key":"k"})", call},
        {R"({"cmd":"x","key":"k","bytes":"AQID"})", call},
        // Arguments of any shape reach the command, whose reader refuses them in its own words.
        {R"({"cmd":"x","key":"k","args":[1]})", call},
        {R"({"cmd":"x","key":"k","args":null})", call},
        {R"({"cmd":"x","key":"k","args":5})", call},
        {R"({"cmd":5,"key":"k"})", refused},
        {R"({"key":"k","args":{}})", refused},
        {R"({"cmd":"x","key":"k","bytes":7})", refused},
        {R"({"cmd":"x","key":"k","bytes":"not base64!"})", refused},
        {R"({"cmd":"x"})", dropped},
        {R"({"cmd":"x","key":5})", dropped},
        {R"([1,2])", dropped},
        {R"("text")", dropped},
        {R"(not json)", dropped},
        {"", dropped},
    };
    for (const auto& c : cases) {
        auto parsed = shell::parse_ipc_message(c.text, "k");
        Outcome got = !parsed ? dropped : *parsed ? call : refused;
        EXPECT_EQ(got, c.outcome) << c.text;
    }
    auto bytes = shell::parse_ipc_message(R"({"cmd":"x","key":"k","bytes":"AQID"})", "k");
    ASSERT_TRUE(bytes && *bytes);
    EXPECT_TRUE((*bytes)->body.is_bytes);
    EXPECT_EQ((*bytes)->body.bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    // Another key than the current one is no key at all.
    EXPECT_FALSE(shell::parse_ipc_message(R"({"cmd":"x","key":"k2","args":{}})", "k"));
}

// A text that no parser reads is still the bridge's call when the key stands in it as the bridge
// writes it, {"cmd":…,"key":"<key>",…}: it is refused with the reason. Without that member it is
// dropped like any message without the key.
TEST(BridgeMessage, UnreadableCallsWithTheKeyAreRefused) {
    const std::string key = "Zq8.-:+=^!/*?&<>()[]{}@%$#";  // every kind of key character
    const std::string member = R"("key":)" + Json(key).dump();
    const std::string unreadable = "the call cannot be read: not JSON that the host can read";
    const std::string too_deep = "the call cannot be read: arrays and objects nested deeper than 1024 levels";
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        std::string text;
        std::optional<std::string> refusal;  // nullopt: dropped
    };
    const Case cases[] = {
        {R"({"cmd":"is_authenticated",)" + member + R"(,"args":{"note":"\ud800"}})", unreadable},
        {R"({"cmd":"x",)" + member + R"(,"args":{"note":"\udc00\ud800"}})", unreadable},
        {R"({"cmd":"x",)" + member + R"(,"args":{"n":1e999}})", unreadable},
        {R"({"cmd":"x",)" + member + R"(,"args":{}} junk)", unreadable},
        {R"({"cmd":"x",)" + member + R"(,"args":{}}{})", unreadable},
        {R"({"cmd":"x",)" + member + R"(,"args":{"a":})", unreadable},
        {"{" + member + "}}", unreadable},
        // The name written first may be anything, even an object with a key of its own.
        {R"({"cmd":{"key":"other"},)" + member + R"(,"args":{"n":1e999}})", unreadable},
        // The nesting limit counts the message's own object: its arguments get one level less.
        {R"({"cmd":"x",)" + member + R"(,"args":)" + nested(1024) + "}", too_deep},
        {R"({"cmd":"x",)" + member + R"(,"args":)" + nested(30000) + "}", too_deep},
        {R"({"cmd":"x",)" + member + R"(,"args":)" + nested(30000) + R"(,"n":1e999})", too_deep},
        // Not the key as the bridge writes it.
        {R"({"cmd":"x","key":"other","args":{"n":1e999}})", std::nullopt},
        {R"({"cmd":"x","key":)" + Json(key + "x").dump() + R"(,"args":{"n":1e999}})", std::nullopt},
        {R"({"cmd":"x","key":)" + Json("x" + key).dump() + R"(,"args":{"n":1e999}})", std::nullopt},
        {R"({"cmd":"x","key" : )" + Json(key).dump() + R"(,"args":{"n":1e999}})", std::nullopt},
        {R"({"cmd":"x",)" + member, std::nullopt},
        {key, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = shell::parse_ipc_message(c.text, key);
        const std::string shown = c.text.substr(0, 120);
        if (!c.refusal) {
            EXPECT_FALSE(parsed) << shown;
            continue;
        }
        ASSERT_TRUE(parsed) << shown;
        ASSERT_FALSE(*parsed) << shown;
        EXPECT_EQ(parsed->error_text(), *c.refusal) << shown;
    }
    // One level less is read, and reaches the command.
    auto deepest =
        shell::parse_ipc_message(R"({"cmd":"x",)" + member + R"(,"args":)" + nested(1023) + "}", key);
    ASSERT_TRUE(deepest && *deepest);
    EXPECT_EQ(shell::dump_json((*deepest)->body.args), nested(1023));
}

// Long texts that came beside the JSON text take the null arguments "large" names, in order;
// a call whose names and texts do not fit together is refused, never half placed.
TEST(BridgeMessage, LargeTextsBesideTheJson) {
    const std::string image(100000, 'Q');
    const std::string with_nul("a\0b", 3);
    auto placed = shell::parse_ipc_message(
        R"({"cmd":"save","key":"k","args":{"image":null,"tags":["a"],"note":null},"large":["image","note"]})",
        "k", 0, {image, with_nul});
    ASSERT_TRUE(placed && *placed);
    EXPECT_EQ((*placed)->body.args,
              (Json{{"image", image}, {"tags", Json::array({"a"})}, {"note", with_nul}}));

    struct Case {
        const char* text;
        std::size_t texts;
    };
    const Case refused[] = {
        {R"({"cmd":"x","key":"k","args":{"a":null}})", 1},                    // texts, no names
        {R"({"cmd":"x","key":"k","args":{"a":null},"large":["a"]})", 0},      // names, no texts
        {R"({"cmd":"x","key":"k","args":{"a":null},"large":["a"]})", 2},      // more texts than names
        {R"({"cmd":"x","key":"k","args":{"a":null},"large":"a"})", 1},        // names not a list
        {R"({"cmd":"x","key":"k","args":{"a":null},"large":[1]})", 1},        // a name not a text
        {R"({"cmd":"x","key":"k","args":{"b":null},"large":["a"]})", 1},      // no such argument
        {R"({"cmd":"x","key":"k","args":{"a":"text"},"large":["a"]})", 1},    // argument not left null
        {R"({"cmd":"x","key":"k","args":{"a":null},"large":["a","a"]})", 2},  // one argument twice
        {R"({"cmd":"x","key":"k","args":[null],"large":["0"]})", 1},          // arguments not an object
        {R"({"cmd":"x","key":"k","large":["a"]})", 1},                        // no arguments
        {R"({"cmd":"x","key":"k","bytes":"AQID","large":["a"]})", 1},         // bytes instead
    };
    for (const auto& c : refused) {
        auto parsed = shell::parse_ipc_message(c.text, "k", 0, std::vector<std::string>(c.texts, "t"));
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_FALSE(*parsed) << c.text << " with " << c.texts;
    }
}

TEST(BridgeMessage, LocalOrigins) {
    for (const char* url : {"brivel://localhost/index.html", "brivel://localhost", "brivel://localhost/?a#b"})
        EXPECT_TRUE(shell::is_local_origin(url, "brivel")) << url;
    for (const char* url :
         {"https://localhost/index.html", "brivel://localhost.evil.test/", "brivel://other/",
          "http://brivel.localhost/", "", "about:blank", "brivel://localhost:8080/"})
        EXPECT_FALSE(shell::is_local_origin(url, "brivel")) << url;
}

TEST(BridgeMessage, InvokeKeyIsFreshAndTwentyCharacters) {
    auto a = shell::make_invoke_key(), b = shell::make_invoke_key();
    EXPECT_EQ(a.size(), 20u);
    EXPECT_NE(a, b);
}

TEST(BridgeMessage, BridgeScriptJoinsTheTransportAndCarriesTheKeyAsData) {
    shell::Shell s{test_identity()};
    const std::string script = s.bridge_script("(() => window.host.__SHELL_HANDLER__)");
    EXPECT_NE(script.find(Json(s.invoke_key()).dump()), std::string::npos);
    for (const char* placeholder : {"__SHELL_INVOKE_KEY__", "__SHELL_TRANSPORT__", "__SHELL_INTERNALS__",
                                    "__SHELL_GLOBAL__", "__SHELL_HANDLER__"})
        EXPECT_EQ(script.find(placeholder), std::string::npos) << placeholder;
    EXPECT_NE(script.find("window.__BRIVEL_INTERNALS__"), std::string::npos);
    EXPECT_NE(script.find("= (() => window.host.brivel)"), std::string::npos);
}

struct RoutedApp : FakeApp {
    RoutedApp() {
        shell.add_facility(shell::make_event_facility());
        grant.allowed["plugin:event|listen"] = {{true, {}, {"main"}, {}, std::nullopt}};
        grant.allowed["plugin:event|emit"] = {{true, {}, {"main"}, {}, std::nullopt}};
        shell.set_grant(&grant);
        shell.set_command_dispatcher([this](shell::InvokeRequest& r) {
            if (r.name != "own") return false;
            dispatched.push_back(r.window_label);
            shell::respond_to_invoke(r, Json("done"));
            return true;
        });
    }
    shell::PermissionGrant grant;
    std::vector<std::string> dispatched;
};

TEST(BridgeRouting, RequestWithoutTheCurrentKeyIsDropped) {
    RoutedApp a;
    bool answered = false;
    for (const std::string& key : {std::string("wrong"), std::string("")}) {
        a.shell.handle_ipc(Json{{"cmd", "own"}, {"key", key}, {"args", Json::object()}}.dump(),
                           {"main", "main", "brivel://localhost/index.html"},
                           shell::Responder([&](bool, const std::string&) { answered = true; }));
        // Nor is a text that cannot be read, without the current key in it.
        a.shell.handle_ipc(R"({"cmd":"own","key":)" + Json(key).dump() + R"(,"args":{"n":1e999}})",
                           {"main", "main", "brivel://localhost/index.html"},
                           shell::Responder([&](bool, const std::string&) { answered = true; }));
    }
    EXPECT_FALSE(answered);
    EXPECT_TRUE(a.dispatched.empty());
    a.shell.handle_ipc(Json{{"cmd", "own"}, {"key", a.shell.invoke_key()}, {"args", Json::object()}}.dump(),
                       {"main", "main", "brivel://localhost/index.html"},
                       shell::Responder([&](bool, const std::string&) { answered = true; }));
    EXPECT_TRUE(answered);
}

// Every keyed call is answered, whatever shape its arguments or command name have.
TEST(BridgeRouting, KeyedCallsOfAnyShapeAreAnswered) {
    RoutedApp a;
    const std::string key = Json(a.shell.invoke_key()).dump();
    struct Case {
        std::string text;
        std::string answer;
    };
    const Case cases[] = {
        {R"({"cmd":5,"key":)" + key + "}", "the call's command name is not a text"},
        {R"({"cmd":null,"key":)" + key + R"(,"args":{}})", "the call's command name is not a text"},
        {R"({"cmd":"plugin:event|listen","key":)" + key + R"(,"args":5})",
         "invalid args `event` for command `plugin:event|listen`: invalid type: integer `5`, expected a map"},
        {R"({"cmd":"plugin:event|listen","key":)" + key + R"(,"args":null})",
         "invalid args `event` for command `plugin:event|listen`: invalid type: null, expected a map"},
        // The grant refuses before any argument is read.
        {R"({"cmd":"plugin:fs|write_file","key":)" + key + R"(,"args":5})",
         "Command plugin:fs|write_file not allowed by ACL"},
        // A command without arguments ignores what it was given.
        {R"({"cmd":"own","key":)" + key + R"(,"args":[1,2]})", "done"},
        // Texts that cannot be read, and texts nested too deep.
        {R"({"cmd":"own","key":)" + key + R"(,"args":{"note":"\ud800"}})",
         "the call cannot be read: not JSON that the host can read"},
        {R"({"cmd":"own","key":)" + key + R"(,"args":{"n":1e999}})",
         "the call cannot be read: not JSON that the host can read"},
        {R"({"cmd":"own","key":)" + key + R"(,"args":{}}])",
         "the call cannot be read: not JSON that the host can read"},
        {R"({"cmd":"plugin:event|emit","key":)" + key + R"(,"args":{"event":"snip-error","payload":)" +
             std::string(30000, '[') + std::string(30000, ']') + "}}",
         "the call cannot be read: arrays and objects nested deeper than 1024 levels"},
    };
    for (const auto& c : cases) {
        std::optional<std::string> answer;
        a.backend.run_on_main([&] {
            a.shell.handle_ipc(c.text, {"main", "main", "brivel://localhost/index.html"},
                               shell::Responder([&](bool, const std::string& text) {
                                   answer = Json::parse(text).get<std::string>();
                               }));
        });
        a.backend.drain();
        ASSERT_TRUE(answer) << c.text;
        EXPECT_EQ(*answer, c.answer) << c.text;
    }
}

// An event's payload nested as deep as a call may be is delivered, copied and written whole; one
// level more is refused at the door, and nothing is delivered.
TEST(BridgeRouting, DeepPayloadsStopAtTheDoor) {
    RoutedApp a;
    auto id = call(a.shell, "plugin:event|listen", Json{{"event", "snip-error"}, {"handler", 7}});
    ASSERT_TRUE(id.ok);
    auto emit = [&](std::size_t depth) {
        const std::string payload = std::string(depth, '[') + std::string(depth, ']');
        std::optional<std::string> answer;
        a.backend.run_on_main([&] {
            a.shell.handle_ipc(R"({"cmd":"plugin:event|emit","key":)" + Json(a.shell.invoke_key()).dump() +
                                   R"(,"args":{"event":"snip-error","payload":)" + payload + "}}",
                               {"main", "main", "brivel://localhost/index.html"},
                               shell::Responder([&](bool, const std::string& text) { answer = text; }));
        });
        a.backend.drain();
        return std::pair(answer, payload);
    };
    // The message and its arguments are two of the levels.
    auto [admitted, payload] = emit(shell::max_json_nesting - 2);
    EXPECT_EQ(admitted, "null");
    auto d = a.backend.delivered();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(shell::dump_json(d[0].data["payload"]), payload);
    EXPECT_EQ(shell::dump_json(d[0].data),
              R"({"event":"snip-error","id":)" + id.text + R"(,"payload":)" + payload + "}");

    auto [refused, deeper] = emit(shell::max_json_nesting - 1);
    EXPECT_EQ(refused,
              Json("the call cannot be read: arrays and objects nested deeper than 1024 levels").dump());
    EXPECT_EQ(a.backend.delivered().size(), 1u);
}

TEST(BridgeRouting, ANewDocumentDropsTheOldDocumentsListeners) {
    RoutedApp a;
    auto old_id = call(a.shell, "plugin:event|listen", Json{{"event", "snip-complete"}, {"handler", 1}});
    ASSERT_TRUE(old_id.ok);
    std::future<Answer> new_id_future;
    a.backend.run_on_main([&] {
        // Emitted from a task: the delivery waits for the loop, behind this job, while the page
        // is replaced and the new document registers in the same order, so with the same callback.
        std::thread([&] {
            EXPECT_TRUE(shell::emit_event(shell::AppHandle(a.shell), "snip-complete", Json(1)));
        }).join();
        a.shell.document_replaced("main");
        new_id_future =
            call_async(a.shell, "plugin:event|listen", Json{{"event", "snip-complete"}, {"handler", 1}});
    });
    auto new_id = new_id_future.get();
    ASSERT_TRUE(new_id.ok);
    a.backend.drain();
    EXPECT_TRUE(a.backend.delivered().empty());
    ASSERT_TRUE(shell::emit_event(shell::AppHandle(a.shell), "snip-complete", Json(2)));
    a.backend.drain();
    auto d = a.backend.delivered();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].data["id"], new_id.value);
    EXPECT_EQ(d[0].data["payload"], Json(2));
}

TEST(BridgeRouting, OwnCommandsFromLocalPagesOfAnyWindowRemoteRefused) {
    RoutedApp a;
    EXPECT_EQ(call(a.shell, "own", Json::object(), "overlay").value, Json("done"));
    EXPECT_EQ(call(a.shell, "own", Json::object(), "main").value, Json("done"));
    auto remote = call_async(a.shell, "own", Json::object(), "main", false, "https://example.com/").get();
    EXPECT_EQ(remote.value, Json("Command own not allowed by ACL"));
    EXPECT_EQ(call(a.shell, "nope").value, Json("Command nope not found"));
    EXPECT_EQ(a.dispatched, (std::vector<std::string>{"overlay", "main"}));
}

TEST(BridgeRouting, EventsReachListenersAsData) {
    RoutedApp a;
    auto id = call(a.shell, "plugin:event|listen", Json{{"event", "snip-complete"}, {"handler", 42}});
    ASSERT_TRUE(id.ok) << id.value;
    const std::string tricky = "quote\" backslash\\ </script> \u2028 end";
    ASSERT_TRUE(shell::emit_event(shell::AppHandle(a.shell), "snip-complete", Json(tricky)));
    a.backend.drain();
    auto d = a.backend.delivered();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].webview, "main");
    EXPECT_EQ(d[0].callback, 42u);
    EXPECT_EQ(d[0].data["payload"], Json(tricky));
    EXPECT_EQ(d[0].data["id"], id.value);
    EXPECT_FALSE(call(a.shell, "plugin:event|listen", Json{{"event", "x"}, {"handler", 1}}, "overlay").ok);
}

TEST(BridgeRouting, EventNames) {
    for (const char* ok : {"snip-complete", "a/b:c_d", "X9"})
        EXPECT_TRUE(shell::is_valid_event_name(ok)) << ok;
    for (const char* bad : {"", "snip complete", "a.b", "é", "a\"b"})
        EXPECT_FALSE(shell::is_valid_event_name(bad)) << bad;
    RoutedApp a;
    EXPECT_FALSE(shell::emit_event(shell::AppHandle(a.shell), "bad name", Json(nullptr)));
}

TEST(BridgeRoutingDeathTest, SecondAnswerIsAFault) {
    EXPECT_DEATH(
        {
            shell::Responder r([](bool, const std::string&) {});
            r.respond(Json(1));
            r.respond(Json(2));
        },
        "answered twice");
}

TEST(Glob, WholeLabelCaseSensitive) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {{"main", "main", true},     {"main", "Main", false}, {"main", "main2", false},
                          {"ma*", "main2", true},     {"m?in", "main", true},  {"[mn]ain", "nain", true},
                          {"[!m]ain", "main", false}, {"*", "", true},         {"", "main", false}};
    for (const auto& c : cases)
        EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace brivel::testing
