#include "native/names.h"

#include "support/utf8.h"

namespace kestrin::native {

namespace {

bool is_ascii_alnum(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string c_ident(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    size_t pos = 0;
    while (pos < name.size()) {
        char32_t c = utf8::decode_next(name, pos);
        out.push_back(is_ascii_alnum(c) ? static_cast<char>(c) : '_');
    }
    return out;
}

std::string c_var_name(std::string_view name) { return "v_" + c_ident(name); }

std::string c_func_name(std::string_view name) { return "fn_" + c_ident(name); }

std::string c_param_list(const std::vector<Param>& params) {
    if (params.empty()) return "void";
    std::string out;
    for (const Param& p : params) {
        if (!out.empty()) out += ", ";
        out += "Val " + c_var_name(p.name.text);
    }
    return out;
}

std::string c_param_tail(const std::vector<std::string>& param_names) {
    std::string out;
    for (const std::string& name : param_names) out += ", Val " + c_var_name(name);
    return out;
}

std::string c_escape_string(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char previous = '\0';
    for (char c : text) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            // A raw NUL draws a warning; three octal digits keep a digit after it
            // from being read as part of the escape.
            case '\0': out += "\\000"; break;
            // No two question marks in a row, which could begin a trigraph.
            case '?': out += previous == '?' ? "\\?" : "?"; break;
            default: out.push_back(c);
        }
        previous = c;
    }
    return out;
}

}  // namespace kestrin::native
