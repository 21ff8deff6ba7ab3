// Case mapping in pieces, as texts beyond ICU's 32-bit lengths are mapped, must give
// the whole text's result wherever a piece can end at a blank or a digit.
#include <gtest/gtest.h>

#include "support/unicode_case.h"

namespace kestrin {
namespace {

TEST(UnicodeCase, PiecesGiveTheWholeTextsResult) {
    const std::string texts[] = {
        "ΟΔΟΣ ΟΔΟΣ\tΣΑΣ1ΣΑΣ",  // final sigmas next to piece ends
        "straße İstanbul ıi ǆ",
        "ab\ncd\r\nçğ 12 ß",
    };
    for (const std::string& text : texts) {
        for (size_t piece = 12; piece <= text.size() + 1; ++piece) {
            EXPECT_EQ(to_upper_in_pieces(text, piece), to_upper(text)) << text << " / " << piece;
            EXPECT_EQ(to_lower_in_pieces(text, piece), to_lower(text)) << text << " / " << piece;
        }
    }
    EXPECT_EQ(to_lower("ΟΔΟΣ ΟΔΟΣ\tΣΑΣ1ΣΑΣ"), "οδος οδος\tσας1σας");
}

// Without a blank or digit a piece is cut between characters, never inside one, and
// a limit below one character still moves on by a whole character.
TEST(UnicodeCase, PiecesNeverSplitACharacter) {
    for (size_t piece = 1; piece <= 8; ++piece) {
        EXPECT_EQ(to_upper_in_pieces("çğüşöß", piece), "ÇĞÜŞÖSS") << piece;
        EXPECT_EQ(to_lower_in_pieces("𐐀𐐀İ", piece), "𐐨𐐨i\u0307") << piece;
    }
}

}  // namespace
}  // namespace kestrin
