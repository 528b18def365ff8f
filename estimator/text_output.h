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

// Hands everything written to it to a descriptor at once, in one system call where the system
// allows, and counts the bytes that went out up to and including the last line end written.
class DescriptorBuffer : public std::streambuf {
public:
    void attach(int fd) { fd_ = fd; written_ = whole_ = 0; }
    int fd() const { return fd_; }
    std::uint64_t written() const { return written_; }
    std::uint64_t whole() const { return whole_; }
    // After the file was shortened to `size` bytes: the next write goes there.
    void went_back_to(std::uint64_t size);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    int fd_ = -1;
    std::uint64_t written_ = 0;
    std::uint64_t whole_ = 0;
};

// A run's output file, created or emptied when opened and written through the descriptor that it
// holds, never reopened by its name: after a failed write it goes back to what it took whole,
// also when the user may not read it or open it again.
class OutputFile : public std::ostream {
public:
    OutputFile() : std::ostream(&buffer_) { setstate(std::ios::failbit); }
    ~OutputFile() { close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens without waiting for a reader: a named pipe or a socket is refused (special()) and
    // the stream fails, as it does for a file that cannot be opened.
    void open(const std::string& path);
    bool is_open() const { return buffer_.fd() >= 0; }
    bool special() const { return special_; }
    void close();
    // The bytes written up to and including the last line end that went out whole.
    std::uint64_t whole_bytes() const { return buffer_.whole(); }
    // A regular file goes back to `size` bytes, when it holds more; anything else is left alone.
    void cut_back(std::uint64_t size);
    void cut_back_to_whole_lines() { cut_back(whole_bytes()); }

private:
    DescriptorBuffer buffer_;
    bool regular_ = false;
    bool special_ = false;
};
