// A small reader of rich text (RTF) files: paragraphs, bold, italic, underline and font size,
// the escaped characters \'xx \\ \{ \} and \uN; every other control word and group is ignored.
// Free of Qt. Broken or truncated input never fails: what could be read is returned.
#pragma once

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

// Reads and parses a file; a file that cannot be opened raises std::runtime_error
// with the text "Cannot open file \"<path>\"." .
RtfDocument read_rtf_file(const std::string& path);

} // namespace platform
