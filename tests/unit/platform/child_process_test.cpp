#include <gtest/gtest.h>
#include <signal.h>

#include "platform/child_process.h"

namespace kestrin {
namespace {

TEST(ChildProcess, CapturesBothStreamsAndTheExitStatus) {
    Result<ProgramOutput> run = run_program({"sh", "-c", "echo out; echo err >&2; exit 7"});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->out, "out\n");
    EXPECT_EQ(run->err, "err\n");
    EXPECT_EQ(run->exit_code, 7);
    EXPECT_EQ(run_program({"sh", "-c", "kill -9 $$"})->exit_code, 128 + 9);
    EXPECT_FALSE(run_program({"/no/such/program"}));
    EXPECT_FALSE(run_program({"sh", "-c", std::string("echo a\0b", 8)}));  // would run a shorter command
}

// Both pipes are drained together: a child that fills standard error before it
// writes standard output must not block.
TEST(ChildProcess, LargeOutputOnBothStreams) {
    Result<ProgramOutput> run = run_program({"sh", "-c", "head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero"});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->err.size(), 300000u);
    EXPECT_EQ(run->out.size(), 300000u);
}

// The interpreter ignores SIGPIPE for itself; its children must get the default back.
TEST(ChildProcess, ChildrenDoNotInheritIgnoredSignals) {
    struct sigaction ignore {}, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    Result<ProgramOutput> run =
        run_program({"sh", "-c", "mask=$(grep SigIgn /proc/self/status | cut -f2); echo $(( 0x$mask >> 12 & 1 ))"});
    sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->out, "0\n");
}

}  // namespace
}  // namespace kestrin
