// Files opened for reading without waiting, files of whole lines and files written whole: a
// failed write leaves no cut file, and an earlier file keeps what a plain write would have kept
// of it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <istream>
#include <limits>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What open_for_reading found at a path.
enum class Opened {
    file,    // a regular file, open for reading
    folder,  // a folder (closed again: the readers take it as a file they cannot read)
    special, // a named pipe, a device or a socket (closed again, not read)
    failed,  // missing, no permission, an empty path
};

// A file opened by open_for_reading; closes its descriptor when it goes.
class ReadingFile {
public:
    ReadingFile() = default;
    ReadingFile(Opened opened, int fd, std::uint64_t size) : opened_(opened), fd_(fd), size_(size) {}
    ~ReadingFile();
    ReadingFile(ReadingFile&& other) noexcept;
    ReadingFile& operator=(ReadingFile&& other) noexcept;
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;

    Opened opened() const { return opened_; }
    bool is_file() const { return opened_ == Opened::file; }
    // The descriptor, in blocking mode; -1 unless is_file().
    int fd() const { return fd_; }
    // The file's size when it was opened (it may grow).
    std::uint64_t size() const { return size_; }

private:
    Opened opened_ = Opened::failed;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Opens `path` for reading without waiting (O_NONBLOCK: the open of a named pipe does not wait
// for a writer) and tells what was opened from the descriptor itself (fstat), so nothing can take
// the path's place between the look and the open. Only a regular file stays open, for reads
// that wait as usual. A socket, which cannot be opened, counts as special too.
ReadingFile open_for_reading(const std::string& path);

// Up to `size` bytes of the file at `offset` into `buffer` (the descriptor's position is not
// used): the count read, fewer only at the end of the file; nothing on a read error.
std::optional<std::size_t> read_at(const ReadingFile& file, std::uint64_t offset, char* buffer, std::size_t size);

enum class WholeRead { read, too_large, failed };
// The whole file, from its start, into `text`: too_large, with `text` empty, when the file holds
// more than `max_bytes` (told by its size before anything is read, or while it is read if it
// grows); failed on a read error. A failed allocation throws std::bad_alloc.
WholeRead read_whole_file(const ReadingFile& file, std::string& text,
                          std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

// A std::istream over a file opened by open_for_reading, read from its start; it fails at once
// (failbit) when given no open file.
class FileInputStream : public std::istream {
public:
    FileInputStream();
    explicit FileInputStream(ReadingFile file);
    // Takes `file` in place of the one it read; clears the state, or sets failbit without a file.
    void open(ReadingFile file);
    // Closes the file; reads then fail.
    void close() { open(ReadingFile()); }

private:
    class Buffer : public std::streambuf {
    public:
        // Reads `file` from its start.
        void reset(ReadingFile file);
        bool has_file() const { return file_.is_file(); }

    protected:
        // A read error throws std::ios_base::failure, as a file stream's does.
        int_type underflow() override;

    private:
        ReadingFile file_;
        std::uint64_t offset_ = 0;
        std::vector<char> block_;
    };
    Buffer buffer_;
};

enum class WriteOutcome {
    written,
    special,      // a named pipe or a socket stands at the path: refused, never opened
    cannot_open,  // the file cannot be created, or the user may not write it (error: its errno)
    cannot_write, // opened, but the text could not be written whole (a full disk, a size limit)
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::written;
    int error = 0; // errno of the failure, 0 when none is known
    explicit operator bool() const { return outcome == WriteOutcome::written; }
};

// Writes `text` as the whole content of the file at `path`.
// - A new file is written under a temporary name beside it and renamed to `path` once whole.
// - An earlier file that the user may not write is refused and stays as it was. One that may be
//   written is replaced the same way, keeping its mode and group, when that replaces it
//   faithfully: the user owns it, it has no other hard link, the folder takes the temporary file
//   and the rename is allowed. Otherwise it is written in place, after the whole new size was
//   reserved, so that a full disk or a size limit refuses the write before the file is touched.
// - A symbolic link keeps naming its file, which takes the text.
// - A device is written directly; a named pipe or a socket is refused unopened.
// The temporary name is `<name>.<pid>.<n>`, with <name> shortened where the whole would pass
// the folder's longest file name; a kill while writing can leave it behind.
WriteResult write_whole_file(const std::string& path, std::string_view text);

// What a writer says of a named pipe or a socket in the place of its file: "<path> is a named
// pipe or a socket, not a file; nothing was written to it."
std::string special_output_message(const std::string& path);

struct OpenedOutput {
    int fd = -1;          // open for writing (blocking), or -1
    bool special = false; // a named pipe or a socket stands at the path; nothing stays open
    int error = 0;        // errno when fd is -1
    bool regular = false; // fd is a regular file
};

// Writes as much of `text` to the descriptor as it takes, in one system call where the system
// allows; the bytes written, fewer than the text's (errno set) when a write failed.
std::size_t write_fully(int fd, std::string_view text);

// Opens `path` for writing with the extra open flags (O_CREAT, O_TRUNC) without waiting for a
// reader: a named pipe or a socket is refused and not left open, whatever stands there between
// a look and the open.
OpenedOutput open_for_writing(const std::string& path, int flags, mode_t mode = 0666);

// The bytes of a file open for reading, as it stands now, up to and including its last line end:
// 0 when it has none, nothing when it cannot be read.
std::optional<std::uint64_t> size_of_whole_lines(const ReadingFile& file);

} // namespace platform
