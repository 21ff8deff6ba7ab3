// A small HTTP/1.0 and 1.1 server for `serve`. A few background threads accept
// connections, read and parse requests (keep-alive and pipelining included) and put
// each complete request into one queue; the owner takes them from there one at a
// time, on its own thread, and answers each. A request whose framing is in doubt,
// whose Host header is missing (HTTP/1.1), doubled or not a host, or whose target is
// not UTF-8 is answered 400 by the server itself and ends its connection; so does a
// request the HTTP library fails on, which touches no other connection. A request that
// passes a bound of HttpLimits is answered 413 or 431, and one whose bytes do not fit
// in the server's budget (http_memory_budget.h) 503, and its connection ends. Nothing
// of the HTTP library shows here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http_memory_budget.h"
#include "platform/http_request_body.h"
#include "platform/http_request_bounds.h"
#include "support/rc_string.h"
#include "support/result.h"

namespace kestrin {

namespace http_detail {
class Connection;
}

// One received request. Answer it with `respond`; a request dropped unanswered is
// answered 500 with an empty body. It must not outlive the server it came from. Its
// bytes count against the server's budget until it is dropped.
class HttpRequest {
public:
    HttpRequest(std::shared_ptr<http_detail::Connection> connection, std::string method,
                std::string target, RequestBody body, BudgetShare held, bool keep_alive, bool head_only);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    const std::string& method() const { return method_; }  // as sent, any case
    const std::string& target() const { return target_; }  // as sent, not decoded; UTF-8
    // The body's raw bytes as a text, made on the caller's thread (so that its memory
    // is where the caller's allocations are); once only.
    RcString take_body() { return body_.take_text(); }

    // Sends the response. `content_type` must be printable ASCII (it may be empty) and
    // goes out as the one Content-Type header; the server adds Date, Server,
    // Content-Length and Connection itself. A status outside 200..599, which no final
    // response can carry, is answered as a dropped request is: 500 with an empty body.
    // 204 goes without length or body, 205 with a length of 0 and no body, 304 with
    // the body's length but not the body. Errors (a client that has gone) are
    // ignored. Only the first answer counts.
    void respond(uint16_t status, std::string_view content_type, std::string body);

private:
    std::shared_ptr<http_detail::Connection> connection_;
    std::string method_;
    std::string target_;
    RequestBody body_;
    BudgetShare held_;  // the budget's bytes for all of the above
    bool keep_alive_;  // the client wants the connection kept open
    bool head_only_;   // a HEAD request: the response goes without its body
};

class HttpServer {
public:
    // Listens on all IPv4 interfaces at `port` (0: a free port the system picks).
    // Fails with the system's text when the port cannot be bound; throws
    // std::bad_alloc when there is no memory for the server's threads.
    static Result<std::unique_ptr<HttpServer>> listen(uint16_t port, HttpLimits limits = {});
    ~HttpServer();  // stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The port actually bound.
    uint16_t port() const;

    // The next request, waiting as long as it takes; null once the server has stopped
    // or can no longer accept connections, and at Ctrl-C in the shell (interrupt.h).
    std::unique_ptr<HttpRequest> next_request();

    // Closes the listening socket, answers every waiting and every later request 500,
    // shuts every connection down and waits for the background threads. A response
    // already on its way gets a moment to leave. Safe to call more than once.
    void stop();

    class Impl;

private:
    explicit HttpServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrin
