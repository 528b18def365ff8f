/*
 * Each free function forwards to the matching member of the one Services object that services()
 * returns, and when a member has been set empty it falls back instead of calling it. A notice or
 * error falls back to show_message, a question gets No, a dialog gets nothing, a launch gets
 * false, and an editor open runs `failed`. end_program always ends in std::exit unless its
 * replacement throws.
 */
#include "platform/services.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

ProgramExit::ProgramExit(int code)
    : code_(code), text_("program ended with exit code " + std::to_string(code))
{
}

Services& services()
{
    // Built once, on the first call, and the aggregate initializers follow the member order of
    // Services. The first line is show_message and the last is show_notice, so reordering the
    // struct's members changes which default lands where.
    static Services s{
        [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); },
        [](const std::string&) { return Answer::No; },
        [](const std::string&, const std::function<void()>&) {},
        [](int code) { std::exit(code); },
        [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); },
        [](const FileRequest&) { return std::optional<std::string>{}; },
        [](const std::string&, const std::vector<std::string>&) { return false; },
        [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); },
    };
    return s;
}

void show_message(const std::string& text)
{
    if (services().show_message)
        services().show_message(text);
}

// When a notice service has been set empty, the text still appears through show_message, which
// itself is skipped only if that is empty too.
void show_notice(const std::string& text)
{
    if (services().show_notice)
        services().show_notice(text);
    else
        show_message(text);
}

void show_error(const std::string& text)
{
    if (services().show_error)
        services().show_error(text);
    else
        show_message(text);
}

// Answering No for a missing service matches the default question handler.
Answer ask_yes_no(const std::string& text)
{
    return services().ask_yes_no ? services().ask_yes_no(text) : Answer::No;
}

void open_in_text_editor(const std::string& path, const std::function<void()>& failed)
{
    if (services().open_in_text_editor)
        services().open_in_text_editor(path, failed);
    else if (failed)
        failed();
}

// An empty service behaves as a cancelled dialog.
std::optional<std::string> choose_file(const FileRequest& request)
{
    if (!services().choose_file)
        return std::nullopt;
    return services().choose_file(request);
}

bool start_program(const std::string& program, const std::vector<std::string>& args)
{
    return services().start_program ? services().start_program(program, args) : false;
}

void end_program(int code)
{
    if (services().end_program)
        services().end_program(code);
    std::exit(code); // a replacement that returns still must not let the caller go on
}

} // namespace platform
