// The hash map behind dicts: every key is found through every growth of its slot
// table, absent keys are not, and entries keep their insertion order.
#include <gtest/gtest.h>

#include <string>

#include "runtime/value.h"

namespace kestrin {
namespace {

std::string key(int i) { return "k" + std::to_string(i); }

TEST(Dict, KeysSurviveEveryGrowthAndCopiesGrowApart) {
    Dict d;
    const int n = 100000;  // grows the slot table from 8 to 2^18 slots
    for (int i = 0; i < n; ++i) d.set(key(i), Value::integer(i));
    d.set(key(7), Value::integer(-7));  // replacing keeps the place
    ASSERT_EQ(d.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const Value* v = d.find(key(i));
        ASSERT_NE(v, nullptr) << key(i);
        EXPECT_EQ(v->as_int(), i == 7 ? -7 : i);
        EXPECT_EQ(d.entries()[i].key.view(), key(i));
    }
    for (int i = n; i < n + 1000; ++i) EXPECT_EQ(d.find(key(i)), nullptr) << key(i);
    EXPECT_EQ(d.find(""), nullptr);

    Dict copy = d;
    for (int i = n; i < 2 * n; ++i) copy.set(key(i), Value::integer(i));
    EXPECT_EQ(d.find(key(n)), nullptr);
    ASSERT_NE(copy.find(key(2 * n - 1)), nullptr);
    EXPECT_EQ(copy.find(key(3))->as_int(), 3);
}

}  // namespace
}  // namespace kestrin
