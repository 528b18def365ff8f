// Files of whole lines and files written whole: a failed write leaves no cut file, and an earlier
// file keeps what a plain write would have kept of it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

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

// Opens `path` for writing with the extra open flags (O_CREAT, O_TRUNC) without waiting for a
// reader: a named pipe or a socket is refused and not left open, whatever stands there between
// a look and the open.
OpenedOutput open_for_writing(const std::string& path, int flags, mode_t mode = 0666);

// The bytes of the file up to and including its last line end: 0 when it has none, nothing when
// it cannot be read (missing, or its end cannot be looked at).
std::optional<std::uint64_t> size_of_whole_lines(const std::string& path);

} // namespace platform
