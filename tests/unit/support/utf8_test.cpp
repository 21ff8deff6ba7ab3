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

}  // namespace
}  // namespace kestrin
