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
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Closes the descriptor when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now; false (errno set) when the close reports a failure of an earlier write.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

WriteResult failure(WriteOutcome outcome, int error) { return {outcome, error}; }

// A descriptor opened without waiting goes back to reads and writes that wait as usual.
bool wait_as_usual(int fd)
{
    const int status = ::fcntl(fd, F_GETFL);
    return status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
}

std::size_t write_from(int fd, std::string_view text, off_t offset)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = offset < 0 ? ::write(fd, text.data() + done, text.size() - done)
                                     : ::pwrite(fd, text.data() + done, text.size() - done,
                                                offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool write_all(int fd, std::string_view text, off_t offset = -1) { return write_from(fd, text, offset) == text.size(); }

// A device has nothing to flush to a disk.
bool sync_data(int fd) { return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

// Into a file opened as it stands: a device, or a file that cannot be replaced faithfully.
WriteResult write_into(Fd& fd, std::string_view text, bool regular)
{
    if (regular && !text.empty()) {
        // The whole size first: a full disk or a size limit refuses before the file is touched.
        // The limit stops every write that ends beyond it, also inside an earlier, longer file.
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && text.size() > limit.rlim_cur)
            return failure(WriteOutcome::cannot_write, EFBIG);
        const int e = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(text.size()));
        if (e == ENOSPC || e == EFBIG || e == EDQUOT)
            return failure(WriteOutcome::cannot_write, e);
        // A file system that reserves nothing is written as it stands.
    }
    if (!write_all(fd.get(), text, regular ? 0 : -1))
        return failure(WriteOutcome::cannot_write, errno);
    if (regular && ::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0)
        return failure(WriteOutcome::cannot_write, errno);
    if (!sync_data(fd.get()) || !fd.close())
        return failure(WriteOutcome::cannot_write, errno);
    return {};
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The longest file name the folder takes.
std::size_t longest_name(const std::string& folder)
{
    const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? static_cast<std::size_t>(n) : 255;
}

// `<name>.<pid>.<n>` beside `target`, with <name> shortened (never inside a UTF-8 character)
// where the whole would pass the folder's limit.
std::string temporary_name(const std::string& target, int n)
{
    const std::size_t slash = target.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::string suffix = "." + std::to_string(::getpid()) + "." + std::to_string(n);
    std::string name = target.substr(base);
    const std::size_t room = longest_name(folder_of(target));
    if (name.size() + suffix.size() > room) {
        std::size_t keep = room > suffix.size() ? room - suffix.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
        name.resize(keep);
    }
    return target.substr(0, base) + name + suffix;
}

// A new file beside `target`, opened for writing with `mode`; errno of the failure when none.
struct Temporary {
    std::string path;
    int fd = -1;
};

Temporary create_temporary(const std::string& target, mode_t mode)
{
    for (int n = 0; n < 100; ++n) {
        Temporary t{temporary_name(target, n), -1};
        t.fd = ::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (t.fd >= 0 || errno != EEXIST)
            return t;
    }
    errno = EEXIST;
    return {};
}

// Writes the temporary file whole and renames it onto `target`. `earlier`: the file it replaces,
// whose mode and group it takes first. Nothing when the file cannot be replaced so (the folder
// takes no new file, the group cannot be kept, the rename is refused): the caller writes in
// place then. A failed write is a failure: the earlier file stays as it was.
std::optional<WriteResult> replace(const std::string& target, std::string_view text, const struct stat* earlier)
{
    Temporary t = create_temporary(target, earlier ? 0600 : 0666);
    if (t.fd < 0) {
        if (earlier)
            return std::nullopt;
        return failure(WriteOutcome::cannot_open, errno);
    }
    Fd fd(t.fd);
    struct Remove {
        const std::string* path;
        ~Remove()
        {
            if (path)
                ::unlink(path->c_str());
        }
    } remove{&t.path};
    if (earlier) {
        struct stat now {};
        const bool group_kept = ::fstat(fd.get(), &now) == 0 &&
                                (now.st_gid == earlier->st_gid || ::fchown(fd.get(), -1, earlier->st_gid) == 0);
        if (!group_kept || ::fchmod(fd.get(), earlier->st_mode & 07777) != 0)
            return std::nullopt;
    }
    if (!write_all(fd.get(), text) || !sync_data(fd.get()) || !fd.close())
        return failure(WriteOutcome::cannot_write, errno);
    if (::rename(t.path.c_str(), target.c_str()) != 0) {
        if (earlier)
            return std::nullopt;
        return failure(WriteOutcome::cannot_write, errno);
    }
    remove.path = nullptr;
    return WriteResult{};
}

} // namespace

std::size_t write_fully(int fd, std::string_view text) { return write_from(fd, text, -1); }

std::string special_output_message(const std::string& path)
{
    return path + " is a named pipe or a socket, not a file; nothing was written to it.";
}

OpenedOutput open_for_writing(const std::string& path, int flags, mode_t mode)
{
    OpenedOutput out;
    // Without O_NONBLOCK the open of a named pipe waits for a reader.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags, mode);
    struct stat info {};
    if (fd < 0) {
        out.error = errno;
        // ENXIO: a pipe without a reader, or a socket.
        out.special = ::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
        return out;
    }
    if (::fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        out.error = errno;
        out.special = true;
        ::close(fd);
        return out;
    }
    if (!wait_as_usual(fd)) {
        out.error = errno;
        ::close(fd);
        return out;
    }
    out.fd = fd;
    out.regular = S_ISREG(info.st_mode);
    return out;
}

WriteResult write_whole_file(const std::string& path, std::string_view text)
{
    if (path.empty())
        return failure(WriteOutcome::cannot_open, ENOENT);
    struct stat info {};
    bool dangling_link = false;
    if (::stat(path.c_str(), &info) != 0) {
        const int e = errno;
        struct stat link {};
        if (e != ENOENT)
            return failure(WriteOutcome::cannot_open, e);
        if (::lstat(path.c_str(), &link) != 0)
            return *replace(path, text, nullptr);
        // A link that names nothing yet is written through, creating its file.
        dangling_link = true;
    } else if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        return failure(WriteOutcome::special, 0);
    } else if (S_ISDIR(info.st_mode)) {
        return failure(WriteOutcome::cannot_open, EISDIR);
    }

    // Opened as it stands, neither created nor emptied yet: a file that the user may not write
    // is refused here and stays as it was.
    const OpenedOutput opened = open_for_writing(path, O_CREAT);
    if (opened.special)
        return failure(WriteOutcome::special, 0);
    if (opened.fd < 0)
        return failure(WriteOutcome::cannot_open, opened.error);
    Fd fd(opened.fd);
    if (!opened.regular)
        return write_into(fd, text, false);
    struct stat earlier {};
    if (::fstat(fd.get(), &earlier) != 0)
        return failure(WriteOutcome::cannot_open, errno);
    // Another user's file, or one with other names, is written in place: a new file would
    // take this user as its owner, or part the names.
    if (!dangling_link && earlier.st_uid == ::geteuid() && earlier.st_nlink == 1) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (real) {
            if (std::optional<WriteResult> replaced = replace(real.get(), text, &earlier))
                return *replaced;
        }
    }
    return write_into(fd, text, true);
}

// Read backwards from the file's end as it stands now.
std::optional<std::uint64_t> size_of_whole_lines(const ReadingFile& file)
{
    if (!file.is_file())
        return std::nullopt;
    off_t end = ::lseek(file.fd(), 0, SEEK_END);
    if (end < 0)
        return std::nullopt;
    std::vector<char> block(std::size_t{1} << 16);
    while (end > 0) {
        const off_t begin = std::max<off_t>(end - static_cast<off_t>(block.size()), 0);
        const std::size_t n = static_cast<std::size_t>(end - begin);
        if (read_at(file, static_cast<std::uint64_t>(begin), block.data(), n) != n)
            return std::nullopt;
        for (std::size_t i = n; i > 0; --i)
            if (block[i - 1] == '\n')
                return static_cast<std::uint64_t>(begin) + i;
        end = begin;
    }
    return 0;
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
    if (!wait_as_usual(fd)) {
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
