/*
 * Checks that SharedLibrary::open tries names in turn until one loads, and that bind is all or
 * nothing.
 */
#include <gtest/gtest.h>

#include "platform/shared_library.h"

namespace kestrin {
namespace {

TEST(SharedLibrary, BindsEveryNamedFunctionOrNone) {
    SharedLibrary missing;
    EXPECT_FALSE(missing.open({"libkestrin-no-such-library.so.1"}));

    SharedLibrary maths;
    // The first name fails, so success here means open went on to the libm fallback.
    ASSERT_TRUE(maths.open({"libkestrin-no-such-library.so.1", "libm.so.6"}));
    double (*cosine)(double) = nullptr;
    double (*sine)(double) = nullptr;
    EXPECT_FALSE(maths.bind({"cos", "kestrin_no_such_function"}, cosine, sine));
    EXPECT_EQ(cosine, nullptr);  // nothing is bound when one name is missing
    ASSERT_TRUE(maths.bind({"cos", "sin"}, cosine, sine));
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(sine(0.0), 0.0);
}

}  // namespace
}  // namespace kestrin
