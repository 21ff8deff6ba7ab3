// `serve(port, handler)`: an HTTP server whose requests a script function answers,
// one at a time, on the interpreter's own thread.
#include <string>

#include "builtins/number_text.h"
#include "interpreter/interpreter.h"
#include "platform/console_io.h"
#include "platform/http_server.h"
#include "runtime/numbers.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

constexpr std::string_view kDefaultType = "text/html; charset=utf-8";

// An int as it is, a float truncated with saturation, a string read as a decimal
// integer (0 when it does not read as one).
int64_t port_number(const Value& v) {
    if (v.is_int()) return v.as_int();
    if (v.is_float()) return int_of_float(v.as_float());
    return parse_int_text(v.as_string()).value_or(0);
}

Value request_dict(HttpRequest& request) {
    Value dict = Value::dict();
    Dict& map = dict.dict_map();
    map.set("method", Value::string(request.method()));
    map.set("path", Value::string(request.target()));
    RcString body = request.take_body();  // handed over, not copied: a body may be large
    map.set("body", utf8::is_valid(body.view()) ? Value::string(std::move(body)) : Value::string(""));
    return dict;
}

// A content type goes into a header as it is only when it is printable ASCII: anything
// else, a line break above all, could add headers of its own.
std::string_view safe_content_type(std::string_view type) {
    for (unsigned char c : type)
        if (c < 0x20 || c > 0x7E) return "text/plain";
    return type;
}

void respond(HttpRequest& request, const Value& result) {
    if (!result.is_dict()) {
        request.respond(200, kDefaultType, result.to_display_string());
        return;
    }
    const Dict& map = result.dict_map();
    const Value* status = map.find("status");
    const Value* body = map.find("body");
    const Value* type = map.find("type");
    uint16_t code = status && status->is_int() ? static_cast<uint16_t>(status->as_int()) : 200;
    std::string type_text = type ? type->to_display_string() : std::string(kDefaultType);
    request.respond(code, safe_content_type(type_text), body ? body->to_display_string() : std::string());
}

}  // namespace

bool Interpreter::builtin_serve(std::span<Value> args, Value& out) {
    if (args.empty() || !(args[0].is_number() || args[0].is_string()))
        return fail("serve(port, handler): port bir sayı olmalı");
    int64_t port = port_number(args[0]);
    if (args.size() == 1) return fail("serve(port, handler): handler fonksiyonu gerekli");
    if (!args[1].is_function()) return fail("serve: ikinci argüman bir fonksiyon olmalı");
    // `args` lies on the argument stack, which the handler's own calls may move.
    const Value handler = args[1];

    std::string address = "0.0.0.0:" + std::to_string(port);
    if (port < 0 || port > 65535)
        return fail("serve: " + address + " dinlenemedi: port 0 ile 65535 arasında olmalı");
    Result<std::unique_ptr<HttpServer>> listening = HttpServer::listen(static_cast<uint16_t>(port));
    if (!listening) return fail("serve: " + address + " dinlenemedi: " + listening.error());
    HttpServer& server = **listening;
    write_stdout("Kestrin web sunucusu calisiyor -> http://localhost:" + std::to_string(server.port()) + "\n");

    while (std::unique_ptr<HttpRequest> request = server.next_request()) {
        Value call_args[1] = {request_dict(*request)};
        Value result;
        if (!call_function(handler, call_args, result)) {
            request.reset();  // unanswered: 500 with an empty body
            server.stop();
            return false;
        }
        respond(*request, result);
    }
    if (!not_interrupted()) return false;
    out = Value();
    return true;
}

}  // namespace kestrin
