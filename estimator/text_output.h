// How the run's text files are written: no line is split over two writes to the file, so that
// a kill at any moment leaves whole lines only, and a file whose write failed goes back to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

// Hands text of whole lines to the file in one write and flushes it. The stream's buffer must
// hold nothing (every writer of a run leaves it flushed). Returns the stream: when it tests
// false the text could not be written whole (a full disk).
std::ostream& write_whole_lines(std::ostream& out, std::string_view text);

// For a file of many short lines: gathers what is written to it and hands it on to `file` by
// write_whole_lines, in pieces of at least `piece` bytes that end at a line end. A flush hands on
// every whole line gathered; a line not yet ended waits for its end. Once `file` fails, every
// further write fails.
class WholeLineBuffer : public std::streambuf {
public:
    explicit WholeLineBuffer(std::ostream& file, size_t piece = 4096) : file_(file), piece_(piece) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    // Hands on the gathered text up to its last line end, when that is a whole piece or `all`
    // is set; false when the file failed.
    bool hand_on(bool all);

    std::ostream& file_;
    size_t piece_;
    std::string text_;
};

// Shortens a regular file to `size` bytes when it is longer; anything else is left alone.
void cut_file_back(const std::string& path, std::uintmax_t size);
// The size of the file up to and including its last line end; 0 when it has none or cannot be read.
std::uintmax_t size_of_whole_lines(const std::string& path);
