#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ios>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>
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

namespace {

// The end of the last line end of the file at fd, read backwards from its end through pread.
std::optional<std::uint64_t> whole_lines_of(int fd)
{
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        return std::nullopt;
    std::vector<char> block(std::size_t{1} << 16);
    while (end > 0) {
        const off_t begin = std::max<off_t>(end - static_cast<off_t>(block.size()), 0);
        const std::size_t n = static_cast<std::size_t>(end - begin);
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, block.data() + got, n - got, begin + static_cast<off_t>(got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return std::nullopt;
            got += static_cast<std::size_t>(r);
        }
        for (std::size_t i = n; i > 0; --i)
            if (block[i - 1] == '\n')
                return static_cast<std::uint64_t>(begin) + i;
        end = begin;
    }
    return 0;
}

} // namespace

std::optional<std::uint64_t> size_of_whole_lines(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const std::optional<std::uint64_t> size = whole_lines_of(fd);
    ::close(fd);
    return size;
}

std::optional<std::uint64_t> size_of_whole_lines(const ReadingFile& file)
{
    return file.is_file() ? whole_lines_of(file.fd()) : std::nullopt;
}

ReadingFile::~ReadingFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

ReadingFile::ReadingFile(ReadingFile&& other) noexcept
    : opened_(other.opened_), fd_(std::exchange(other.fd_, -1)), size_(other.size_)
{
    other.opened_ = Opened::failed;
}

ReadingFile& ReadingFile::operator=(ReadingFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        opened_ = std::exchange(other.opened_, Opened::failed);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

ReadingFile open_for_reading(const std::string& path)
{
    if (path.empty())
        return {};
    // O_NOCTTY: a terminal named as a file does not become the program's.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    if (fd < 0) {
        // A socket refuses every open; it is told by its name, as nothing was opened.
        if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
            return ReadingFile(Opened::special, -1, 0);
        return {};
    }
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return ReadingFile(S_ISDIR(info.st_mode) ? Opened::folder : Opened::special, -1, 0);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return {};
    }
    return ReadingFile(Opened::file, fd, static_cast<std::uint64_t>(info.st_size));
}

std::optional<std::size_t> read_at(const ReadingFile& file, std::uint64_t offset, char* buffer, std::size_t size)
{
    if (!file.is_file())
        return std::nullopt;
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(file.fd(), buffer + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

WholeRead read_whole_file(const ReadingFile& file, std::string& text, std::uint64_t max_bytes)
{
    text.clear();
    if (!file.is_file())
        return WholeRead::failed;
    if (file.size() > max_bytes)
        return WholeRead::too_large;
    // Read straight into the text, in blocks; the size is only a hint, since the file may grow.
    std::size_t block = file.size() < (std::uint64_t{1} << 34) ? static_cast<std::size_t>(file.size()) + 1 : 0;
    block = std::max<std::size_t>(block, std::size_t{1} << 16);
    std::size_t used = 0;
    for (;;) {
        if (max_bytes < std::numeric_limits<std::uint64_t>::max())
            block = static_cast<std::size_t>(std::min<std::uint64_t>(block, max_bytes + 1 - used));
        text.resize(used + block);
        const std::optional<std::size_t> got = read_at(file, used, text.data() + used, block);
        if (!got) {
            text.clear();
            return WholeRead::failed;
        }
        used += *got;
        if (used > max_bytes) {
            std::string().swap(text);
            return WholeRead::too_large;
        }
        if (*got < block)
            break;
        block = std::max<std::size_t>(block, std::size_t{1} << 20);
    }
    text.resize(used);
    return WholeRead::read;
}

FileInputStream::FileInputStream() : std::istream(nullptr)
{
    rdbuf(&buffer_);
    setstate(std::ios::failbit);
}

FileInputStream::FileInputStream(ReadingFile file) : FileInputStream() { open(std::move(file)); }

void FileInputStream::open(ReadingFile file)
{
    buffer_.reset(std::move(file));
    clear(buffer_.has_file() ? std::ios::goodbit : std::ios::failbit);
}

void FileInputStream::Buffer::reset(ReadingFile file)
{
    file_ = std::move(file);
    offset_ = 0;
    setg(nullptr, nullptr, nullptr);
}

FileInputStream::Buffer::int_type FileInputStream::Buffer::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (!file_.is_file())
        return traits_type::eof();
    block_.resize(std::size_t{1} << 16);
    const std::optional<std::size_t> got = read_at(file_, offset_, block_.data(), block_.size());
    if (!got)
        throw std::ios_base::failure("error reading the file", std::error_code(errno, std::generic_category()));
    if (*got == 0)
        return traits_type::eof();
    offset_ += *got;
    setg(block_.data(), block_.data(), block_.data() + *got);
    return traits_type::to_int_type(*gptr());
}

} // namespace platform
