// A small reader of rich text (RTF) files: paragraphs, bold, italic, underline and font size,
// the escaped characters \'xx \\ \{ \} and \uN; every other control word and group is ignored.
// Free of Qt. Broken or truncated input never fails: what could be read is returned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct RtfRun {
    std::string text; // UTF-8
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int font_size_pt = 0; // 0: the default size
    friend bool operator==(const RtfRun&, const RtfRun&) = default;
};

struct RtfParagraph {
    std::vector<RtfRun> runs;
    std::string plain_text() const;
};

struct RtfDocument {
    std::vector<RtfParagraph> paragraphs;
    // Paragraphs joined with "\n".
    std::string plain_text() const;
};

// \'xx bytes are read as Windows-1252.
RtfDocument parse_rtf(std::string_view rtf);

// Far above any help page: a larger file is refused unread.
inline constexpr std::uint64_t max_rtf_file_bytes = std::uint64_t{16} << 20;

// Reads and parses a file. Raises std::runtime_error with the text "Cannot open file \"<path>\"."
// for a file that cannot be opened, the special_file_message (convert.h) for a named pipe, a device
// or a socket, and "Cannot read file \"<path>\": it is larger than 16 MiB." for a file beyond
// max_rtf_file_bytes. A folder reads as an empty document.
RtfDocument read_rtf_file(const std::string& path);

} // namespace platform
