/*
 * Tests how the memory limit is found. control_group_limit_bytes reads cgroup v1 and v2 files
 * under a fake root built in a temporary folder, following /proc/self/cgroup and taking the
 * tightest limit among the group and its ancestors. memory_left_bytes is checked against a soft
 * RLIMIT_DATA set for one scope, measured through /proc/self/statm before and after the call.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "platform/memory_limit.h"

namespace kestrin {
namespace {

using testing::TempDir;
using testing::write_file;

constexpr size_t kMiB = size_t{1} << 20;
// kNone is the expected result when no file gives a limit, as in the case with nothing to read.
constexpr size_t kNone = SIZE_MAX;
// What cgroup v1 writes for a group without a limit.
constexpr const char* kV1Unlimited = "9223372036854771712\n";

struct GroupCase {
    const char* name;
    const char* proc_self_cgroup;                // absent when null
    std::map<std::string, std::string> files;   // below the root folder
    size_t limit;
};

// In the v1 cases the unlimited marker comes back as a plain number, not as kNone; where v1 and v2
// both give limits, the smaller wins.
const GroupCase kGroupCases[] = {
    {"v2 own group", "0::/app/web\n",
     {{"sys/fs/cgroup/app/web/memory.max", "104857600\n"}, {"sys/fs/cgroup/app/memory.max", "max\n"}},
     100 * kMiB},
    {"v2 a group above is tighter", "0::/app/web\n",
     {{"sys/fs/cgroup/app/web/memory.max", "max\n"}, {"sys/fs/cgroup/app/memory.max", "52428800\n"}},
     50 * kMiB},
    {"v2 no limit anywhere", "0::/app\n", {{"sys/fs/cgroup/app/memory.max", "max\n"}}, kNone},
    {"v1 own group",
     "9:pids:/\n4:memory:/process_api/a714\n0::/\n",
     {{"sys/fs/cgroup/memory/process_api/a714/memory.limit_in_bytes", "268435456\n"},
      {"sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", kV1Unlimited},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", kV1Unlimited}},
     256 * kMiB},
    // A container without its own cgroup namespace: the group's path is the host's,
    // and the container's group is mounted as the root.
    {"v1 container sees its group as the root", "4:memory:/docker/0123abcd\n",
     {{"sys/fs/cgroup/memory/memory.limit_in_bytes", "536870912\n"}}, 512 * kMiB},
    {"v1 controllers mounted together", "3:cpu,memory,cpuacct:/batch\n",
     {{"sys/fs/cgroup/memory/batch/memory.limit_in_bytes", "134217728\n"}}, 128 * kMiB},
    {"v1 no limit", "4:memory:/x\n", {{"sys/fs/cgroup/memory/x/memory.limit_in_bytes", kV1Unlimited}},
     size_t{9223372036854771712u}},
    {"v1 and v2 both: the tighter", "4:memory:/a\n0::/b\n",
     {{"sys/fs/cgroup/memory/a/memory.limit_in_bytes", "300000000\n"},
      {"sys/fs/cgroup/b/memory.max", "200000000\n"}},
     200000000},
    {"no /proc/self/cgroup: the roots", nullptr, {{"sys/fs/cgroup/memory.max", "70000000\n"}}, 70000000},
    {"nothing to read", "0::/\n", {}, kNone},
};

TEST(MemoryLimit, ControlGroupLimitFollowsTheProcessGroupAndItsAncestors) {
    for (const GroupCase& c : kGroupCases) {
        TempDir root;
        if (c.proc_self_cgroup) write_file(root / "proc/self/cgroup", c.proc_self_cgroup);
        for (const auto& [path, text] : c.files) write_file(root / path, text);
        // The root is passed in, so the function reads root/proc/self/cgroup and
        // root/sys/fs/cgroup instead of the real ones.
        EXPECT_EQ(control_group_limit_bytes(root.path().string()), c.limit) << c.name;
    }
}

// Field `index` of /proc/self/statm (0 size, 1 resident, 5 data and stack), in bytes.
size_t statm_bytes(int index) {
    std::ifstream statm("/proc/self/statm");
    size_t fields[6] = {};
    // The six leading fields are read in order; a field whose read fails stays zero.
    for (size_t& field : fields) statm >> field;
    return fields[index] * static_cast<size_t>(sysconf(_SC_PAGE_SIZE));
}
size_t statm_data_bytes() { return statm_bytes(5); }

// Sets the soft data limit for one scope.
class ScopedDataLimit {
public:
    explicit ScopedDataLimit(rlim_t bytes) {
        // The destructor restores the saved limits even when setrlimit failed and changed nothing.
        getrlimit(RLIMIT_DATA, &saved_);
        rlimit r = saved_;
        r.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_DATA, &r) == 0;
    }
    ~ScopedDataLimit() { setrlimit(RLIMIT_DATA, &saved_); }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

TEST(MemoryLimit, LeftUnderADataLimitIsTheLimitLessTheDataMapped) {
    rlimit current{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &current), 0);
    // The expected bounds reason only about RLIMIT_DATA, so the test skips when RLIMIT_AS is set.
    if (current.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "runs under an address-space limit";
    size_t room = 256 * kMiB;
    size_t physical = static_cast<size_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<size_t>(sysconf(_SC_PAGE_SIZE));
    size_t memory = std::min(physical, control_group_limit_bytes("/"));
    // With 100 MiB resident, for example, the machine or group must offer at least 612 MiB.
    if (memory < statm_bytes(1) + 2 * room) GTEST_SKIP() << "less memory than the test's data limit needs";
    size_t limit = statm_data_bytes() + room;
    ScopedDataLimit data_limit(limit);
    ASSERT_TRUE(data_limit.ok());
    size_t data_before = statm_data_bytes();
    size_t left = memory_left_bytes();
    size_t data_after = statm_data_bytes();
    // The data mapped may change during the call, so left is bounded by the limit less the larger
    // and the smaller of the two readings.
    EXPECT_LE(left, limit - std::min(data_before, data_after));
    EXPECT_GE(left, limit - std::max(data_before, data_after));
    EXPECT_TRUE(mappings_limited());
}

}  // namespace
}  // namespace kestrin
