// An HTTP/1.1 server for tests of the HTTP client: it reads one request per
// connection, records it, and writes the reply a test function chooses, over plain TCP
// or over TLS with a certificate made for the test.
#pragma once

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/loopback_server.h"

namespace kestrin::testing {

struct SeenRequest {
    std::string method;
    std::string target;
    std::string head;  // the request line and the header lines, as sent
    std::string body;

    // Whether a header of that name was sent (names compared without case).
    bool has_header(std::string_view name) const {
        std::string lower_head = head, lower_name = "\r\n" + std::string(name) + ":";
        for (std::string* s : {&lower_head, &lower_name})
            std::transform(s->begin(), s->end(), s->begin(), [](unsigned char c) { return std::tolower(c); });
        return lower_head.find(lower_name) != std::string::npos;
    }
};

struct Reply {
    Reply(std::string b) : bytes(std::move(b)) {}
    Reply(const char* b) : bytes(b) {}
    std::string bytes;
    bool then_silent = false;  // keep the connection open, sending nothing more
};

// A whole response with a Content-Length (none for 204) and "Connection: close".
inline std::string http_response(int status, std::string_view body, std::string_view headers = "") {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " Test\r\nConnection: close\r\n";
    if (status != 204) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += headers;
    r += "\r\n";
    r += body;
    return r;
}

// `piece` repeated `times` times, in gzip form, compressed piece by piece.
inline std::string gzip_repeated(std::string_view piece, size_t times) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    char buf[1 << 16];
    int ret = Z_OK;
    while (ret != Z_STREAM_END) {
        if (z.avail_in == 0 && times > 0) {
            --times;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
            z.avail_in = static_cast<uInt>(piece.size());
        }
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        ret = deflate(&z, times == 0 ? Z_FINISH : Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    }
    deflateEnd(&z);
    return out;
}

// A self-signed certificate for the name "localhost" only, and a TLS server context
// that presents it.
class TestCertificate {
public:
    TestCertificate() {
        key_.reset(EVP_EC_gen("P-256"));
        cert_.reset(X509_new());
        X509* c = cert_.get();
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
        X509_gmtime_adj(X509_getm_notBefore(c), -3600);
        X509_gmtime_adj(X509_getm_notAfter(c), 86400);
        X509_NAME* name = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                                   -1, -1, 0);
        X509_set_issuer_name(c, name);
        X509_set_pubkey(c, key_.get());
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, c, c, nullptr, nullptr, 0);
        for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                  std::pair{NID_subject_alt_name, "DNS:localhost"},
                                  std::pair{NID_subject_key_identifier, "hash"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(c, ext, -1);
            X509_EXTENSION_free(ext);
        }
        X509_sign(c, key_.get(), EVP_sha256());

        ctx_.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate(ctx_.get(), c);
        SSL_CTX_use_PrivateKey(ctx_.get(), key_.get());
    }

    // The certificate as PEM text, to be trusted as a root.
    std::string pem() const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_X509(bio.get(), cert_.get());
        char* data = nullptr;
        long len = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<size_t>(len));
    }

    SSL_CTX* server_context() const { return ctx_.get(); }

private:
    struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
    struct CertFree { void operator()(X509* c) const { X509_free(c); } };
    struct CtxFree { void operator()(SSL_CTX* c) const { SSL_CTX_free(c); } };
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
    std::unique_ptr<X509, CertFree> cert_;
    std::unique_ptr<SSL_CTX, CtxFree> ctx_;
};

class HttpTestServer {
public:
    using Respond = std::function<Reply(const SeenRequest&)>;

    // Plain HTTP, or HTTPS when `tls` is given (it must outlive the server).
    explicit HttpTestServer(Respond respond, const TestCertificate* tls = nullptr)
        : respond_(std::move(respond)), tls_(tls), server_([this](int fd) { serve(fd); }) {}

    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const {
        return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" +
               std::to_string(server_.port()) + std::string(path);
    }
    uint16_t port() const { return server_.port(); }
    int connections() const { return server_.connections(); }
    std::vector<SeenRequest> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Reads through `read` (a count, or <= 0 at the end) one request: its head up to
    // the blank line, then as many body bytes as its Content-Length says.
    template <class Read>
    static std::optional<SeenRequest> read_request(Read read) {
        std::string data;
        char buf[65536];
        size_t head_end;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            int n = read(buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            data.append(buf, static_cast<size_t>(n));
        }
        SeenRequest r;
        r.head = data.substr(0, head_end + 2);
        r.method = r.head.substr(0, r.head.find(' '));
        size_t target_start = r.method.size() + 1;
        r.target = r.head.substr(target_start, r.head.find(' ', target_start) - target_start);
        size_t length = 0;
        std::string lower = r.head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::stoul(lower.substr(at + 17));
        r.body = data.substr(head_end + 4);
        while (r.body.size() < length) {
            int n = read(buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            r.body.append(buf, static_cast<size_t>(n));
        }
        return r;
    }

    template <class Read, class Write>
    void answer(Read read, Write write, int fd) {
        std::optional<SeenRequest> request = read_request(read);
        if (!request) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(*request);
        }
        Reply reply = respond_(*request);
        write(reply.bytes);
        if (reply.then_silent) wait_for_hang_up(fd);
    }

    void serve(int fd) {
        if (!tls_) {
            answer([fd](char* buf, size_t n) { return static_cast<int>(recv(fd, buf, n, 0)); },
                   [fd](std::string_view bytes) { send_bytes(fd, bytes); }, fd);
            shutdown(fd, SHUT_WR);
            return;
        }
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(tls_->server_context()), SSL_free);
        SSL_set_fd(ssl.get(), fd);
        if (SSL_accept(ssl.get()) != 1) return;  // the client refused the certificate
        answer([&](char* buf, size_t n) { return SSL_read(ssl.get(), buf, static_cast<int>(n)); },
               [&](std::string_view bytes) { SSL_write(ssl.get(), bytes.data(), static_cast<int>(bytes.size())); },
               fd);
        SSL_shutdown(ssl.get());
    }

    Respond respond_;
    const TestCertificate* tls_;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> requests_;
    LoopbackServer server_;  // last: its threads stop before the members above go
};

}  // namespace kestrin::testing
