#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/base_names.h"
#include "platform/shared_library.h"

namespace brivel::platform {
namespace {

constexpr long kConnectTimeoutSeconds = 10;
// Far below any real line (8 kbit/s), far above a peer that trickles a byte now and then.
constexpr long kLowSpeedLimitBytesPerSecond = 1024;
constexpr long kLowSpeedTimeSeconds = 30;
// The deadline of a request: this much, plus its body's time on a 1 Mbit/s uplink (a 4K capture of
// 25 MB then has 260 s).
constexpr long kDeadlineBaseSeconds = 60;
constexpr curl_off_t kSlowLineBytesPerSecond = 125'000;

long seconds_from_env(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return (*end == '\0' && n > 0) ? n : fallback;
}

// libcurl is opened at the first request, not linked: loading it and its TLS and protocol
// libraries at start cost every start some 20 ms before main, for a program that sends nothing
// until the user signs in.
struct CurlLibrary {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;

    CurlLibrary() {
        auto opened = open_shared_library(BRIVEL_CURL_LIBRARY);
        if (!opened) fault("libcurl could not be loaded: " + opened.error_text());
        auto symbol = [lib = *opened](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(shared_library_symbol(lib, name));
            if (!fn) fault(std::string("libcurl has no ") + name);
        };
        symbol(global_init, "curl_global_init");
        symbol(easy_init, "curl_easy_init");
        symbol(easy_cleanup, "curl_easy_cleanup");
        symbol(easy_setopt, "curl_easy_setopt");
        symbol(easy_getinfo, "curl_easy_getinfo");
        symbol(easy_perform, "curl_easy_perform");
        symbol(easy_strerror, "curl_easy_strerror");
        symbol(slist_append, "curl_slist_append");
        symbol(slist_free_all, "curl_slist_free_all");
        if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fault("curl_global_init failed");
    }
};

const CurlLibrary& curl() {
    static const CurlLibrary library;
    return library;
}

bool valid_header_value(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

// Where the answer body goes: kept up to the limit, or dropped; past the limit reading stops.
struct AnswerSink {
    std::string* body;
    std::size_t limit;
    bool keep;
    std::size_t read = 0;
    bool too_large = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<AnswerSink*>(user);
    const std::size_t n = size * count;
    if (n > sink->limit - sink->read) {
        sink->too_large = true;
        return 0;  // libcurl ends the transfer and closes the connection
    }
    sink->read += n;
    if (sink->keep) sink->body->append(data, n);
    return n;
}

// A request body, handed to libcurl piece by piece.
struct BodySource {
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    bool rewindable = true;
};

std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<BodySource*>(user);
    const std::size_t n = std::min(size * count, body->size - body->offset);
    if (n) std::memcpy(buffer, body->data + body->offset, n);
    body->offset += n;
    return n;
}

int seek_body(void* user, curl_off_t offset, int origin) {
    auto* body = static_cast<BodySource*>(user);
    if (!body->rewindable || origin != SEEK_SET || offset < 0 ||
        static_cast<std::size_t>(offset) > body->size)
        return CURL_SEEKFUNC_FAIL;
    body->offset = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// Methods that may be repeated without a second effect at the peer.
bool idempotent(std::string_view method) {
    return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" ||
           method == "OPTIONS";
}

}  // namespace

HttpClient::HttpClient(HttpClient&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = nullptr;
}
HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
    if (this != &other) {
        if (m_handle) curl().easy_cleanup(m_handle);
        m_handle = other.m_handle;
        other.m_handle = nullptr;
    }
    return *this;
}
HttpClient::~HttpClient() {
    if (m_handle) curl().easy_cleanup(m_handle);
}

HttpRequest::HttpRequest(HttpRequest&& o) noexcept
    : m_method(std::move(o.m_method)),
      m_url(std::move(o.m_url)),
      m_headers(o.m_headers),
      m_bytes(std::move(o.m_bytes)),
      m_text(std::move(o.m_text)),
      m_body_is_text(o.m_body_is_text),
      m_has_body(o.m_has_body),
      m_answer_limit(o.m_answer_limit),
      m_keep_answer(o.m_keep_answer),
      m_error(std::move(o.m_error)) {
    o.m_headers = nullptr;
}
HttpRequest& HttpRequest::operator=(HttpRequest&& o) noexcept {
    if (this != &o) {
        if (m_headers) curl().slist_free_all(m_headers);
        m_method = std::move(o.m_method);
        m_url = std::move(o.m_url);
        m_headers = o.m_headers;
        o.m_headers = nullptr;
        m_bytes = std::move(o.m_bytes);
        m_text = std::move(o.m_text);
        m_body_is_text = o.m_body_is_text;
        m_has_body = o.m_has_body;
        m_answer_limit = o.m_answer_limit;
        m_keep_answer = o.m_keep_answer;
        m_error = std::move(o.m_error);
    }
    return *this;
}
HttpRequest::~HttpRequest() {
    if (m_headers) curl().slist_free_all(m_headers);
}

std::vector<std::string> HttpRequest::header_lines() const {
    std::vector<std::string> lines;
    for (const curl_slist* h = m_headers; h; h = h->next) lines.emplace_back(h->data);
    return lines;
}

HttpClient new_http_client() {
    CURL* handle = curl().easy_init();
    if (!handle) fault("curl_easy_init failed");
    // Worker threads: no signals for time-outs.
    curl().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                       seconds_from_env("BRIVEL_HTTP_CONNECT_TIMEOUT", kConnectTimeoutSeconds));
    curl().easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimitBytesPerSecond);
    curl().easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                       seconds_from_env("BRIVEL_HTTP_LOW_SPEED_TIME", kLowSpeedTimeSeconds));
    // An object path is the address it names: "a/../b" must not become "b".
    curl().easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    return HttpClient(handle);
}

HttpRequest build_request(std::string method, std::string url) {
    return HttpRequest(std::move(method), std::move(url));
}

void add_header(HttpRequest& request, std::string_view name, std::string_view value) {
    if (request.m_error) return;
    if (!valid_header_value(value)) {
        request.m_error = "invalid header value for " + std::string(name);
        return;
    }
    std::string line(name);
    // "Name:" alone would tell libcurl to drop the header; "Name;" sends it with an empty value.
    if (value.empty()) {
        line += ';';
    } else {
        line += ": ";
        line += value;
    }
    curl_slist* next = curl().slist_append(request.m_headers, line.c_str());
    if (!next) fault("curl_slist_append failed");
    request.m_headers = next;
}

void add_authorization_header(HttpRequest& request, std::string value) {
    add_header(request, "Authorization", value);
}

void add_apikey_header(HttpRequest& request, std::string_view anon_key) {
    add_header(request, "apikey", anon_key);
}

void set_request_body(HttpRequest& request, std::vector<std::uint8_t>&& bytes) {
    request.m_bytes = std::move(bytes);
    request.m_body_is_text = false;
    request.m_has_body = true;
}

void set_request_body(HttpRequest& request, std::string&& text) {
    request.m_text = std::move(text);
    request.m_body_is_text = true;
    request.m_has_body = true;
}

void set_answer_limit(HttpRequest& request, std::size_t bytes) {
    request.m_answer_limit = bytes;
}

void discard_answer_body(HttpRequest& request) {
    request.m_keep_answer = false;
}

Result<HttpResponse> send_request(HttpClient& client, HttpRequest& request) {
    if (request.m_error) return Error{"request not sent: " + *request.m_error};
    CURL* h = client.handle();

    // The handle may have served an earlier request of the same call.
    curl().easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    curl().easy_setopt(h, CURLOPT_HTTPGET, 1L);

    curl().easy_setopt(h, CURLOPT_URL, request.m_url.c_str());
    if (request.m_method == "POST") {
        curl().easy_setopt(h, CURLOPT_POST, 1L);
    } else if (request.m_method != "GET") {
        curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.m_method.c_str());
    }
    BodySource body;
    if (request.m_has_body || request.m_method == "POST") {
        // Read straight from the request's buffer: no copy of a multi-megabyte image.
        body.data = request.m_body_is_text ? request.m_text.data()
                                           : reinterpret_cast<const char*>(request.m_bytes.data());
        body.size = request.m_body_is_text ? request.m_text.size() : request.m_bytes.size();
        // With a read callback instead of POSTFIELDS libcurl has to ask before it sends the body a
        // second time. It does when a reused connection dies unanswered and it tries again on a
        // fresh one, also when the peer has already acted on the request; a request that must not
        // take effect twice refuses, and the call fails instead of storing a second row. An empty
        // body needs no rewind, so such a request gets a connection of its own.
        body.rewindable = idempotent(request.m_method);
        curl().easy_setopt(h, CURLOPT_POST, 1L);
        curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size));
        curl().easy_setopt(h, CURLOPT_READFUNCTION, read_body);
        curl().easy_setopt(h, CURLOPT_READDATA, &body);
        curl().easy_setopt(h, CURLOPT_SEEKFUNCTION, seek_body);
        curl().easy_setopt(h, CURLOPT_SEEKDATA, &body);
        curl().easy_setopt(h, CURLOPT_FRESH_CONNECT, body.size == 0 && !body.rewindable ? 1L : 0L);
    } else {
        curl().easy_setopt(h, CURLOPT_FRESH_CONNECT, 0L);
    }
    curl().easy_setopt(h, CURLOPT_HTTPHEADER, request.m_headers);

    const curl_off_t deadline_ms = seconds_from_env("BRIVEL_HTTP_DEADLINE", kDeadlineBaseSeconds) * 1000 +
                                   static_cast<curl_off_t>(body.size) * 1000 / kSlowLineBytesPerSecond;
    curl().easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline_ms));

    HttpResponse response;
    AnswerSink sink{&response.body, request.m_answer_limit, request.m_keep_answer};
    char detail[CURL_ERROR_SIZE] = {0};
    curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
    curl().easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl().easy_setopt(h, CURLOPT_ERRORBUFFER, detail);

    const CURLcode rc = curl().easy_perform(h);
    curl().easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl().easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl().easy_setopt(h, CURLOPT_READDATA, nullptr);
    curl().easy_setopt(h, CURLOPT_SEEKDATA, nullptr);
    curl().easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    if (rc == CURLE_WRITE_ERROR && sink.too_large) {
        // Answered: the status stands, the body is refused by whoever reads it.
        response.body_too_large = true;
        curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
        return response;
    }
    if (rc != CURLE_OK) {
        std::string text = curl().easy_strerror(rc);
        if (detail[0]) {
            text += ": ";
            text += detail;
        }
        return Error{std::move(text)};
    }
    curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

long response_status(const HttpResponse& response) {
    return response.status;
}

Result<Json> read_json_array(const HttpResponse& response) {
    if (response.body_too_large) return Error{"error decoding response body: the answer is too large"};
    Json value = Json::parse(response.body, nullptr, false);
    if (value.is_discarded()) return Error{"error decoding response body: not valid JSON"};
    if (!value.is_array())
        return Error{std::string("error decoding response body: expected a JSON array, found ") +
                     value.type_name()};
    return value;
}

}  // namespace brivel::platform
