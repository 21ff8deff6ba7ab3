// Texts that grow into the room of a shared buffer never change what another text reads.
#include <gtest/gtest.h>

#include "support/rc_string.h"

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

}  // namespace
}  // namespace kestrin
