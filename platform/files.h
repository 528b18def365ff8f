// Files written whole: a failed write leaves no cut file.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes `text` into a temporary file beside `path` and renames it to `path` only once it is
// whole, so a failed write (a full disk, a file-size limit) leaves no cut or empty file and an
// earlier file of that name as it was, with its permissions. A symbolic link keeps its place
// and its file is replaced. Anything at `path` that is not a regular file (a device) is written
// directly, as is a file whose folder takes no new file. False when the text is not written.
bool write_whole_file(const std::string& path, std::string_view text);

} // namespace platform
