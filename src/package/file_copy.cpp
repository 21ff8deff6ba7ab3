#include "package/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "package/descriptor.h"
#include "package/files.h"
#include "package/stop_signals.h"

namespace kestrin {
namespace {

constexpr size_t kPieceBytes = 64 * 1024;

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

// A new file `name` in `folder` of the given mode (less the umask), opened for
// writing; what had the name is removed first, so a link there is never written through.
Descriptor create_new_file(int folder, const std::string& name, mode_t mode) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Descriptor out(::openat(folder, name.c_str(), kFlags, mode));
    if (!out.valid() && errno == EEXIST && ::unlinkat(folder, name.c_str(), 0) == 0)
        out = Descriptor(::openat(folder, name.c_str(), kFlags, mode));
    return out;
}

// The folder `name` in `parent`, made new with mode 0700 or, when a folder of that name
// is there already, that one; anything else there is removed first. Fails with the
// system's error text.
Result<Descriptor> make_folder_at(int parent, const std::string& name) {
    if (::mkdirat(parent, name.c_str(), 0700) != 0) {
        if (errno != EEXIST) return fail(std::strerror(errno));
        if (Descriptor existing = open_folder_at(parent, name); existing.valid()) return existing;
        if (errno != ENOTDIR && errno != ELOOP) return fail(std::strerror(errno));
        if (::unlinkat(parent, name.c_str(), 0) != 0 || ::mkdirat(parent, name.c_str(), 0700) != 0)
            return fail(std::strerror(errno));
    }
    Descriptor made = open_folder_at(parent, name);
    if (!made.valid()) return fail(std::strerror(errno));
    return made;
}

// The recursion is as deep as the source tree, which the system's limit on path
// length keeps to a few thousand levels.
Result<void> copy_tree(const std::filesystem::path& src, int dst, mode_t umask) {
    namespace fs = std::filesystem;
    struct stat source;
    if (::stat(src.c_str(), &source) != 0) return fail("okunamadı " + display_path(src) + ": " + std::strerror(errno));
    std::error_code ec;
    fs::directory_iterator entries(src, ec);
    if (ec) return fail("okunamadı " + display_path(src) + ": " + ec.message());
    for (const fs::directory_iterator end; entries != end;) {
        if (StopSignals::received()) return fail("kesildi");
        const fs::directory_entry& entry = *entries;
        std::string name = entry.path().filename().native();
        if (name != ".git") {
            auto type = entry.symlink_status(ec).type();
            if (ec) return fail("girdi hatası: " + ec.message());
            if (type == fs::file_type::directory) {
                auto folder = make_folder_at(dst, name);
                if (!folder) return fail("klasör oluşturulamadı: " + folder.error());
                KS_CHECK(copy_tree(entry.path(), folder->get(), umask));
            } else if (auto copied = copy_module_file(entry.path(), dst, name); !copied) {
                return fail("kopyalanamadı " + display_path(entry.path()) + ": " + copied.error());
            }
        }
        entries.increment(ec);
        if (ec) return fail("girdi hatası: " + ec.message());
    }
    auto given = give_folder_mode(dst, source.st_mode, umask);
    if (!given) return fail("klasör oluşturulamadı: " + given.error());
    return {};
}

}  // namespace

Result<void> copy_module_file(const std::filesystem::path& from, int to_folder, const std::string& name) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer before it is refused.
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.valid()) return fail(std::strerror(errno));
    struct stat st;
    if (::fstat(in.get(), &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(std::strerror(EINVAL));
    // Given at creation, the mode goes through the umask; the special bits would make
    // the installing user's copy of a program run with that user's rights.
    Descriptor out = create_new_file(to_folder, name, st.st_mode & 0777);
    if (!out.valid()) return fail(std::strerror(errno));
    KS_CHECK(copy_contents(in.get(), out.get(), st.st_size));
    if (!out.close_checked()) return fail(std::strerror(errno));
    return {};
}

Result<void> copy_folder_into(const std::filesystem::path& from, int to_folder) {
    return copy_tree(from, to_folder, current_umask());
}

}  // namespace kestrin
