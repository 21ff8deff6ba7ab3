// Bytes from the system (command output, file names, arguments) made into text.
#include <gtest/gtest.h>

#include "support/utf8.h"

namespace kestrin {
namespace {

// A cut-short sequence is one replacement character; bytes that can start or continue
// no sequence at their place are one each.
TEST(Utf8Sanitize, OneReplacementPerIllFormedSequence) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case { std::string bytes, text; };
    const Case cases[] = {
        {"é😀 plain", "é😀 plain"},
        {"a\xE2\x82" "b", "a" + r + "b"},           // three-byte sequence missing its last byte
        {"\xF0\x9F\x98" "A", r + "A"},              // four-byte sequence missing its last byte
        {"\xF0\x9F", r},                           // cut short by the end
        {"\xE2\x82\xE2\x82\xAC", r + "€"},         // a new lead byte ends the cut-short one
        {"\xFF\xFE", r + r},
        {"\x80\xBF", r + r},                        // stray continuation bytes
        {"\xC0\xAF", r + r},                        // C0 never starts a sequence
        {"\xE0\x80\x80", r + r + r},                // overlong: 80 cannot follow E0
        {"\xED\xA0\x80", r + r + r},                // a surrogate: A0 cannot follow ED
        {"\xF4\x90\x80\x80", r + r + r + r},        // above U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(utf8::sanitize(c.bytes), c.text) << c.bytes;
}

// Only the start of a character that more bytes can still finish is incomplete; a start
// that no byte can make well-formed is ill-formed already.
TEST(Utf8IncompleteTail, IsAProperPrefixOfAWellFormedSequence) {
    struct Case { std::string bytes; size_t tail; };
    const Case cases[] = {
        {"", 0}, {"ab", 0}, {"a\xC3\xA7", 0}, {"\xF0\x9D\x84\x9E", 0},
        {"a\xC3", 1}, {"\xC3", 1}, {"a\xE2", 1}, {"a\xE2\x82", 2},
        {"a\xF0\x9D\x84", 3}, {"\xF4\x8F\xBF", 3},
        {"a\xE0\xA0", 2}, {"a\xED\x9F", 2}, {"a\xF0\x90", 2},  // lowest or highest second bytes
        {"a\xC1", 0}, {"a\xF5", 0}, {"a\xFF", 0},             // bytes that start no sequence
        {"a\xE0\x9F", 0}, {"a\xF0\x8F", 0},                    // overlong
        {"a\xED\xA0", 0},                                       // a surrogate
        {"a\xF4\x90", 0},                                       // above U+10FFFF
        {"a\xE2\x41", 0}, {"\x80\x80\x80", 0}, {"\xC3\xA7\xA7", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8::incomplete_tail(c.bytes), c.tail) << c.bytes;
}

}  // namespace
}  // namespace kestrin
