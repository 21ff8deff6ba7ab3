#include "package/files.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "support/utf8.h"

namespace kestrin {
namespace {

Error os_error(int errnum) { return fail(std::generic_category().message(errnum)); }

}  // namespace

std::string display_path(const std::filesystem::path& path) { return utf8::sanitize(path.native()); }

bool exists_here(const std::filesystem::path& path) {
    std::error_code ec;
    auto type = std::filesystem::symlink_status(path, ec).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return os_error(err);
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!utf8::is_valid(text)) return fail("file is not valid UTF-8");
    return text;
}

Result<void> write_text_file(const std::filesystem::path& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return os_error(errno);
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return os_error(err);
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    if (::close(fd) != 0) return os_error(errno);
    return {};
}

}  // namespace kestrin
