// Texts that grow into the room of a shared buffer never change what another text reads.
#include <gtest/gtest.h>

#include "support/rc_string.h"

#include <string>
#include <vector>

namespace kestrin {
namespace {

// Releases a text made with a reference of its own.
struct Held {
    StrObj* p;
    explicit Held(StrObj* s) : p(s) {}
    ~Held() {
        if (p && --p->refcount == 0) StrObj::destroy(p);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

TEST(SharedBuffer, OnlyTheTextThatEndsWhereTextsHaveGrownMayGrow) {
    Held base(StrObj::make("abc", 16));
    Held first(StrObj::extend_shared(base.p, "U"));
    ASSERT_NE(first.p, nullptr);
    // The room after "abc" is taken: a second extension of "abc" must not reuse it.
    EXPECT_EQ(StrObj::extend_shared(base.p, "V"), nullptr);
    Held second(StrObj::extend_shared(first.p, "2é"));
    ASSERT_NE(second.p, nullptr);
    EXPECT_EQ(base.p->view(), "abc");
    EXPECT_EQ(first.p->view(), "abcU");
    EXPECT_EQ(second.p->view(), "abcU2é");
    EXPECT_EQ(second.p->char_count(), 6u);
    EXPECT_EQ(second.p->char_at(5), "é");
    // `first` no longer ends where the buffer is taken up to, and `base` is shared.
    EXPECT_FALSE(first.p->try_append("x"));
    EXPECT_FALSE(base.p->try_append("x"));
    // A sole holder of the longest text grows it in place, within the room left.
    EXPECT_TRUE(second.p->try_append("!"));
    EXPECT_EQ(second.p->view(), "abcU2é!");
    EXPECT_FALSE(second.p->try_append(std::string(32, 'x')));
    EXPECT_EQ(first.p->view(), "abcU");
    EXPECT_EQ(base.p->view(), "abc");
}

TEST(SharedBuffer, RoomComesBackWhenTheGrownTextsAreGone) {
    Held base(StrObj::make("ab", 8));
    {
        Held grown(StrObj::extend_shared(base.p, "cd"));
        EXPECT_EQ(grown.p->view(), "abcd");
        EXPECT_FALSE(base.p->try_append("X"));  // shared with `grown`
    }
    EXPECT_TRUE(base.p->try_append("X"));
    EXPECT_EQ(base.p->view(), "abX");
    EXPECT_EQ(StrObj::extend_shared(base.p, std::string(8, 'y')), nullptr);  // more than the room
}

// Characters of one to four bytes, read in orders that move the remembered position
// forwards, backwards and across blocks, also after the text grew in place.
TEST(CharAt, EveryOrderOfReadsGivesTheCharacterAtThatPosition) {
    const std::vector<std::string> alphabet = {"a", "ç", "ğ", "€", "😀", "Z"};
    std::vector<std::string> chars;
    std::string text;
    for (size_t i = 0; i < 200; ++i) {
        chars.push_back(alphabet[(i * 7 + i / 3) % alphabet.size()]);
        text += chars.back();
    }
    Held s(StrObj::make(text, 64));
    auto expect_reads = [&](const std::vector<size_t>& order) {
        for (size_t i : order) EXPECT_EQ(s.p->char_at(i), chars[i]) << "character " << i;
    };
    std::vector<size_t> forward, backward, strided;
    for (size_t i = 0; i < chars.size(); ++i) forward.push_back(i);
    for (size_t i = chars.size(); i-- > 0;) backward.push_back(i);
    for (size_t i = 0; i < chars.size(); ++i) strided.push_back(i * 37 % chars.size());
    expect_reads(strided);
    expect_reads(forward);
    expect_reads(backward);
    expect_reads({5, 4, 40, 33, 31, 32, 199, 0, 64, 63});

    ASSERT_TRUE(s.p->try_append("ş😀"));
    chars.push_back("ş");
    chars.push_back("😀");
    expect_reads({201, 200, 199, 3, 201});
}

}  // namespace
}  // namespace kestrin
