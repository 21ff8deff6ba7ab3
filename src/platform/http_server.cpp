// The HTTP server behind `serve`: Boost.Beast parses, Boost.Asio runs the sockets on
// a small pool of threads. This is the only file that includes either library.
//
// Every connection runs one request at a time on its own strand: read a head, read
// the body, hand the request to the queue, wait for the answer, write it, then read
// the next request (pipelined bytes wait in the connection's buffer meanwhile).
// Deadlines are kept as one time stamp per connection, checked by a periodic sweep,
// so arming one costs a clock read and nothing else.
#include "platform/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

namespace kestrin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using Strand = asio::strand<asio::io_context::executor_type>;
using Socket = asio::basic_stream_socket<tcp, Strand>;

namespace {

constexpr unsigned kThreads = 3;
constexpr std::chrono::milliseconds kSweepPeriod{100};
// How long a response already being written may take once the server stops.
constexpr std::chrono::milliseconds kStopGrace{1000};
constexpr int64_t kNoDeadline = INT64_MAX;

int64_t ticks_after(std::chrono::milliseconds d) {
    return (Clock::now() + d).time_since_epoch().count();
}

// "Sun, 06 Nov 1994 08:49:37 GMT", made once per second and thread.
std::string_view http_date() {
    struct Cache {
        time_t second = -1;
        char text[32] = {};
    };
    thread_local Cache cache;
    time_t now = time(nullptr);
    if (now != cache.second) {
        static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        tm t{};
        gmtime_r(&now, &t);
        snprintf(cache.text, sizeof cache.text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[t.tm_wday],
                 t.tm_mday, months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
        cache.second = now;
    }
    return cache.text;
}

// The status line and headers of a response. Any status number is written as it is;
// only the ones HTTP defines get a reason phrase.
std::string response_head(uint16_t status, std::string_view content_type, size_t body_size,
                          bool keep_alive) {
    std::string head;
    head.reserve(160 + content_type.size());
    head += "HTTP/1.1 ";
    head += std::to_string(status);
    head += ' ';
    http::status known = http::int_to_status(status);
    if (known != http::status::unknown) head.append(http::obsolete_reason(known));
    head += "\r\nServer: Kestrin\r\nDate: ";
    head += http_date();
    if (!content_type.empty()) {
        head += "\r\nContent-Type: ";
        head += content_type;
    }
    head += "\r\nContent-Length: ";
    head += std::to_string(body_size);
    head += keep_alive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
    return head;
}

bool is_http_error(const error_code& ec) {
    return ec.category() == make_error_code(http::error::bad_target).category();
}

bool expects_continue(const http::request<http::string_body>& req) {
    auto it = req.find(http::field::expect);
    return it != req.end() && req.version() >= 11 && beast::iequals(it->value(), "100-continue");
}

}  // namespace

// --- The request queue ---------------------------------------------------------------

namespace {

// Complete requests on their way from the connections to the owner's thread.
class RequestQueue {
public:
    // False once closed; the request then stays with the caller.
    bool push(std::unique_ptr<HttpRequest>& request) {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        items_.push_back(std::move(request));
        if (waiting_) ready_.notify_one();
        return true;
    }

    std::unique_ptr<HttpRequest> pop() {
        std::unique_lock lock(mutex_);
        while (items_.empty() && !closed_) {
            waiting_ = true;
            ready_.wait(lock);
        }
        waiting_ = false;
        if (items_.empty()) return nullptr;
        std::unique_ptr<HttpRequest> r = std::move(items_.front());
        items_.pop_front();
        return r;
    }

    // Refuses later requests; the waiting ones are dropped, which answers them 500.
    void close() {
        std::deque<std::unique_ptr<HttpRequest>> dropped;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            dropped.swap(items_);
            ready_.notify_all();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::unique_ptr<HttpRequest>> items_;
    bool closed_ = false;
    bool waiting_ = false;
};

}  // namespace

// --- The server ----------------------------------------------------------------------

class HttpServer::Impl {
public:
    Impl(int listen_fd, HttpLimits limits);
    ~Impl();

    void start();
    void stop();
    uint16_t port() const { return port_; }
    std::unique_ptr<HttpRequest> next_request() { return queue_.pop(); }

    // For the connections.
    const HttpLimits& limits() const { return limits_; }
    bool stopping() const { return stopping_.load(std::memory_order_acquire); }
    void enqueue(std::unique_ptr<HttpRequest> request) { queue_.push(request); }
    void add(http_detail::Connection* c);
    void remove(http_detail::Connection* c);
    void connection_closed();

private:
    void accept_next();
    void accept_ready();
    void sweep();
    std::vector<std::shared_ptr<http_detail::Connection>> live_connections();

    HttpLimits limits_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex stop_mutex_;
    bool stopped_ = false;
    RequestQueue queue_;

    std::mutex conns_mutex_;
    std::condition_variable all_closed_;
    std::unordered_set<http_detail::Connection*> conns_;
    size_t open_ = 0;  // connections whose socket is still open

    std::vector<std::thread> threads_;
    // Destroyed before the members above: dropping its pending handlers releases
    // connections, which still reach them.
    asio::io_context ioc_{static_cast<int>(kThreads)};
    tcp::acceptor acceptor_{ioc_};
    asio::steady_timer sweep_timer_{ioc_};
};

// --- Connections ---------------------------------------------------------------------

namespace http_detail {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer::Impl& server, Socket socket) : server_(server), socket_(std::move(socket)) {
        server_.add(this);
    }
    ~Connection() {
        server_.remove(this);
        if (phase_ != Phase::Closed) server_.connection_closed();
    }

    void start() {
        asio::dispatch(socket_.get_executor(), [self = shared_from_this()] {
            if (self->server_.stopping()) return self->close();
            self->set_deadline(self->server_.limits().head_time);
            self->begin_request();
            self->read_head();
        });
    }

    // From any thread: the answer to the request this connection is waiting for.
    void answer(uint16_t status, std::string content_type, std::string body) {
        asio::post(socket_.get_executor(), [self = shared_from_this(), status, type = std::move(content_type),
                                            body = std::move(body)]() mutable {
            if (self->phase_ == Phase::Waiting) self->send(status, type, std::move(body));
        });
    }

    // From any thread: the server stops. A response on its way may still leave.
    void stop() {
        asio::post(socket_.get_executor(), [self = shared_from_this()] {
            if (self->phase_ == Phase::Writing) {
                int64_t grace = ticks_after(kStopGrace);
                if (grace < self->deadline_.load(std::memory_order_relaxed)) self->deadline_.store(grace);
            } else {
                self->close();
            }
        });
    }

    // From the sweep: closes the connection when its deadline has passed.
    void expire_if_due(int64_t now) {
        if (deadline_.load(std::memory_order_relaxed) > now) return;
        asio::post(socket_.get_executor(), [self = shared_from_this(), now] {
            if (self->deadline_.load(std::memory_order_relaxed) <= now) self->close();
        });
    }

private:
    enum class Phase { Reading, Waiting, Writing, Draining, Closed };

    void set_deadline(std::chrono::milliseconds d) { deadline_.store(ticks_after(d), std::memory_order_relaxed); }

    void begin_request() {
        phase_ = Phase::Reading;
        parser_.emplace();
        parser_->header_limit(static_cast<uint32_t>(std::min<size_t>(server_.limits().max_header_bytes, UINT32_MAX)));
        parser_->body_limit(static_cast<uint64_t>(server_.limits().max_body_bytes));
    }

    // Between keep-alive requests: wait for the first byte, then give the head its time.
    void await_next_request() {
        begin_request();
        if (buffer_.size() > 0) {
            set_deadline(server_.limits().head_time);
            return read_head();
        }
        set_deadline(server_.limits().keep_alive_idle);
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const error_code& ec) {
            if (ec) return self->close();
            self->set_deadline(self->server_.limits().head_time);
            self->read_head();
        });
    }

    void read_head() {
        http::async_read_header(socket_, buffer_, *parser_,
                                [self = shared_from_this()](const error_code& ec, size_t) {
                                    if (ec) return self->read_failed(ec);
                                    self->head_read();
                                });
    }

    void head_read() {
        if (parser_->is_done() || !expects_continue(parser_->get())) return read_body();
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                          [self = shared_from_this()](const error_code& ec, size_t) {
                              if (ec) return self->close();
                              self->read_body();
                          });
    }

    void read_body() {
        if (parser_->is_done()) return deliver();
        set_deadline(server_.limits().body_silence);
        http::async_read_some(socket_, buffer_, *parser_, [self = shared_from_this()](const error_code& ec, size_t) {
            if (ec) return self->read_failed(ec);
            self->read_body();
        });
    }

    void read_failed(const error_code& ec) {
        if (ec == http::error::body_limit) return reject(413);
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return reject(431);
        if (ec == http::error::end_of_stream || ec == http::error::partial_message || !is_http_error(ec))
            return close();
        reject(400);
    }

    void reject(uint16_t status) {
        keep_alive_ = false;
        head_only_ = false;
        send(status, "", std::string());
    }

    void deliver() {
        phase_ = Phase::Waiting;
        deadline_.store(kNoDeadline, std::memory_order_relaxed);  // the handler takes its time
        http::request<http::string_body>& req = parser_->get();
        keep_alive_ = req.keep_alive();
        head_only_ = req.method() == http::verb::head;
        auto request = std::make_unique<HttpRequest>(shared_from_this(), std::string(req.method_string()),
                                                     std::string(req.target()), std::move(req.body()));
        parser_.reset();
        server_.enqueue(std::move(request));  // refused once stopping: dropping it answers 500
    }

    void send(uint16_t status, std::string_view content_type, std::string body) {
        phase_ = Phase::Writing;
        bool keep = keep_alive_ && !server_.stopping();
        head_ = response_head(status, content_type, body.size(), keep);
        body_ = head_only_ ? std::string() : std::move(body);
        std::array<asio::const_buffer, 2> out = {asio::buffer(head_), asio::buffer(body_)};
        set_deadline(server_.limits().body_silence);
        asio::async_write(
            socket_, out,
            [this](const error_code& ec, size_t) -> size_t {
                // Runs before every partial write: the deadline is for silence, not
                // for the whole response.
                if (ec) return 0;
                set_deadline(server_.limits().body_silence);
                return 65536;
            },
            [self = shared_from_this(), keep](const error_code& ec, size_t) {
                self->head_.clear();
                self->body_.clear();
                if (ec) return self->close();
                if (!keep || self->server_.stopping()) return self->linger();
                self->await_next_request();
            });
    }

    // Ends a connection after its last response without a reset: stop sending, then
    // read and discard what the client still sends (the rest of a refused body, say)
    // until it closes, so the response is not destroyed in transit.
    void linger() {
        if (server_.stopping()) return close();
        phase_ = Phase::Draining;
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        set_deadline(server_.limits().keep_alive_idle);
        buffer_.clear();
        drain();
    }

    void drain() {
        socket_.async_read_some(buffer_.prepare(16384), [self = shared_from_this()](const error_code& ec, size_t) {
            if (ec) return self->close();
            self->drain();
        });
    }

    void close() {
        if (phase_ == Phase::Closed) return;
        phase_ = Phase::Closed;
        deadline_.store(kNoDeadline, std::memory_order_relaxed);
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        server_.connection_closed();
    }

    HttpServer::Impl& server_;
    Socket socket_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::atomic<int64_t> deadline_{kNoDeadline};
    Phase phase_ = Phase::Reading;
    bool keep_alive_ = false;
    bool head_only_ = false;
    std::string head_;  // the response being written
    std::string body_;
};

}  // namespace http_detail

using http_detail::Connection;

// --- Requests ------------------------------------------------------------------------

HttpRequest::HttpRequest(std::shared_ptr<Connection> connection, std::string method, std::string target,
                         std::string body)
    : connection_(std::move(connection)),
      method_(std::move(method)),
      target_(std::move(target)),
      body_(std::move(body)) {}

HttpRequest::~HttpRequest() {
    if (connection_) connection_->answer(500, std::string(), std::string());
}

void HttpRequest::respond(uint16_t status, std::string_view content_type, std::string body) {
    if (!connection_) return;
    std::shared_ptr<Connection> c = std::move(connection_);
    c->answer(status, std::string(content_type), std::move(body));
}

// --- The server ----------------------------------------------------------------------

namespace {

// Servers still running when the process exits (an `exit` inside a handler) are
// stopped first, so no background thread runs while the process tears down.
std::mutex running_mutex;
std::vector<HttpServer::Impl*>& running_servers() {
    static std::vector<HttpServer::Impl*> servers;
    return servers;
}

void stop_running_servers() {
    std::vector<HttpServer::Impl*> servers;
    {
        std::lock_guard lock(running_mutex);
        servers = running_servers();
    }
    for (HttpServer::Impl* s : servers) s->stop();
}

void track_running(HttpServer::Impl* s) {
    static std::once_flag hooked;
    std::lock_guard lock(running_mutex);
    running_servers().push_back(s);
    std::call_once(hooked, [] { std::atexit(stop_running_servers); });
}

void untrack_running(HttpServer::Impl* s) {
    std::lock_guard lock(running_mutex);
    std::vector<HttpServer::Impl*>& v = running_servers();
    std::erase(v, s);
}

// A listening IPv4 socket on all interfaces, close-on-exec from the start.
Result<int> open_listener(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(std::strerror(errno));
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        std::string message = std::strerror(errno);
        ::close(fd);
        return fail(message);
    }
    return fd;
}

uint16_t bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

// Failures of accept that pass: the server pauses briefly and accepts again.
bool accept_error_passes(int e) {
    switch (e) {
        case EINTR: case ECONNABORTED: case EPROTO: case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
        case EPERM: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN: case ENONET: case EHOSTUNREACH:
        case EOPNOTSUPP: case ENETUNREACH: case ETIMEDOUT:
            return true;
        default: return false;
    }
}

}  // namespace

HttpServer::Impl::Impl(int listen_fd, HttpLimits limits) : limits_(limits), port_(bound_port(listen_fd)) {
    error_code ec;
    acceptor_.assign(tcp::v4(), listen_fd, ec);
    if (ec) ::close(listen_fd);
}

HttpServer::Impl::~Impl() { stop(); }

void HttpServer::Impl::start() {
    accept_next();
    sweep();
    for (unsigned i = 0; i < kThreads; ++i) threads_.emplace_back([this] { ioc_.run(); });
    track_running(this);
}

void HttpServer::Impl::accept_next() {
    acceptor_.async_wait(tcp::acceptor::wait_read, [this](const error_code& ec) {
        if (ec || stopping()) return;
        accept_ready();
    });
}

void HttpServer::Impl::accept_ready() {
    for (int n = 0; n < 64; ++n) {
        int fd = accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (!accept_error_passes(errno)) {
                queue_.close();  // no more requests will come
                return;
            }
            // Out of descriptors or memory for the moment: try again a little later.
            auto pause = std::make_shared<asio::steady_timer>(ioc_, std::chrono::milliseconds(50));
            pause->async_wait([this, pause](const error_code&) {
                if (!stopping()) accept_next();
            });
            return;
        }
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Socket socket(asio::make_strand(ioc_));
        error_code ec;
        socket.assign(tcp::v4(), fd, ec);
        if (ec) {
            ::close(fd);
            continue;
        }
        std::make_shared<Connection>(*this, std::move(socket))->start();
    }
    accept_next();
}

void HttpServer::Impl::add(Connection* c) {
    std::lock_guard lock(conns_mutex_);
    conns_.insert(c);
    ++open_;
}

void HttpServer::Impl::remove(Connection* c) {
    std::lock_guard lock(conns_mutex_);
    conns_.erase(c);
}

void HttpServer::Impl::connection_closed() {
    std::lock_guard lock(conns_mutex_);
    if (--open_ == 0) all_closed_.notify_all();
}

std::vector<std::shared_ptr<Connection>> HttpServer::Impl::live_connections() {
    std::vector<std::shared_ptr<Connection>> live;
    std::lock_guard lock(conns_mutex_);
    live.reserve(conns_.size());
    for (Connection* c : conns_)
        if (std::shared_ptr<Connection> s = c->weak_from_this().lock()) live.push_back(std::move(s));
    return live;
}

void HttpServer::Impl::sweep() {
    int64_t now = Clock::now().time_since_epoch().count();
    for (const std::shared_ptr<Connection>& c : live_connections()) c->expire_if_due(now);
    sweep_timer_.expires_after(kSweepPeriod);
    sweep_timer_.async_wait([this](const error_code& ec) {
        if (!ec) sweep();
    });
}

void HttpServer::Impl::stop() {
    std::lock_guard guard(stop_mutex_);
    if (stopped_) return;
    stopped_ = true;
    untrack_running(this);
    stopping_.store(true, std::memory_order_release);
    queue_.close();
    if (!threads_.empty()) {
        asio::post(ioc_, [this] {
            error_code ignored;
            acceptor_.close(ignored);
            for (const std::shared_ptr<Connection>& c : live_connections()) c->stop();
        });
        {
            std::unique_lock lock(conns_mutex_);
            all_closed_.wait_for(lock, kStopGrace + kSweepPeriod * 3, [this] { return open_ == 0; });
        }
        ioc_.stop();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }
    error_code ignored;
    acceptor_.close(ignored);
}

// --- The public face -----------------------------------------------------------------

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() = default;

Result<std::unique_ptr<HttpServer>> HttpServer::listen(uint16_t port, HttpLimits limits) {
    Result<int> fd = open_listener(port);
    if (!fd) return fd.take_error();
    auto impl = std::make_unique<Impl>(*fd, limits);
    impl->start();
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

uint16_t HttpServer::port() const { return impl_->port(); }

std::unique_ptr<HttpRequest> HttpServer::next_request() { return impl_->next_request(); }

void HttpServer::stop() { impl_->stop(); }

}  // namespace kestrin
