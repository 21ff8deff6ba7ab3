#include "platform/local_time.h"

#include <locale.h>

namespace kestrin {
namespace {

// The conversions of standard C and POSIX strftime. Only these ever reach strftime,
// one at a time, so no format text of a script is handed to it unchecked.
constexpr std::string_view kSpecifiers = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";

size_t render_one(char* buf, size_t size, char specifier, const std::tm& local) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const char pattern[3] = {'%', specifier, '\0'};
    if (c_locale == locale_t{}) return std::strftime(buf, size, pattern, &local);
    return strftime_l(buf, size, pattern, &local, c_locale);
}

}  // namespace

std::optional<std::string> format_local_time(std::string_view format, std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return std::nullopt;
    std::string out;
    out.reserve(format.size() + 16);
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 == format.size() || kSpecifiers.find(format[i + 1]) == std::string_view::npos)
            return std::nullopt;
        // Every single conversion fits easily; a zero count is an empty result (%p
        // may be empty in some locales, %Z without a zone name).
        char buf[128];
        out.append(buf, render_one(buf, sizeof buf, format[++i], local));
    }
    return out;
}

}  // namespace kestrin
