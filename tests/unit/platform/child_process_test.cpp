#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "common/temp_dir.h"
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

// Whatever this process has open, close-on-exec or not, a child sees only descriptors
// 0, 1 and 2 (listed by `ls` from the shell's descriptor folder).
TEST(ChildProcess, ChildrenReceiveOnlyTheStandardDescriptors) {
    int leaked = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 3);
    const std::vector<std::string> list_fds = {"sh", "-c", "ls /proc/$$/fd"};
    Result<ProgramOutput> captured = run_program(list_fds);
    std::string attached_out;
    Result<int> attached = fail("not run");
    {
        testing::CapturedOutput output;
        attached = run_program_attached(list_fds);
        attached_out = output.out();
    }
    close(leaked);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->out, "0\n1\n2\n");
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached_out, "0\n1\n2\n");
}

}  // namespace
}  // namespace kestrin
