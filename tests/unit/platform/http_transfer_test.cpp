#include "platform/http_transfer.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/http_test_server.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

// Every file of the system's Mozilla set arrives whole in the bundle.
TEST(BundledRoots, HoldEveryMozillaRootAsPem) {
    std::string_view bundle = bundled_root_certificates();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(bundle.data(), static_cast<int>(bundle.size())),
                                                  BIO_free);
    size_t parsed = 0;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        ++parsed;
        X509_free(cert);
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/ca-certificates/mozilla"))
        files += entry.path().extension() == ".crt";
    EXPECT_GT(files, 0u);
    EXPECT_EQ(parsed, files);
}

// With the test certificate as the one root, a TLS request succeeds for the name the
// certificate holds and fails for any other way of naming the same server.
TEST(HttpTransfer, ChecksTheServerCertificateAgainstTheGivenRoots) {
    TestCertificate certificate;
    std::string root = certificate.pem();
    HttpTestServer server([](const SeenRequest& r) { return Reply(http_response(200, "secure " + r.method)); },
                          &certificate);
    TransferSettings trusting{root};

    Result<std::string> named = http_transfer({server.url("/", "localhost"), std::nullopt}, trusting);
    ASSERT_TRUE(named) << named.error();
    EXPECT_EQ(*named, "secure GET");
    Result<std::string> posted = http_transfer({server.url("/", "localhost"), "body"}, trusting);
    ASSERT_TRUE(posted) << posted.error();
    EXPECT_EQ(*posted, "secure POST");

    EXPECT_FALSE(http_transfer({server.url("/", "127.0.0.1"), std::nullopt}, trusting));
    EXPECT_FALSE(http_transfer({server.url("/", "localhost"), std::nullopt}, TransferSettings{}));
    TestCertificate stranger;
    std::string other_root = stranger.pem();
    EXPECT_FALSE(http_transfer({server.url("/", "localhost"), std::nullopt}, TransferSettings{other_root}));
}

// A server that takes the request and then sends nothing more, before or after the
// head of its answer, cannot hold a request past the stall limit.
TEST(HttpTransferSlow, GivesUpOnAServerThatFallsSilent) {
    for (std::string first_bytes : {"", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten.."}) {
        HttpTestServer server([&](const SeenRequest&) {
            Reply reply(first_bytes);
            reply.then_silent = true;
            return reply;
        });
        auto start = std::chrono::steady_clock::now();
        Result<std::string> body =
            http_transfer({server.url("/"), std::nullopt}, TransferSettings{.stall_limit = std::chrono::seconds(2)});
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(body) << first_bytes;
        EXPECT_GE(waited, std::chrono::milliseconds(1500));
        EXPECT_LT(waited, std::chrono::seconds(10));
    }
}

}  // namespace
}  // namespace kestrin
