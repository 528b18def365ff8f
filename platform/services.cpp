#include "platform/services.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

Services& services()
{
    static Services s{
        [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); },
        [](const std::string&) { return Answer::No; },
        [](const std::string&) {},
        [](int code) { std::exit(code); },
    };
    return s;
}

void show_message(const std::string& text) { services().show_message(text); }
Answer ask_yes_no(const std::string& text) { return services().ask_yes_no(text); }
void open_in_text_editor(const std::string& path) { services().open_in_text_editor(path); }

void end_program(int code)
{
    services().end_program(code);
    std::exit(code); // a replacement that returns still must not let the caller go on
}

} // namespace platform
