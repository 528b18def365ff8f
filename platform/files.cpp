#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Writes the text at once into the file as it stands, discarding its content.
bool write_directly(const std::string& path, std::string_view text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

bool write_all(int fd, std::string_view text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool write_whole_file(const std::string& path, std::string_view text)
{
    if (path.empty())
        return false;
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    // A device (or anything else that is no regular file) cannot be replaced; a folder fails.
    if (exists && !S_ISREG(info.st_mode))
        return write_directly(path, text);
    // A symbolic link keeps naming its file: the file it names is replaced. A link that names
    // nothing yet is written through, as before.
    std::string target = path;
    if (exists) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real)
            return write_directly(path, text);
        target = real.get();
    } else {
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0)
            return write_directly(path, text);
    }

    static unsigned serial = 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        // A folder that takes no new file, with a report in it that may be written: as before.
        if (exists && (errno == EACCES || errno == EPERM))
            return write_directly(path, text);
        return false;
    }
    bool ok = !exists || ::fchmod(fd, info.st_mode & 07777) == 0;
    ok = ok && write_all(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

std::optional<std::uint64_t> size_of_whole_lines(const std::string& path)
{
    std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f || fseeko(f.get(), 0, SEEK_END) != 0)
        return std::nullopt;
    off_t end = ftello(f.get());
    if (end < 0)
        return std::nullopt;
    std::vector<char> block(std::size_t{1} << 16);
    while (end > 0) {
        const off_t begin = std::max<off_t>(end - static_cast<off_t>(block.size()), 0);
        const std::size_t n = static_cast<std::size_t>(end - begin);
        if (fseeko(f.get(), begin, SEEK_SET) != 0 || std::fread(block.data(), 1, n, f.get()) != n)
            return std::nullopt;
        for (std::size_t i = n; i > 0; --i)
            if (block[i - 1] == '\n')
                return static_cast<std::uint64_t>(begin) + i;
        end = begin;
    }
    return 0;
}

} // namespace platform
