// The HTTP server behind `serve`: Boost.Beast parses, Boost.Asio runs the sockets.
// This is the only file that includes either library; the field grammar, the request
// bounds, the memory budget, the body store and the queue have files of their own.
//
// A few worker threads each run an event loop of their own; a connection lives on
// one of them for its whole life, so its reading, parsing and closing never need a
// lock. A connection reads one request at a time (head, then body), hands it to the
// queue and waits for the answer; pipelined bytes wait in its buffer meanwhile. It
// reads the socket itself and gives the parser one part at a time, so that what the
// parser is still waiting for (a head, a chunk line, a trailer section) is held to
// its bound before more is read. Whatever the HTTP library raises ends the connection
// it was raised for, and no other.
//
// The answer is written by the thread that gives it, straight into the socket, under
// the connection's lock: the client has its response without a detour through a
// worker. Only what the socket does not take at once goes through the worker. While
// the answer is pending the connection already waits for the socket to become
// readable; the next request is read once both have happened, by whichever comes
// second.
//
// Deadlines are one time stamp per connection, checked by a periodic sweep, so
// arming one costs a clock read. A peer that closes is noticed by the read that is
// always pending while a connection waits, so it does not wait for a deadline.
#include "platform/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/system/errc.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/http_field_values.h"
#include "platform/http_request_body.h"
#include "platform/http_request_queue.h"
#include "platform/interrupt.h"
#include "support/large_stack.h"
#include "support/utf8.h"

namespace kestrin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;

namespace {

constexpr unsigned kWorkers = 3;
constexpr std::chrono::milliseconds kSweepPeriod{100};
// How long a response already being written may take once the server stops.
constexpr std::chrono::milliseconds kStopGrace{1000};
constexpr int64_t kNoDeadline = INT64_MAX;
constexpr size_t kReadSize = 16384;
// A worker runs an event loop and the parser, whose deepest calls take a few KiB.
constexpr size_t kWorkerStack = size_t{1} << 20;
// The type of the answers the server gives by itself (400, 413, 431, 500).
constexpr std::string_view kOwnType = "text/plain";

// Beast's body type for a request: a RequestBody, which grows with what has arrived.
// Growing it past the server's budget fails the parse with not_enough_memory, which
// the request is answered 503 for.
struct BufferedBody {
    using value_type = RequestBody;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }

        template <class ConstBufferSequence>
        size_t put(const ConstBufferSequence& buffers, error_code& ec) {
            size_t taken = 0;
            for (asio::const_buffer b : beast::buffers_range_ref(buffers)) {
                if (!body_.append({static_cast<const char*>(b.data()), b.size()})) {
                    ec = boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
                    return taken;
                }
                taken += b.size();
            }
            ec = {};
            return taken;
        }

        void finish(error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

using Request = http::request<BufferedBody>;
using RequestParser = http::request_parser<BufferedBody>;

int64_t ticks_after(std::chrono::milliseconds d) { return (Clock::now() + d).time_since_epoch().count(); }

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

// The statuses a final response can carry (RFC 9110 section 15). A 1xx is interim: a
// client reads on for the final response, and a proxy may take it for one, so the
// next answer on the connection would be matched to the wrong request. Numbers
// outside 100..599 have no meaning a client could read.
bool is_final_status(uint16_t status) { return status >= 200 && status <= 599; }

// What follows a response's head, by its status. A 204 has no content and so no
// length; a 205 has none either and says so with a length of 0; a 304, like an
// answer to HEAD, states the length of the body it does not send.
struct ResponseShape {
    std::optional<size_t> length;
    bool sends_body;
};

ResponseShape shape_of(uint16_t status, bool head_only, size_t body_size) {
    if (status == 204) return {std::nullopt, false};
    if (status == 205) return {0, false};
    return {body_size, status != 304 && !head_only};
}

// The status line and headers of a response; only the statuses HTTP defines get a
// reason phrase.
std::string response_head(uint16_t status, std::string_view content_type, std::optional<size_t> length,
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
    head += "\r\nContent-Type: ";
    head += content_type;
    if (length) {
        head += "\r\nContent-Length: ";
        head += std::to_string(*length);
    }
    head += keep_alive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
    return head;
}

bool expects_continue(const Request& req) {
    auto it = req.find(http::field::expect);
    return it != req.end() && req.version() >= 11 && beast::iequals(it->value(), "100-continue");
}

// Whether the body's framing is in doubt; such a body would be read as the next request.
// Beast frames a request whose transfer codings do not end in chunked by its
// Content-Length, or as having no body. Its list reader ends a coding at the first byte
// that cannot be in a token and drops the rest of the list there, so it reads
// "chunked\xff, gzip" as chunked. So every byte must be plain and the last coding
// exactly chunked.
bool framing_in_doubt(const RequestParser& parser) {
    const Request& req = parser.get();
    auto [first, end] = req.equal_range(http::field::transfer_encoding);
    if (first == end) return false;
    std::string_view last;
    for (auto it = first; it != end; ++it) {
        if (!is_plain_field_value(it->value())) return true;
        if (std::string_view element = last_list_element(it->value()); !element.empty()) last = element;
    }
    return !parser.chunked() || !beast::iequals(last, "chunked");
}

// RFC 9112 section 3.2: an HTTP/1.1 request names exactly one Host, any other at most
// one, and its value is a host.
bool host_is_wrong(const Request& req) {
    size_t hosts = req.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && req.version() >= 11)) return true;
    return hosts == 1 && !is_host_value(req.find(http::field::host)->value());
}

// A head the handler must not see: framing in doubt, a wrong Host, or a target that is
// not UTF-8 text and so cannot become a string.
bool head_is_refused(const RequestParser& parser) {
    return framing_in_doubt(parser) || host_is_wrong(parser.get()) ||
           !utf8::is_valid(std::string_view(parser.get().target()));
}

// RFC 9112 section 6.1: an HTTP/1.0 message that carries Transfer-Encoding has faulty
// framing, so its connection closes after the answer.
bool may_keep_alive(const Request& req) {
    return req.keep_alive() && (req.version() >= 11 || req.find(http::field::transfer_encoding) == req.end());
}

// Drops the empty lines a client may send before a request line (CRLF or a bare LF);
// a lone CR at the end stays, as the start of a line end still to come.
void drop_empty_lines(beast::flat_buffer& buffer) {
    auto data = static_cast<const char*>(buffer.data().data());
    size_t size = buffer.size(), n = 0;
    while (n < size) {
        if (data[n] == '\n') {
            ++n;
        } else if (data[n] == '\r' && n + 1 < size && data[n + 1] == '\n') {
            n += 2;
        } else {
            break;
        }
    }
    buffer.consume(n);
}

bool only_line_start(const beast::flat_buffer& buffer) {
    return buffer.size() == 0 || (buffer.size() == 1 && *static_cast<const char*>(buffer.data().data()) == '\r');
}

// Frees a string's memory at once; clear() keeps its capacity.
void release(std::string& s) { std::string().swap(s); }

// Writes what the socket takes now without waiting; the count written, or no value
// when the connection is broken.
std::optional<size_t> send_now(int fd, std::string_view a, std::string_view b) {
    iovec parts[2] = {{const_cast<char*>(a.data()), a.size()}, {const_cast<char*>(b.data()), b.size()}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = b.empty() ? 1 : 2;
    for (;;) {
        ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return std::nullopt;
    }
}

struct Worker {
    asio::io_context ioc{1};
    asio::executor_work_guard<Executor> busy{ioc.get_executor()};
    StackThread thread;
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
    MemoryBudget& budget() { return budget_; }
    bool stopping() const { return stopping_.load(std::memory_order_acquire); }
    void enqueue(std::unique_ptr<HttpRequest> request) { queue_.push(request); }
    // A worker ran out of memory: no more requests are served, and the owner's next
    // wait for one ends the run with it.
    void worker_out_of_memory() { queue_.close(true); }
    void add(http_detail::Connection* c);
    void remove(http_detail::Connection* c);
    void connection_closed();

private:
    void accept_next();
    void accept_ready();
    void sweep();
    std::vector<std::shared_ptr<http_detail::Connection>> live_connections();

    HttpLimits limits_;
    MemoryBudget budget_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex stop_mutex_;
    bool stopped_ = false;
    RequestQueue<HttpRequest> queue_;

    std::mutex conns_mutex_;
    std::condition_variable all_closed_;
    std::unordered_set<http_detail::Connection*> conns_;
    size_t open_ = 0;  // connections whose socket is still open

    // The event loops outlive everything on them (declared after them, so destroyed
    // first) and are destroyed before the members above, which dropping their pending
    // handlers still reaches.
    std::vector<std::unique_ptr<Worker>> workers_;
    size_t next_worker_ = 0;
    std::optional<tcp::acceptor> acceptor_;  // on the first worker, like the sweep
    std::optional<asio::steady_timer> sweep_timer_;
};

// --- Connections ---------------------------------------------------------------------

namespace http_detail {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer::Impl& server, Socket socket)
        : server_(server),
          executor_(socket.get_executor()),
          socket_(std::move(socket)),
          bounds_(server.limits()),
          held_(server.budget()) {
        server_.add(this);
    }
    ~Connection() {
        // Only running out of memory throws, on a worker or on the owner's thread: the
        // run is to end with it, and the client must not see this connection close
        // before that is settled, or its next request could still be served. The
        // socket closes after this.
        if (std::uncaught_exceptions() > 0) server_.worker_out_of_memory();
        // What this connection holds is let go before the server hears that it went.
        parser_.reset();
        buffer_.clear();
        buffer_.shrink_to_fit();
        held_.resize(0);
        server_.remove(this);
        if (phase_ != Phase::Closed) server_.connection_closed();
    }

    // The calls below come from any thread.
    void start() {
        on_worker([](Connection& c) {
            if (c.server_.stopping()) return c.close();
            c.set_deadline(c.server_.limits().head_time);
            c.begin_request();
            c.parse();
        });
    }

    // The answer to the request this connection waits for, written at once as far as
    // the socket takes it.
    void answer(uint16_t status, std::string_view content_type, std::string body, bool keep_alive,
                bool head_only) {
        std::unique_lock lock(mutex_);
        if (!open_) return;
        ResponseShape shape = shape_of(status, head_only, body.size());
        bool keep = keep_alive && !server_.stopping();
        std::string head = response_head(status, content_type, shape.length, keep);
        if (!shape.sends_body) release(body);
        std::optional<size_t> sent = send_now(socket_.native_handle(), head, body);
        if (!sent) {
            lock.unlock();
            return on_worker([](Connection& c) { c.close(); });
        }
        if (*sent < head.size() + body.size()) {
            lock.unlock();
            return on_worker([head = std::move(head), body = std::move(body), sent = *sent, keep](Connection& c) mutable {
                c.write_rest(std::move(head), std::move(body), sent, keep);
            });
        }
        if (!keep) {
            lock.unlock();
            return on_worker([](Connection& c) { c.linger(); });
        }
        set_deadline(server_.limits().keep_alive_idle);
        reply_done_ = true;
        bool go = reader_ready_;
        lock.unlock();
        if (go) on_worker([](Connection& c) { c.read_next(); });
    }

    // Ends the connection for a request that cannot be answered, without allocating:
    // the read that is always pending then ends, and the worker closes it.
    void hang_up() {
        std::lock_guard lock(mutex_);
        if (open_) ::shutdown(socket_.native_handle(), SHUT_RDWR);
    }

    // The server stops. A response being written may still leave.
    void stop() {
        on_worker([](Connection& c) {
            if (c.phase_ != Phase::Writing) return c.close();
            int64_t grace = ticks_after(kStopGrace);
            if (grace < c.deadline_.load(std::memory_order_relaxed)) c.deadline_.store(grace);
        });
    }

    // From the sweep: closes the connection when its deadline has passed.
    void expire_if_due(int64_t now) {
        if (deadline_.load(std::memory_order_relaxed) > now) return;
        on_worker([now](Connection& c) {
            if (c.deadline_.load(std::memory_order_relaxed) <= now) c.close();
        });
    }

private:
    // Reading: the request is being read; Waiting: it is with the owner; Writing: the
    // rest of a response goes out; Draining: the last response is out, the rest of
    // the input is read and dropped.
    enum class Phase { Reading, Waiting, Writing, Draining, Closed };

    template <class F>
    void on_worker(F f) {
        asio::post(executor_, handler(std::move(f)));
    }

    // A completion handler for this connection: it keeps the connection alive and runs
    // `f(connection, results...)` under `guarded`.
    template <class F>
    auto handler(F f) {
        return [self = shared_from_this(), f = std::move(f)](auto&&... results) mutable {
            self->guarded([&] { f(*self, results...); });
        };
    }

    // Whatever the HTTP library raises while this connection is served ends this
    // connection and no other: a request still being read is answered 431 when a part
    // of it is too large for the library, else 400. Running out of memory goes on to
    // the worker, which ends the run.
    template <class F>
    void guarded(F&& f) {
        try {
            f();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::length_error&) {
            library_failed(431);
        } catch (const std::exception&) {
            library_failed(400);
        }
    }

    void library_failed(uint16_t status) {
        if (phase_ != Phase::Reading) return close();
        try {
            reject(status);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            close();
        }
    }

    void set_deadline(std::chrono::milliseconds d) { deadline_.store(ticks_after(d), std::memory_order_relaxed); }

    void begin_request() {
        phase_ = Phase::Reading;
        parser_.emplace();
        parser_->header_limit(static_cast<uint32_t>(std::min<size_t>(server_.limits().max_header_bytes, UINT32_MAX)));
        parser_->body_limit(static_cast<uint64_t>(server_.limits().max_body_bytes));
        parser_->on_chunk_header(chunk_line_);
        bounds_ = RequestBounds(server_.limits());
    }

    // Hands the buffered input to the parser one part at a time (the head, a chunk
    // line, a piece of body) and reads more while the request is not complete. Empty
    // lines before a request line are dropped first.
    void parse() {
        if (!parser_->got_some()) {
            drop_empty_lines(buffer_);
            if (only_line_start(buffer_)) return read_input();
        }
        while (buffer_.size() > 0 && !parser_->is_done()) {
            bool had_head = parser_->is_header_done();
            std::string_view input(static_cast<const char*>(buffer_.data().data()), buffer_.size());
            error_code ec;
            size_t used = parser_->put(buffer_.data(), ec);  // the request line may go before the rest of a head
            if (ec && ec != http::error::need_more) return read_failed(ec);
            if (uint16_t refused = refused_part(had_head, input, used)) return reject(refused);
            buffer_.consume(used);
            if (!held_.resize(held_bytes())) return reject(503);
            if (ec || used == 0) break;
            if (!had_head && parser_->is_header_done()) return head_read();
        }
        if (parser_->is_done()) return deliver();
        // What the parser leaves is a part it waits to see whole.
        if (parser_->is_header_done() && parser_->chunked() && buffer_.size() > 0) {
            std::string_view rest(static_cast<const char*>(buffer_.data().data()), buffer_.size());
            if (uint16_t refused = bounds_.chunk_part(rest, false)) return reject(refused);
        }
        read_input();
    }

    // The status that refuses the request after the parser took `used` bytes of
    // `input` (all it was given), or 0: the head so far, with what the parser holds
    // back of it, or a chunk line that came whole (the last one with the trailer
    // section) passes its bounds.
    uint16_t refused_part(bool had_head, std::string_view input, size_t used) {
        if (!had_head) {
            bool done = parser_->is_header_done();
            return bounds_.head_taken(input.substr(0, used), done ? 0 : input.size() - used, done);
        }
        if (std::exchange(chunk_line_.seen, false)) return bounds_.chunk_part(input.substr(0, used), true);
        return 0;
    }

    // What this connection holds now: its read buffer and the request's head.
    size_t held_bytes() const { return buffer_.capacity() + (parser_ ? bounds_.head_cost() : 0); }

    void read_input() {
        if (parser_->is_header_done()) {
            // Silence inside the body is bounded, and so is the whole body.
            deadline_.store(std::min(ticks_after(server_.limits().body_silence), body_deadline_),
                            std::memory_order_relaxed);
        }
        auto room = buffer_.prepare(read_room());
        if (!held_.resize(held_bytes())) return reject(503);
        socket_.async_read_some(room, handler([](Connection& c, const error_code& ec, size_t n) {
            c.buffer_.commit(n);
            if (ec) return c.close();  // gone, or gone before the request was whole
            c.parse();
        }));
    }

    // How much the next read may add. While the parser waits for the end of a chunk line
    // or trailer section, it is given no more than passes their bounds by a byte, so it
    // never parses a trailer field too long to hold.
    size_t read_room() const {
        if (!parser_->is_header_done() || !parser_->chunked() || buffer_.size() == 0) return kReadSize;
        return bounds_.chunk_part_room(buffer_.size(), kReadSize);
    }

    void head_read() {
        if (head_is_refused(*parser_)) return reject(400);
        // A declared body is charged whole now, before a byte of it is read (or asked
        // for with 100 Continue); a chunked one as it comes.
        boost::optional<uint64_t> length = parser_->content_length();
        if (!parser_->get().body().charge_to(BudgetShare(server_.budget()),
                                             length ? std::optional<size_t>(*length) : std::nullopt))
            return reject(503);
        body_deadline_ = ticks_after(server_.limits().body_time);
        if (parser_->is_done() || !expects_continue(parser_->get())) return parse();
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                          handler([](Connection& c, const error_code& ec, size_t) {
                              if (ec) return c.close();
                              c.parse();
                          }));
    }

    // The parser's verdict on a request it cannot read.
    void read_failed(const error_code& ec) {
        if (ec == http::error::body_limit) return reject(413);
        if (ec == boost::system::errc::not_enough_memory) return reject(503);
        if (ec == http::error::header_limit) return reject(431);
        reject(400);
    }

    // Answers a request that cannot be read and ends the connection; nothing read
    // after it is parsed, and what was read of the request goes at once.
    void reject(uint16_t status) {
        phase_ = Phase::Waiting;
        parser_.reset();
        held_.resize(held_bytes());
        answer(status, kOwnType, std::string(), false, false);
    }

    void deliver() {
        phase_ = Phase::Waiting;
        deadline_.store(kNoDeadline, std::memory_order_relaxed);  // the handler takes its time
        Request& req = parser_->get();
        std::string method(req.method_string()), target(req.target());
        // The request takes the body's share of the budget, and from the connection's
        // the part of the head it keeps.
        BudgetShare held = req.body().take_share();
        held_.hand_over(method.size() + target.size(), held);
        auto request = std::make_unique<HttpRequest>(shared_from_this(), std::move(method), std::move(target),
                                                     std::move(req.body()), std::move(held), may_keep_alive(req),
                                                     req.method() == http::verb::head);
        parser_.reset();
        held_.resize(held_bytes());
        drop_empty_lines(buffer_);
        bool buffered = buffer_.size() > 0;  // a pipelined request is here already
        {
            std::lock_guard lock(mutex_);
            reply_done_ = false;
            reader_ready_ = buffered;
        }
        if (!buffered) await_readable();
        server_.enqueue(std::move(request));  // refused once stopping: dropping it answers 500
    }

    // Reads the first bytes of the next request (or the end) while the answer is
    // pending, so the next request starts at once when both are there. The end is
    // remembered: Asio would not see it a second time, and a read after it would wait
    // for the deadline.
    void await_readable() {
        socket_.async_read_some(buffer_.prepare(kReadSize), handler([](Connection& c, const error_code& ec, size_t n) {
            c.buffer_.commit(n);
            if (ec == asio::error::eof) {
                c.input_ended_ = true;
            } else if (ec) {
                return c.close();
            }
            if (c.second_of_two(c.reader_ready_)) c.read_next();
        }));
    }

    // The next request is read once the answer is out and input is here; whichever
    // comes second sets off the reading. Sets `flag` (one of the two); true when the
    // other was set already.
    bool second_of_two(bool& flag) {
        std::lock_guard lock(mutex_);
        flag = true;
        return reply_done_ && reader_ready_;
    }

    // The next request on a kept connection, once its answer is out and input is here.
    void read_next() {
        if (phase_ == Phase::Closed) return;
        if (input_ended_) return close();  // the answer is out and the client has gone
        set_deadline(server_.limits().head_time);
        begin_request();
        parse();
    }

    void write_rest(std::string head, std::string body, size_t sent, bool keep) {
        if (phase_ == Phase::Closed) return;
        phase_ = Phase::Writing;
        head_ = std::move(head);
        body_ = std::move(body);
        std::array<asio::const_buffer, 2> rest = {asio::buffer(head_), asio::buffer(body_)};
        if (sent < head_.size()) {
            rest[0] += sent;
        } else {
            rest[0] = asio::const_buffer();
            rest[1] += sent - head_.size();
        }
        set_deadline(server_.limits().body_silence);
        asio::async_write(
            socket_, rest,
            [this](const error_code& ec, size_t) -> size_t {
                // Runs before every partial write: the deadline is for silence, not
                // for the whole response.
                if (ec) return 0;
                set_deadline(server_.limits().body_silence);
                return 65536;
            },
            handler([keep](Connection& c, const error_code& ec, size_t) {
                release(c.head_);
                release(c.body_);
                if (ec) return c.close();
                if (!keep || c.server_.stopping()) return c.linger();
                c.phase_ = Phase::Waiting;
                c.set_deadline(c.server_.limits().keep_alive_idle);
                if (c.second_of_two(c.reply_done_)) c.read_next();
            }));
    }

    // Ends a connection after its last response without a reset: stop sending, then
    // read and drop what the client still sends (the rest of a refused body, say)
    // until it closes, so the response is not destroyed in transit.
    void linger() {
        if (phase_ == Phase::Closed) return;
        if (server_.stopping()) return close();
        phase_ = Phase::Draining;
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        set_deadline(server_.limits().keep_alive_idle);
        drain();
    }

    void drain() {
        // Not into buffer_: a read started by await_readable may still be pending there.
        thread_local char discard[16384];
        socket_.async_read_some(asio::buffer(discard), handler([](Connection& c, const error_code& ec, size_t) {
            if (ec) return c.close();
            c.drain();
        }));
    }

    void close() {
        if (phase_ == Phase::Closed) return;
        phase_ = Phase::Closed;
        deadline_.store(kNoDeadline, std::memory_order_relaxed);
        {
            // Not while an answer is being written: the descriptor must not be reused
            // under it.
            std::lock_guard lock(mutex_);
            open_ = false;
            error_code ignored;
            socket_.shutdown(tcp::socket::shutdown_both, ignored);
            socket_.close(ignored);
        }
        server_.connection_closed();
    }

    HttpServer::Impl& server_;
    Executor executor_;
    std::atomic<int64_t> deadline_{kNoDeadline};

    // Used on the connection's worker only.
    Socket socket_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    RequestBounds bounds_;  // of the request being read
    BudgetShare held_;      // the budget's bytes for the buffer and the head
    struct ChunkLineMark {
        bool seen = false;  // the parser has read a chunk line since it was last cleared
        void operator()(std::uint64_t, beast::string_view, error_code&) { seen = true; }
    } chunk_line_;
    int64_t body_deadline_ = kNoDeadline;  // when its body must be whole
    Phase phase_ = Phase::Reading;
    bool input_ended_ = false;  // the client has closed its side
    std::string head_;  // the rest of a response being written
    std::string body_;

    // Shared with the thread that answers.
    std::mutex mutex_;
    bool open_ = true;
    bool reply_done_ = false;    // the answer is out and the connection stays
    bool reader_ready_ = false;  // the next request's bytes are here (or the end)
};

}  // namespace http_detail

using http_detail::Connection;

// --- Requests ------------------------------------------------------------------------

HttpRequest::HttpRequest(std::shared_ptr<Connection> connection, std::string method, std::string target,
                         RequestBody body, BudgetShare held, bool keep_alive, bool head_only)
    : connection_(std::move(connection)),
      method_(std::move(method)),
      target_(std::move(target)),
      body_(std::move(body)),
      held_(std::move(held)),
      keep_alive_(keep_alive),
      head_only_(head_only) {}

HttpRequest::~HttpRequest() {
    if (connection_) {
        try {
            connection_->answer(500, kOwnType, std::string(), keep_alive_, head_only_);
        } catch (const std::bad_alloc&) {
            connection_->hang_up();  // no memory for the answer: the client sees the connection end
        }
    }
    // The body goes before its share, so that the memory returned includes it.
    body_ = RequestBody();
    MemoryBudget* budget = held_.budget();
    held_ = BudgetShare();
    if (budget && budget->worth_returning(false)) return_free_memory();
}

void HttpRequest::respond(uint16_t status, std::string_view content_type, std::string body) {
    if (!connection_) return;
    std::shared_ptr<Connection> c = std::move(connection_);
    if (!is_final_status(status)) return c->answer(500, kOwnType, std::string(), keep_alive_, head_only_);
    c->answer(status, content_type, std::move(body), keep_alive_, head_only_);
}

// --- The server ----------------------------------------------------------------------

namespace {

// Servers still running when the process exits (an `exit` inside a handler) are
// stopped first, so no worker runs while the process tears down.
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
    std::erase(running_servers(), s);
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

HttpServer::Impl::Impl(int listen_fd, HttpLimits limits)
    : limits_(limits),
      budget_(limits.buffered_bytes ? limits.buffered_bytes : default_request_budget()),
      port_(bound_port(listen_fd)) {
    for (unsigned i = 0; i < kWorkers; ++i) workers_.push_back(std::make_unique<Worker>());
    acceptor_.emplace(workers_[0]->ioc);
    sweep_timer_.emplace(workers_[0]->ioc);
    error_code ec;
    acceptor_->assign(tcp::v4(), listen_fd, ec);
    if (ec) ::close(listen_fd);
}

HttpServer::Impl::~Impl() { stop(); }

void HttpServer::Impl::start() {
    accept_next();
    sweep();
    // A worker that runs out of memory stops there and hands the failure to the
    // owner's thread, whose next wait for a request ends the run with it.
    for (std::unique_ptr<Worker>& w : workers_)
        w->thread.start(
            [this, &ioc = w->ioc] {
                try {
                    ioc.run();
                } catch (const std::bad_alloc&) {
                    worker_out_of_memory();
                }
            },
            kWorkerStack);
    track_running(this);
}

void HttpServer::Impl::accept_next() {
    acceptor_->async_wait(tcp::acceptor::wait_read, [this](const error_code& ec) {
        if (ec || stopping()) return;
        accept_ready();
    });
}

void HttpServer::Impl::accept_ready() {
    for (int n = 0; n < 64; ++n) {
        int fd = accept4(acceptor_->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (!accept_error_passes(errno)) {
                queue_.close();  // no more requests will come
                return;
            }
            // Out of descriptors or memory for the moment: try again a little later.
            auto pause = std::make_shared<asio::steady_timer>(workers_[0]->ioc, std::chrono::milliseconds(50));
            pause->async_wait([this, pause](const error_code&) {
                if (!stopping()) accept_next();
            });
            return;
        }
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Socket socket(workers_[next_worker_++ % workers_.size()]->ioc.get_executor());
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

// The memory that requests let go is given back to the system, which the allocator
// would otherwise keep for later: after a lot, or a little once the last connection
// has gone.
void HttpServer::Impl::remove(Connection* c) {
    bool none_left;
    {
        std::lock_guard lock(conns_mutex_);
        conns_.erase(c);
        none_left = conns_.empty();
    }
    if (budget_.worth_returning(none_left)) return_free_memory();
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
    sweep_timer_->expires_after(kSweepPeriod);
    sweep_timer_->async_wait([this](const error_code& ec) {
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
    bool running = !workers_.empty() && workers_[0]->thread.joinable();
    if (running) {
        asio::post(workers_[0]->ioc, [this] {
            error_code ignored;
            acceptor_->close(ignored);
            for (const std::shared_ptr<Connection>& c : live_connections()) c->stop();
        });
        {
            std::unique_lock lock(conns_mutex_);
            all_closed_.wait_for(lock, kStopGrace + kSweepPeriod * 3, [this] { return open_ == 0; });
        }
        for (std::unique_ptr<Worker>& w : workers_) w->ioc.stop();
        for (std::unique_ptr<Worker>& w : workers_)
            if (w->thread.joinable()) w->thread.join();  // a start that failed midway left some unstarted
    }
    error_code ignored;
    acceptor_->close(ignored);
}

// --- The public face -----------------------------------------------------------------

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() = default;

Result<std::unique_ptr<HttpServer>> HttpServer::listen(uint16_t port, HttpLimits limits) {
    Result<int> fd = open_listener(port);
    if (!fd) return fd.take_error();
    auto impl = std::make_unique<Impl>(*fd, limits);
    try {
        impl->start();
    } catch (const std::system_error& e) {
        // No thread for a worker, for a reason other than memory (which ends the run
        // as std::bad_alloc); those started are stopped.
        return fail(e.what());
    }
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

uint16_t HttpServer::port() const { return impl_->port(); }

std::unique_ptr<HttpRequest> HttpServer::next_request() { return impl_->next_request(); }

void HttpServer::stop() { impl_->stop(); }

}  // namespace kestrin
