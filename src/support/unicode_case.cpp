#include "support/unicode_case.h"

#include <unicode/ucasemap.h>

#include <limits>
#include <memory>

#include "support/icu_memory.h"

namespace kestrin {
namespace {

using MapFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// ICU takes lengths as int32_t, the mapped text's too, and a mapping can make a text
// three times as long (ΐ, two bytes, uppers to six). Longer texts are mapped in pieces
// of at most this size, so that no piece's result outgrows int32_t.
constexpr size_t kMaxPieceBytes = size_t{1} << 29;
static_assert(3 * kMaxPieceBytes <= size_t{std::numeric_limits<int32_t>::max()});
// How far back from a piece's largest end a blank or digit is looked for.
constexpr size_t kPieceEndSearch = 64 * 1024;

// Maps one piece shorter than 2^31 bytes and appends the result to `out`.
void append_mapped(std::string& out, const UCaseMap* map, std::string_view piece, MapFn fn) {
    if (piece.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    size_t start = out.size();
    // Case mapping can grow a text (ß -> SS); retry once with the size ICU asks for.
    size_t room = std::min(piece.size() + 16, size_t{std::numeric_limits<int32_t>::max()});
    out.resize(start + room);
    int32_t n = fn(map, out.data() + start, static_cast<int32_t>(room), piece.data(),
                   static_cast<int32_t>(piece.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(start + static_cast<size_t>(n));
        n = fn(map, out.data() + start, n, piece.data(), static_cast<int32_t>(piece.size()), &status);
    }
    require_icu_memory(status);
    if (U_FAILURE(status)) {
        out.resize(start);
        out += piece;
        return;
    }
    out.resize(start + static_cast<size_t>(n));
}

bool is_piece_end(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || (c >= '0' && c <= '9'); }
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the next piece of `text`: all of it when it fits, else up to the last
// blank or digit near `limit`, else up to the last character start within it.
size_t next_piece_length(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    size_t search_end = limit > kPieceEndSearch ? limit - kPieceEndSearch : 0;
    for (size_t i = limit; i > search_end; --i)
        if (is_piece_end(text[i - 1])) return i;
    size_t cut = limit;
    while (cut > 0 && is_continuation_byte(text[cut])) --cut;
    if (cut > 0) return cut;
    cut = 1;  // a piece shorter than one character: take that character whole
    while (cut < text.size() && is_continuation_byte(text[cut])) ++cut;
    return cut;
}

std::string map_case(std::string_view text, MapFn fn, size_t piece_bytes) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                             ucasemap_close);
    require_icu_memory(status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    while (!text.empty()) {
        size_t n = next_piece_length(text, piece_bytes);
        append_mapped(out, map.get(), text.substr(0, n), fn);
        text.remove_prefix(n);
    }
    return out;
}

}  // namespace

std::string to_upper(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper, kMaxPieceBytes); }
std::string to_lower(std::string_view text) { return map_case(text, ucasemap_utf8ToLower, kMaxPieceBytes); }

std::string to_upper_in_pieces(std::string_view text, size_t piece_bytes) {
    return map_case(text, ucasemap_utf8ToUpper, piece_bytes);
}
std::string to_lower_in_pieces(std::string_view text, size_t piece_bytes) {
    return map_case(text, ucasemap_utf8ToLower, piece_bytes);
}

}  // namespace kestrin
