// One HTTP or HTTPS request through libcurl. Every call uses a fresh handle, so no
// connection, cookie or other state passes from one request to the next.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/root_certificates.h"
#include "support/result.h"

namespace kestrin {

// The largest response body accepted, counted in decoded bytes.
inline constexpr size_t kMaxResponseBody = 10 * 1024 * 1024;

struct HttpRequest {
    std::string_view url;
    // The body of a POST, sent as these bytes with their length; a GET when absent.
    std::optional<std::string_view> post_body;
};

struct TransferSettings {
    // The PEM roots a server certificate must chain to.
    std::string_view roots = bundled_root_certificates();
    // A transfer that moves no data for this long is aborted.
    std::chrono::seconds stall_limit{60};
};

// The body of the final response, undecoded as to its characters. Fails for a URL that
// does not start with "http://" or "https://", a transport or TLS failure, more than 5
// redirects in a row or one to another scheme, a final status of 400 or more, a body
// over `kMaxResponseBody`, or a stalled transfer.
Result<std::string> http_transfer(const HttpRequest& request, const TransferSettings& settings = {});

}  // namespace kestrin
