#include "platform/http_transfer.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "platform/interrupt.h"
#include "platform/shared_library.h"

namespace kestrin {

namespace {

// The libcurl functions the transfer uses. The library is loaded, and sets itself up,
// on the first request, not at start-up: most scripts never make one, and loading it
// (with the thirty libraries it needs) would slow every start.
struct Curl {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

// The loaded and initialised library, or null when it cannot be had. A load that
// fails for lack of memory throws std::bad_alloc and is tried again next time.
const Curl* curl() {
    static const Curl* const loaded = []() -> const Curl* {
        static SharedLibrary library;
        static Curl api;
        if (!library.open({"libcurl.so.4", "libcurl-gnutls.so.4"}) ||
            !library.bind({"curl_global_init", "curl_easy_init", "curl_easy_cleanup", "curl_easy_setopt",
                           "curl_easy_perform", "curl_easy_strerror", "curl_slist_append", "curl_slist_free_all"},
                          api.global_init, api.easy_init, api.easy_cleanup, api.easy_setopt, api.easy_perform,
                          api.easy_strerror, api.slist_append, api.slist_free_all) ||
            api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return nullptr;
        return &api;
    }();
    return loaded;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Only web addresses are fetched: libcurl would read a file:// URL from the disk,
// speak other protocols, and take a URL without a scheme as http. A NUL byte would
// cut the URL short, so that another address would be fetched.
bool is_web_url(std::string_view url) {
    return (starts_with_ascii_ci(url, "http://") || starts_with_ascii_ci(url, "https://")) &&
           url.find('\0') == std::string_view::npos;
}

struct EasyCleanup {
    void operator()(CURL* handle) const { curl()->easy_cleanup(handle); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl()->slist_free_all(list); }
};

// Collects the decoded body and stops the transfer as soon as it grows past the
// limit, so a compressed body that expands without end costs no more than the limit.
struct BodySink {
    std::string bytes;
    bool over_limit = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
    BodySink& sink = *static_cast<BodySink*>(user);
    size_t n = size * count;
    if (n > kMaxResponseBody - sink.bytes.size()) {
        sink.over_limit = true;
        return CURL_WRITEFUNC_ERROR;
    }
    sink.bytes.append(data, n);
    return n;
}

// Ends a transfer on Ctrl-C in the shell, and when no byte has moved either way for
// the stall limit (a server that accepts the connection and then stays silent);
// libcurl asks at least once a second.
struct ProgressWatch {
    std::chrono::seconds stall_limit;
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    curl_off_t moved = 0;
};

int watch_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    if (interrupt_raised()) return 1;
    ProgressWatch& watch = *static_cast<ProgressWatch*>(user);
    auto now = std::chrono::steady_clock::now();
    if (down + up != watch.moved) {
        watch.moved = down + up;
        watch.last_progress = now;
        return 0;
    }
    return now - watch.last_progress >= watch.stall_limit ? 1 : 0;
}

// Sets the options one after another and keeps the first failure, so a refused
// safety option (a scheme list, the roots) never leaves a request half configured.
class Options {
public:
    explicit Options(CURL* handle) : handle_(handle) {}
    template <class T>
    Options& set(CURLoption option, T value) {
        if (result_ == CURLE_OK) result_ = curl()->easy_setopt(handle_, option, value);
        return *this;
    }
    CURLcode result() const { return result_; }

private:
    CURL* handle_;
    CURLcode result_ = CURLE_OK;
};

}  // namespace

Result<std::string> http_transfer(const HttpRequest& request, const TransferSettings& settings) {
    if (!is_web_url(request.url)) return fail("only http and https addresses are fetched");
    if (!curl()) return fail("libcurl could not be loaded");
    std::unique_ptr<CURL, EasyCleanup> handle(curl()->easy_init());
    if (!handle) return fail("libcurl could not be initialised");

    // An empty value removes a header libcurl would add: the program sends no type
    // of its own, and no "Expect: 100-continue" that a server may never answer.
    std::unique_ptr<curl_slist, ListCleanup> headers(curl()->slist_append(nullptr, "Content-Type:"));
    if (!headers || !curl()->slist_append(headers.get(), "Expect:")) return fail("out of memory");

    std::string url(request.url);
    curl_blob roots{const_cast<char*>(settings.roots.data()), settings.roots.size(), CURL_BLOB_NOCOPY};
    BodySink sink;
    ProgressWatch watch{settings.stall_limit};
    Options options(handle.get());
    options.set(CURLOPT_URL, url.c_str())
        .set(CURLOPT_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_PROXY, "")  // no proxy, whatever the environment says
        .set(CURLOPT_FOLLOWLOCATION, 1L)
        .set(CURLOPT_MAXREDIRS, 5L)
        .set(CURLOPT_CONNECTTIMEOUT, 30L)
        .set(CURLOPT_ACCEPT_ENCODING, "")  // every encoding libcurl can decode
        .set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
        .set(CURLOPT_FAILONERROR, 1L)
        .set(CURLOPT_HTTPHEADER, headers.get())
        // Only the carried roots: libcurl has the system's bundle and folder built in.
        .set(CURLOPT_CAINFO, static_cast<char*>(nullptr))
        .set(CURLOPT_CAPATH, static_cast<char*>(nullptr))
        .set(CURLOPT_CAINFO_BLOB, &roots)
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_NOPROGRESS, 0L)
        .set(CURLOPT_XFERINFOFUNCTION, watch_progress)
        .set(CURLOPT_XFERINFODATA, &watch)
        .set(CURLOPT_WRITEFUNCTION, collect_body)
        .set(CURLOPT_WRITEDATA, &sink);
    if (request.post_body) {
        std::string_view body = *request.post_body;
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()))
            .set(CURLOPT_COPYPOSTFIELDS, body.empty() ? "" : body.data());
    }
    if (options.result() != CURLE_OK) return fail(curl()->easy_strerror(options.result()));

    CURLcode done = curl()->easy_perform(handle.get());
    if (sink.over_limit) return fail("the response body is larger than 10 MiB");
    if (done != CURLE_OK) return fail(curl()->easy_strerror(done));
    return std::move(sink.bytes);
}

}  // namespace kestrin
