// A request body's storage: it follows what has arrived, not what was declared, and it
// takes every growth from the budget first.
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/http_request_body.h"

namespace kestrin {
namespace {

// The address space this process has mapped, in bytes.
size_t mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * static_cast<size_t>(sysconf(_SC_PAGE_SIZE));
}

std::string pattern(size_t n) {
    std::string text(n, ' ');
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    return text;
}

TEST(RequestBody, DeclaredLengthIsChargedButStorageFollowsWhatHasArrived) {
    MemoryBudget budget(size_t{1} << 30);
    size_t before = mapped_bytes();
    {
        RequestBody body;
        ASSERT_TRUE(body.charge_to(BudgetShare(budget), size_t{64} << 20));
        EXPECT_EQ(budget.used(), size_t{64} << 20);
        std::string arrived = pattern(100000);
        ASSERT_TRUE(body.append("x"));
        ASSERT_TRUE(body.append(arrived));
        EXPECT_LT(mapped_bytes() - before, size_t{4} << 20) << "storage for the declared 64 MiB";
        EXPECT_EQ(body.take_text().view(), "x" + arrived);
    }
    EXPECT_EQ(budget.used(), 0u);
}

// Pieces of every size, across the change from a string to a mapping and across the
// mapping's steps, with and without a declared length.
TEST(RequestBody, TextIsWhatArrivedInAnyPieces) {
    const std::string whole = pattern((size_t{3} << 20) + 12345);
    for (bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "declared" : "chunked");
        MemoryBudget budget(size_t{64} << 20);
        RequestBody body;
        ASSERT_TRUE(body.charge_to(BudgetShare(budget), declared ? std::optional(whole.size()) : std::nullopt));
        size_t pieces[] = {1, 7, 4096, 60000, 70000, (size_t{1} << 20) + 3, 16384};
        for (size_t at = 0, i = 0; at < whole.size(); ++i) {
            size_t n = std::min(pieces[i % std::size(pieces)], whole.size() - at);
            ASSERT_TRUE(body.append(std::string_view(whole).substr(at, n)));
            at += n;
        }
        EXPECT_EQ(body.size(), whole.size());
        EXPECT_LE(budget.used(), whole.size() + (size_t{1} << 20));
        RcString text = body.take_text();
        EXPECT_EQ(text.size(), whole.size());
        EXPECT_TRUE(text.view() == whole);
    }
}

TEST(RequestBody, GrowthPastTheBudgetIsRefusedAndChangesNothing) {
    MemoryBudget budget(100 << 10);
    RequestBody declared;
    EXPECT_FALSE(declared.charge_to(BudgetShare(budget), size_t{200} << 10));
    EXPECT_EQ(budget.used(), 0u);

    RequestBody chunked;
    ASSERT_TRUE(chunked.charge_to(BudgetShare(budget), std::nullopt));
    const std::string piece = pattern(10000);
    std::string taken;
    for (int i = 0; i < 100 && chunked.append(piece); ++i) taken += piece;  // 1 MB, were it not refused
    EXPECT_GE(taken.size(), size_t{50} << 10);
    EXPECT_LE(taken.size(), budget.limit());
    EXPECT_EQ(chunked.size(), taken.size());
    EXPECT_LE(budget.used(), budget.limit());
    BudgetShare share = chunked.take_share();
    EXPECT_EQ(chunked.take_text().view(), taken);
    EXPECT_GT(budget.used(), 0u);  // with the share, for whoever keeps the text
    share = BudgetShare();
    EXPECT_EQ(budget.used(), 0u);
}

}  // namespace
}  // namespace kestrin
