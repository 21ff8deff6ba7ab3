// HTTP client builtins: http_get, http_post.

#include "builtins/families.h"
#include "platform/http_transfer.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

// Every failure, an error status included, is null; a body that is not UTF-8 gets
// U+FFFD in place of each invalid sequence.
Value response_value(Result<std::string> body) {
    if (!body) return Value::null();
    return Value::string(utf8::sanitize(*body));
}

std::optional<Value> builtin_http_get(Args args) {
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    return response_value(http_transfer({args[0].as_string(), std::nullopt}));
}

std::optional<Value> builtin_http_post(Args args) {
    if (args.size() < 2 || !args[0].is_string()) return std::nullopt;
    std::string body = args[1].to_display_string();
    return response_value(http_transfer({args[0].as_string(), body}));
}

}  // namespace

void register_http_client_builtins(BuiltinTable& t) {
    t.add("http_get", builtin_http_get);
    t.add("http_post", builtin_http_post);
}

}  // namespace kestrin
