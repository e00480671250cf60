#include "platform/http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "shell/fault.h"

namespace brivel::platform {
namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kLowSpeedTimeSeconds = 30;

long seconds_from_env(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return (*end == '\0' && n > 0) ? n : fallback;
}

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fault("curl_global_init failed");
    });
}

bool valid_header_value(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

HttpClient::HttpClient(HttpClient&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = nullptr;
}
HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
    if (this != &other) {
        if (m_handle) curl_easy_cleanup(m_handle);
        m_handle = other.m_handle;
        other.m_handle = nullptr;
    }
    return *this;
}
HttpClient::~HttpClient() {
    if (m_handle) curl_easy_cleanup(m_handle);
}

HttpRequest::HttpRequest(HttpRequest&& o) noexcept
    : m_method(std::move(o.m_method)),
      m_url(std::move(o.m_url)),
      m_headers(o.m_headers),
      m_bytes(std::move(o.m_bytes)),
      m_text(std::move(o.m_text)),
      m_body_is_text(o.m_body_is_text),
      m_has_body(o.m_has_body),
      m_error(std::move(o.m_error)) {
    o.m_headers = nullptr;
}
HttpRequest& HttpRequest::operator=(HttpRequest&& o) noexcept {
    if (this != &o) {
        if (m_headers) curl_slist_free_all(m_headers);
        m_method = std::move(o.m_method);
        m_url = std::move(o.m_url);
        m_headers = o.m_headers;
        o.m_headers = nullptr;
        m_bytes = std::move(o.m_bytes);
        m_text = std::move(o.m_text);
        m_body_is_text = o.m_body_is_text;
        m_has_body = o.m_has_body;
        m_error = std::move(o.m_error);
    }
    return *this;
}
HttpRequest::~HttpRequest() {
    if (m_headers) curl_slist_free_all(m_headers);
}

std::vector<std::string> HttpRequest::header_lines() const {
    std::vector<std::string> lines;
    for (const curl_slist* h = m_headers; h; h = h->next) lines.emplace_back(h->data);
    return lines;
}

HttpClient new_http_client() {
    global_init_once();
    CURL* handle = curl_easy_init();
    if (!handle) fault("curl_easy_init failed");
    // Worker threads: no signals for time-outs.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                     seconds_from_env("BRIVEL_HTTP_CONNECT_TIMEOUT", kConnectTimeoutSeconds));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                     seconds_from_env("BRIVEL_HTTP_LOW_SPEED_TIME", kLowSpeedTimeSeconds));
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
    curl_slist* next = curl_slist_append(request.m_headers, line.c_str());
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

Result<HttpResponse> send_request(HttpClient& client, HttpRequest& request) {
    if (request.m_error) return Error{"request not sent: " + *request.m_error};
    CURL* h = client.handle();

    // The handle may have served an earlier request of the same call.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);

    curl_easy_setopt(h, CURLOPT_URL, request.m_url.c_str());
    if (request.m_method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else if (request.m_method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.m_method.c_str());
    }
    if (request.m_has_body || request.m_method == "POST") {
        // Sent straight from the request's buffer: no copy of a multi-megabyte image.
        const void* data = request.m_body_is_text ? static_cast<const void*>(request.m_text.data())
                                                  : static_cast<const void*>(request.m_bytes.data());
        const auto size =
            static_cast<curl_off_t>(request.m_body_is_text ? request.m_text.size() : request.m_bytes.size());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, size == 0 ? "" : data);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, request.m_headers);

    HttpResponse response;
    char detail[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);

    const CURLcode rc = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
    if (rc != CURLE_OK) {
        std::string text = curl_easy_strerror(rc);
        if (detail[0]) {
            text += ": ";
            text += detail;
        }
        return Error{std::move(text)};
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

long response_status(const HttpResponse& response) {
    return response.status;
}

Result<Json> read_json_array(const HttpResponse& response) {
    Json value = Json::parse(response.body, nullptr, false);
    if (value.is_discarded()) return Error{"error decoding response body: not valid JSON"};
    if (!value.is_array())
        return Error{std::string("error decoding response body: expected a JSON array, found ") +
                     value.type_name()};
    return value;
}

}  // namespace brivel::platform
