/*
 * Writes text files so that each write ends at a line end, and shortens a regular file back to its
 * last whole line. WholeLineBuffer gathers text and hands it on in newline-ended pieces.
 * DescriptorBuffer counts the bytes sent to a descriptor and those through the last newline, which
 * OutputFile uses to truncate.
 */
#include "text_output.h"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"

std::ostream& write_whole_lines(std::ostream& out, std::string_view text)
{
    // A file stream with an empty buffer sends a long text in one system call and a short one
    // from its buffer at the flush: one write either way.
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return out.flush();
}

bool WholeLineBuffer::hand_on(bool all)
{
    const size_t end = text_.rfind('\n');
    // With the last line end at index 99 and a piece of 4096, those 100 bytes wait unless all is
    // set.
    if (end == std::string::npos || (!all && end + 1 < piece_)) return static_cast<bool>(file_);
    write_whole_lines(file_, std::string_view(text_).substr(0, end + 1));
    text_.erase(0, end + 1);
    return static_cast<bool>(file_);
}

WholeLineBuffer::int_type WholeLineBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (!file_) return traits_type::eof();
    text_.push_back(traits_type::to_char_type(c));
    // Only a newline can complete a piece, so the text is handed on only then.
    if (c == '\n' && !hand_on(false)) return traits_type::eof();
    return c;
}

std::streamsize WholeLineBuffer::xsputn(const char* s, std::streamsize n)
{
    if (!file_) return 0;
    text_.append(s, static_cast<size_t>(n));
    if (std::string_view(s, static_cast<size_t>(n)).find('\n') != std::string_view::npos && !hand_on(false)) return 0;
    return n;
}

int WholeLineBuffer::sync() { return hand_on(true) ? 0 : -1; }

void DescriptorBuffer::went_back_to(std::uint64_t size)
{
    written_ = size;
    // The bytes past size are gone, so the whole-line count cannot exceed it.
    whole_ = std::min(whole_, size);
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize DescriptorBuffer::xsputn(const char* s, std::streamsize n)
{
    if (fd_ < 0) return 0;
    const size_t done = platform::write_fully(fd_, std::string_view(s, static_cast<size_t>(n)));
    const std::string_view taken(s, done);
    // Only line ends among the bytes actually written count. With 100 already written, a full
    // "ab\ncd" gives whole 103 and written 105.
    if (const size_t end = taken.rfind('\n'); end != std::string_view::npos) whole_ = written_ + end + 1;
    written_ += done;
    return static_cast<std::streamsize>(done);
}

void OutputFile::open(const std::string& path)
{
    // Closing first releases any earlier descriptor; clear drops the failbit left by the
    // constructor or an earlier failure.
    close();
    const platform::OpenedOutput opened = platform::open_for_writing(path, O_CREAT | O_TRUNC);
    special_ = opened.special;
    regular_ = opened.regular;
    buffer_.attach(opened.fd);
    if (opened.fd >= 0)
        clear();
    else
        setstate(std::ios::failbit);
}

void OutputFile::close()
{
    const int fd = buffer_.fd();
    if (fd < 0) return;
    // The descriptor is detached before closing, so later writes find none and fail.
    buffer_.attach(-1);
    if (::close(fd) != 0) setstate(std::ios::failbit);
}

void OutputFile::cut_back(std::uint64_t size)
{
    if (!is_open() || !regular_ || size >= buffer_.written()) return;
    // Without the seek, the next write would land at the old end. The counters change only when
    // both calls succeed.
    if (::ftruncate(buffer_.fd(), static_cast<off_t>(size)) == 0 &&
        ::lseek(buffer_.fd(), static_cast<off_t>(size), SEEK_SET) >= 0)
        buffer_.went_back_to(size);
}
