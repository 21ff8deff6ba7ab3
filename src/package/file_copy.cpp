#include "package/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "package/stop_signals.h"

namespace kestrin {
namespace {

constexpr size_t kPieceBytes = 64 * 1024;

// Closes its descriptor when it goes; `close_checked` closes it earlier and tells
// whether the close succeeded, as a written file needs.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool close_checked() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// Writes all of `bytes` at `offset`, retrying interrupted and short writes; a write
// that stores nothing is a failure rather than a reason to try forever.
Result<void> write_all_at(int fd, const char* bytes, size_t size, off_t offset) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, bytes, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) return fail(std::strerror(EIO));
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return {};
}

// Copies the bytes [start, end) of `in` to the same place in `out`, a piece at a
// time. Returns where they ended: `end`, or earlier when the file shrank meanwhile.
Result<off_t> copy_extent(int in, int out, off_t start, off_t end, char* buffer) {
    for (off_t at = start; at < end;) {
        if (StopSignals::received()) return fail("kesildi");
        size_t want = static_cast<size_t>(std::min<off_t>(end - at, kPieceBytes));
        ssize_t n = ::pread(in, buffer, want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) return at;
        KS_CHECK(write_all_at(out, buffer, static_cast<size_t>(n), at));
        at += n;
    }
    return end;
}

// The next stretch of data at or after `at`, as [start, end) clipped to `size`;
// start == size when only a hole is left. A file system that cannot tell data from
// holes has data everywhere.
Result<std::pair<off_t, off_t>> next_data(int in, off_t at, off_t size) {
    off_t start = ::lseek(in, at, SEEK_DATA);
    if (start < 0 && errno == ENXIO) return std::pair{size, size};
    if (start < 0 && errno == EINVAL) return std::pair{at, size};
    if (start < 0) return fail(std::strerror(errno));
    off_t end = ::lseek(in, start, SEEK_HOLE);
    if (end < 0) return fail(std::strerror(errno));
    return std::pair{std::min(start, size), std::min(end, size)};
}

// Copies the data of `in` to `out`, skipping its holes, and gives `out` the size
// that `in` had when it was opened (or less, when it shrank meanwhile), so that a
// hole at the end stays a hole too.
Result<void> copy_contents(int in, int out, off_t size) {
    char buffer[kPieceBytes];
    off_t at = 0;
    while (at < size) {
        KS_TRY(stretch, next_data(in, at, size));
        auto [start, end] = stretch;
        if (start >= size) break;
        KS_TRY(reached, copy_extent(in, out, start, end, buffer));
        if (reached < end) {
            size = reached;
            break;
        }
        at = end;
    }
    if (::ftruncate(out, size) != 0) return fail(std::strerror(errno));
    return {};
}

}  // namespace

Result<void> copy_module_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer before it is refused.
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.get() < 0) return fail(std::strerror(errno));
    struct stat st;
    if (::fstat(in.get(), &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(std::strerror(EINVAL));
    // Given at creation, the mode goes through the umask; the special bits would make
    // the installing user's copy of a program run with that user's rights.
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777));
    if (out.get() < 0) return fail(std::strerror(errno));
    KS_CHECK(copy_contents(in.get(), out.get(), st.st_size));
    if (!out.close_checked()) return fail(std::strerror(errno));
    return {};
}

}  // namespace kestrin
