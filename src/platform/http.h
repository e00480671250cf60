// HTTPS requests to the backend through libcurl: one easy handle per backend call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base_names.h"

typedef void CURL;
struct curl_slist;

namespace brivel::platform {

struct HttpResponse {
    long status = 0;
    std::string body;
    // The answer ran past the request's answer limit: reading stopped there and the connection was
    // closed, so `body` holds only its start.
    bool body_too_large = false;
};

// How much of an answer body a request keeps unless told otherwise.
inline constexpr std::size_t kDefaultAnswerLimit = 4 * 1024 * 1024;

// One libcurl easy handle; the requests of one call share it (and so its connection).
// Move-only; the handle is released with the client.
class HttpClient {
  public:
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();
    CURL* handle() const { return m_handle; }

  private:
    friend HttpClient new_http_client();
    explicit HttpClient(CURL* handle) : m_handle(handle) {}
    CURL* m_handle;
};

// A request under construction. Headers go out in the order added, after libcurl's own
// ("Host", "Accept: */*").
class HttpRequest {
  public:
    HttpRequest(HttpRequest&&) noexcept;
    HttpRequest& operator=(HttpRequest&&) noexcept;
    ~HttpRequest();

    // Set by a header value that cannot be sent; send_request then fails with it.
    const std::optional<std::string>& error() const { return m_error; }
    const std::string& method() const { return m_method; }
    const std::string& url() const { return m_url; }
    // "Name: value" lines in order.
    std::vector<std::string> header_lines() const;

  private:
    friend HttpRequest build_request(std::string method, std::string url);
    friend void add_header(HttpRequest&, std::string_view, std::string_view);
    friend void set_request_body(HttpRequest&, std::vector<std::uint8_t>&&);
    friend void set_request_body(HttpRequest&, std::string&&);
    friend void set_answer_limit(HttpRequest&, std::size_t);
    friend void discard_answer_body(HttpRequest&);
    friend Result<HttpResponse> send_request(HttpClient&, HttpRequest&);
    HttpRequest(std::string method, std::string url) : m_method(std::move(method)), m_url(std::move(url)) {}

    std::string m_method;
    std::string m_url;
    curl_slist* m_headers = nullptr;
    std::vector<std::uint8_t> m_bytes;
    std::string m_text;
    bool m_body_is_text = false;
    bool m_has_body = false;
    std::size_t m_answer_limit = kDefaultAnswerLimit;
    bool m_keep_answer = true;
    std::optional<std::string> m_error;
};

// Faults when libcurl cannot make a handle. The handle carries our time-outs: connecting gives up
// after 10 s (BRIVEL_HTTP_CONNECT_TIMEOUT), and a transfer below 1 KiB/s for 30 s
// (BRIVEL_HTTP_LOW_SPEED_TIME) is aborted; both in seconds, both reported as transport failures.
// Addresses go out as given: dot segments are never resolved.
HttpClient new_http_client();

HttpRequest build_request(std::string method, std::string url);

// Appends "name: value". A value holding a control character other than tab, or DEL, puts the
// request into its error state instead.
void add_header(HttpRequest& request, std::string_view name, std::string_view value);
// "Authorization" with a value the caller has built ("Bearer " + key or token).
void add_authorization_header(HttpRequest& request, std::string value);
// "apikey" with the project's anonymous key.
void add_apikey_header(HttpRequest& request, std::string_view anon_key);

// The body: bytes taken over as they are (sent from this buffer, not copied), or a text.
void set_request_body(HttpRequest& request, std::vector<std::uint8_t>&& bytes);
void set_request_body(HttpRequest& request, std::string&& text);

// The most of the answer body that is kept (kDefaultAnswerLimit unless set).
void set_answer_limit(HttpRequest& request, std::size_t bytes);
// The answer body is not wanted: it is read past (up to the limit) and dropped, never stored.
void discard_answer_body(HttpRequest& request);

// Sends the request and waits for the whole answer. A request in its error state is not sent.
// A request other than GET, HEAD, PUT, DELETE or OPTIONS is never sent twice: when its connection
// dies after the body went out, it fails (libcurl would otherwise send it again, and a second POST
// could store a second row). Each request has a deadline: 60 s
// (BRIVEL_HTTP_DEADLINE, in seconds) plus its body's time at 1 Mbit/s, so a large capture on a slow
// line fits; it is reported as a transport failure. The failure text is libcurl's, with its detail
// when it has one.
Result<HttpResponse> send_request(HttpClient& client, HttpRequest& request);

long response_status(const HttpResponse& response);

// The whole body as a JSON array; any other body, a cut one included, fails with the reader's text.
Result<Json> read_json_array(const HttpResponse& response);

}  // namespace brivel::platform
