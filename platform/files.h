// Files of whole lines and files written whole: a failed write leaves no cut file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Writes `text` into a temporary file beside `path` and renames it to `path` only once it is
// whole, so a failed write (a full disk, a file-size limit) leaves no cut or empty file and an
// earlier file of that name as it was, with its permissions. A symbolic link keeps its place
// and its file is replaced. Anything at `path` that is not a regular file (a device) is written
// directly, as is a file whose folder takes no new file. False when the text is not written.
bool write_whole_file(const std::string& path, std::string_view text);

// The bytes of the file up to and including its last line end: 0 when it has none, nothing when
// it cannot be read (missing, or its end cannot be looked at).
std::optional<std::uint64_t> size_of_whole_lines(const std::string& path);

} // namespace platform
