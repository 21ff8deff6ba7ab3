/*
 * Tests http_get and http_post against local test servers that record every request and
 * connection. A body comes back as a string only when the status is below 400, and its size must
 * not exceed kMaxResponseBody after decoding. Redirects are followed up to five hops, and only
 * http and https are accepted, in any letter case. Other schemes and malformed URLs are refused
 * before any connection is made. Proxy settings and certificate locations from the environment are
 * not used.
 */
#include "common/http_test_server.h"
#include "common/temp_dir.h"
#include "common/values.h"
#include "platform/http_transfer.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

// Answers every request with the same reply.
HttpTestServer::Respond always(std::string reply) {
    // The reply is captured by value, so every request gets the same text for the whole life of
    // the server.
    return [reply](const SeenRequest&) { return Reply(reply); };
}

TEST(HttpGetBuiltin, GivesTheBodyOfAnAnswerBelow400AndNullFromAnError) {
    struct Case { std::string reply; std::string want; };
    // A 204 with no body gives an empty string, not null. Each invalid UTF-8 sequence becomes one
    // replacement character. A gzip body is decoded according to Content-Encoding.
    const Case cases[] = {
        {http_response(200, "hello"), "\"hello\""},
        {http_response(201, "made"), "\"made\""},
        {http_response(204, ""), "\"\""},
        {http_response(404, "missing page"), "null"},
        {http_response(500, "oops"), "null"},
        {http_response(200, "a\xFF" "b\xE2\x82"), "\"a\uFFFD" "b\uFFFD\""},
        {http_response(200, gzip_repeated("compressed hello", 1), "Content-Encoding: gzip\r\n"),
         "\"compressed hello\""},
        // A body that grows past the limit once decoded.
        {http_response(200, gzip_repeated(std::string(1 << 20, '\0'), 64), "Content-Encoding: gzip\r\n"), "null"},
        {"garbage that is no response\r\n\r\n", "null"},
    };
    // Each case gets a new server, so requests() holds only that case's traffic. The checks below
    // show exactly one GET with the path unchanged.
    for (const Case& c : cases) {
        HttpTestServer server(always(c.reply));
        EXPECT_EQ(describe(call("http_get", {S(server.url("/page"))})), c.want) << c.reply.substr(0, 40);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].method, "GET");
        EXPECT_EQ(server.requests()[0].target, "/page");
    }
}

TEST(HttpGetBuiltin, AcceptsABodyOfExactlyTheLimit) {
    // The limit is inclusive: a body of exactly kMaxResponseBody bytes is returned whole, and one
    // byte more gives null.
    for (size_t size : {kMaxResponseBody, kMaxResponseBody + 1}) {
        HttpTestServer server(always(http_response(200, std::string(size, 'x'))));
        std::optional<Value> body = call("http_get", {S(server.url("/big"))});
        ASSERT_TRUE(body) << size;
        if (size == kMaxResponseBody) {
            ASSERT_TRUE(body->is_string());
            EXPECT_EQ(body->as_string().size(), size);
        } else {
            EXPECT_EQ(describe(body), "null");
        }
    }
}

TEST(HttpGetBuiltin, FollowsFiveRedirectsButNotSixNorToOtherSchemes) {
    HttpTestServer other(always(http_response(200, "second server")));
    HttpTestServer ftp_site(always(""));
    TempDir dir;
    write_file(dir / "local.txt", "local file");
    // Each path gets a different answer. "/hop/N" redirects to "/hop/N-1" until N is 0, which
    // answers 200.
    HttpTestServer server([&](const SeenRequest& r) -> Reply {
        if (r.target == "/elsewhere") return http_response(301, "", "Location: " + other.url("/") + "\r\n");
        if (r.target == "/ftp") return http_response(302, "", "Location: ftp://127.0.0.1:" +
                                                                  std::to_string(ftp_site.port()) + "/x\r\n");
        if (r.target == "/file") return http_response(302, "", "Location: file://" + (dir / "local.txt").string() + "\r\n");
        // substr(5) skips the five characters of "/hop/".
        int hops = std::stoi(r.target.substr(5));  // "/hop/N"
        if (hops == 0) return http_response(200, "arrived");
        return http_response(302, "", "Location: /hop/" + std::to_string(hops - 1) + "\r\n");
    });
    // "/hop/5" needs five redirects to reach "/hop/0", and "/hop/6" needs six, one over the limit.
    // A redirect to another server's port is followed, but a redirect to ftp or file is not.
    expect_cases({
        {"http_get", {S(server.url("/elsewhere"))}, "\"second server\""},
        {"http_get", {S(server.url("/hop/5"))}, "\"arrived\""},
        {"http_get", {S(server.url("/hop/6"))}, "null"},
        {"http_get", {S(server.url("/ftp"))}, "null"},
        {"http_get", {S(server.url("/file"))}, "null"},
    });
    // No connection reached the ftp target, so the redirect was refused before any attempt to
    // connect.
    EXPECT_EQ(ftp_site.connections(), 0);
}

TEST(HttpGetBuiltin, RefusesOtherAddressesWithoutConnecting) {
    // The listener closes every connection at once and only counts it, so any contact would show
    // in connections().
    LoopbackServer listener([](int fd) { shutdown(fd, SHUT_RDWR); });
    TempDir dir;
    write_file(dir / "local.txt", "local file");
    std::string port = std::to_string(listener.port());
    // The list covers file URLs in both letter cases, a URL with no scheme, ftp, text that is not
    // a URL, an empty URL, a single slash after "http:", and a NUL inside the path. The length 4
    // keeps the NUL and the "b" after it.
    for (const std::string& url : std::vector<std::string>{"file:///etc/hostname", "file://" + (dir / "local.txt").string(),
                            "FILE://" + (dir / "local.txt").string(), "127.0.0.1:" + port + "/x",
                            "ftp://127.0.0.1:" + port + "/", "not a url", "", "http:/127.0.0.1:" + port + "/",
                            "http://127.0.0.1:" + port + std::string("/a\0b", 4)}) {
        EXPECT_EQ(describe(call("http_get", {S(url)})), "null") << url;
        EXPECT_EQ(describe(call("http_post", {S(url), S("x")})), "null") << url;
    }
    // Every refusal happened without connecting.
    EXPECT_EQ(listener.connections(), 0);

    // The scheme is matched without regard to case, so "HtTp" still reaches the server.
    HttpTestServer server(always(http_response(200, "any case")));
    EXPECT_EQ(describe(call("http_get", {S("HtTp://127.0.0.1:" + std::to_string(server.port()) + "/")})),
              "\"any case\"");
}

TEST(HttpGetBuiltin, TakesNoProxyFromTheEnvironment) {
    // closed_port gives a port where nothing listens, so a request routed through this proxy could
    // not get the "direct" answer.
    std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port());
    // Both the lower- and upper-case spellings of each proxy variable are set.
    ScopedEnv vars[] = {{"http_proxy", proxy}, {"HTTP_PROXY", proxy}, {"HTTPS_PROXY", proxy},
                        {"https_proxy", proxy}, {"all_proxy", proxy}, {"ALL_PROXY", proxy}};
    HttpTestServer server(always(http_response(200, "direct")));
    EXPECT_EQ(describe(call("http_get", {S(server.url("/"))})), "\"direct\"");
    EXPECT_EQ(describe(call("http_post", {S(server.url("/")), S("x")})), "\"direct\"");
}

TEST(HttpPostBuiltin, SendsTheDisplayTextAsTheWholeBodyWithNoTypeOfItsOwn) {
    struct Case { Value body; std::string sent; };
    const Case cases[] = {
        {L({I(1), I(2)}), "[1, 2]"},
        {S(std::string("a\0b", 3)), std::string("a\0b", 3)},
        {S(""), ""},
        {F(1.0), "1.0"},
        // Large enough that libcurl would otherwise ask for "100-continue" first.
        {S(std::string(2 << 20, 'p')), std::string(2 << 20, 'p')},
    };
    for (const Case& c : cases) {
        HttpTestServer server(always(http_response(200, "posted")));
        EXPECT_EQ(describe(call("http_post", {S(server.url("/form")), c.body})), "\"posted\"");
        std::vector<SeenRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const SeenRequest& seen = requests[0];
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.body, c.sent);
        // Neither a Content-Type nor an Expect header is added, even for the 2 MiB body.
        EXPECT_FALSE(seen.has_header("Content-Type")) << seen.head;
        EXPECT_FALSE(seen.has_header("Expect")) << seen.head;
    }
    // A 403 answer gives null for a POST as well.
    HttpTestServer failing(always(http_response(403, "no")));
    EXPECT_EQ(describe(call("http_post", {S(failing.url("/")), S("x")})), "null");
}

TEST(HttpClientBuiltins, LeaveOtherArgumentsUnhandled) {
    // http_get needs a string URL. http_post needs both a string URL and a body.
    expect_cases({
        {"http_get", {}, "unhandled"},
        {"http_get", {I(5)}, "unhandled"},
        {"http_post", {S("http://127.0.0.1:1/")}, "unhandled"},
        {"http_post", {I(5), S("x")}, "unhandled"},
    });
}

// The bundled roots do not know the test certificate, and no environment variable
// can add it.
TEST(HttpGetBuiltin, RefusesAServerWithAnUnknownCertificate) {
    TestCertificate certificate;
    TempDir dir;
    // The certificate is offered as a trusted root in every place the variables below name.
    write_file(dir / "root.pem", certificate.pem());
    ScopedEnv file("SSL_CERT_FILE", (dir / "root.pem").string());
    ScopedEnv folder("SSL_CERT_DIR", dir.path().string());
    ScopedEnv bundle("CURL_CA_BUNDLE", (dir / "root.pem").string());
    HttpTestServer server(always(http_response(200, "secret")), &certificate);
    // The URL uses the host name "localhost", so the request is made under that name.
    EXPECT_EQ(describe(call("http_get", {S(server.url("/", "localhost"))})), "null");
    // One connection was made, so the refusal came after connecting, while the certificate was
    // being checked.
    EXPECT_EQ(server.connections(), 1);
}

}  // namespace
}  // namespace kestrin
