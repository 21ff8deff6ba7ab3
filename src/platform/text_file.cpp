/*
 * Reads and writes whole files through POSIX descriptors, turning each system error into a failed
 * Result carrying the strerror text. All reads go through the bounded loop in read_file_start:
 * read_binary_file passes npos as the limit, and read_text_file adds a UTF-8 check on top. Writes
 * open with create plus truncate or append, push every byte through write_all, then close.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/utf8.h"

namespace kestrin {
namespace {

std::string os_error(int err) { return std::strerror(err); }

// Writes all of `bytes` to `fd`, retrying interrupted and short writes; a write that
// stores nothing is a failure rather than a reason to try forever.
Result<void> write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error(errno));
        // A zero-byte write sets no errno, so the failure is described as EIO.
        if (n == 0) return fail(os_error(EIO));
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

Result<void> write_with_flags(const std::filesystem::path& path, std::string_view bytes, int flags) {
    // The 0666 mode applies only when the file is created, and the process umask narrows it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0) return fail(os_error(errno));
    Result<void> written = write_all(fd, bytes);
    // A close error counts only when the writes succeeded; otherwise the earlier write error is
    // returned.
    if (::close(fd) != 0 && written) return fail(os_error(errno));
    return written;
}

}  // namespace

Result<std::string> read_binary_file(const std::filesystem::path& path) {
    return read_file_start(path, std::string::npos);
}

Result<std::string> read_file_start(const std::filesystem::path& path, size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error(errno));
    struct stat st;
    // A failed fstat does not stop the read.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(os_error(EISDIR));
    }
    std::string data;
    char buf[65536];
    // Each read asks for at most what is left, so data never exceeds max_bytes: with 100000, reads
    // ask for 65536, then 34464.
    while (data.size() < max_bytes) {
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, max_bytes - data.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved because close may overwrite it.
            int err = errno;
            ::close(fd);
            return fail(os_error(err));
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    Result<std::string> data = read_binary_file(path);
    if (!data) return data;
    if (!utf8::is_valid(*data)) return fail("file is not valid UTF-8");
    return data;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
    return write_with_flags(path, bytes, O_TRUNC);
}

Result<void> append_file(const std::filesystem::path& path, std::string_view bytes) {
    return write_with_flags(path, bytes, O_APPEND);
}

}  // namespace kestrin
