/*
 * Checks that interning the same text twice gives one symbol, and that the symbol maps back to its
 * text.
 */
#include <gtest/gtest.h>

#include "ast/symbol.h"

TEST(Symbols, InterningIsStable) {
    kestrin::Symbol a = kestrin::intern("alpha");
    EXPECT_EQ(a, kestrin::intern("alpha"));
    EXPECT_NE(a, kestrin::intern("beta"));
    EXPECT_EQ(kestrin::symbol_text(a), "alpha");
}
