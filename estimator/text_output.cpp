#include "text_output.h"

#include <filesystem>
#include <system_error>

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

void cut_file_back(const std::string& path, std::uintmax_t size)
{
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return;
    if (std::filesystem::file_size(path, ec) > size && !ec) std::filesystem::resize_file(path, size, ec);
}

std::uintmax_t size_of_whole_lines(const std::string& path)
{
    return platform::size_of_whole_lines(path).value_or(0);
}
