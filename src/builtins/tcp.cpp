// TCP socket builtins: tcp_connect, tcp_send, tcp_recv, tcp_close.
//
// Connections live in a table of the thread that opened them, under ids that are
// never reused in the process; the table closes what is left when the thread ends.
// The piece of a character that a read left incomplete belongs to its connection, so
// it goes with `tcp_close` and no other connection ever sees it.

#include <atomic>
#include <unordered_map>

#include "builtins/args.h"
#include "builtins/families.h"
#include "platform/tcp_stream.h"

namespace kestrin {
namespace {

constexpr size_t kReceiveSize = 8192;

std::atomic<int64_t> next_socket_id{1};

std::unordered_map<int64_t, TcpStream>& socket_table() {
    thread_local std::unordered_map<int64_t, TcpStream> table;
    return table;
}

// The socket id of the first argument; a non-number gives -1, which is never an id.
int64_t socket_id(Args args) {
    std::optional<double> n = num_arg(args, 0);
    return n ? saturate<int64_t>(*n) : -1;
}

TcpStream* find_stream(int64_t id) {
    auto& table = socket_table();
    auto it = table.find(id);
    return it == table.end() ? nullptr : &it->second;
}

std::optional<Value> builtin_tcp_connect(Args args) {
    if (args.size() < 2 || !args[0].is_string()) return std::nullopt;
    uint16_t port = saturate<uint16_t>(num_arg(args, 1).value_or(0));
    Result<TcpStream> stream = open_tcp_stream(args[0].as_string(), port);
    if (!stream) return Value::integer(-1);
    int64_t id = next_socket_id.fetch_add(1);
    socket_table().insert_or_assign(id, std::move(*stream));
    return Value::integer(id);
}

std::optional<Value> builtin_tcp_send(Args args) {
    if (args.size() < 2) return std::nullopt;
    TcpStream* stream = find_stream(socket_id(args));
    return Value::boolean(stream != nullptr && stream->send_all(args[1].to_display_string()));
}

std::optional<Value> builtin_tcp_recv(Args args) {
    if (args.empty()) return std::nullopt;
    TcpStream* stream = find_stream(socket_id(args));
    if (stream == nullptr) return Value::null();
    return Value::string(stream->receive_text(kReceiveSize));
}

std::optional<Value> builtin_tcp_close(Args args) {
    if (args.empty()) return std::nullopt;
    socket_table().erase(socket_id(args));
    return Value::null();
}

}  // namespace

void register_tcp_builtins(BuiltinTable& t) {
    t.add("tcp_connect", builtin_tcp_connect);
    t.add("tcp_send", builtin_tcp_send);
    t.add("tcp_recv", builtin_tcp_recv);
    t.add("tcp_close", builtin_tcp_close);
}

}  // namespace kestrin
