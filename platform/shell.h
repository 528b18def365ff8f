// Starting programs and opening files with the desktop. Never through a shell string.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Starts `program` detached with the argument list: first from the folder of the running
// program, then from PATH. False (and nothing else) when it could not be started.
// This is the Qt implementation behind platform::start_program() (services.h); window code
// calls platform::start_program so that tests can record the launch.
bool start_detached(const std::string& program, const std::vector<std::string>& args);

// How soon an opener must fail for its failure to count. One that stays until its editor closes
// may end with any code long after the file was shown.
inline constexpr std::chrono::milliseconds opener_failure_window{5000};

// Opens the file in the desktop's default text editor: xdg-open from PATH with the path as one
// argument, not waited for (it may stay until the editor closes, and it outlives the program).
// `failed` runs when there is no xdg-open (at once) or when it ends with an exit code other than
// 0 within `report_within` of its start (later, from the event loop). The Qt implementation
// behind platform::open_in_text_editor().
void open_with_desktop(const std::string& path, const std::function<void()>& failed = {},
                       std::chrono::milliseconds report_within = opener_failure_window);

// The path of `program` in `folder` when it is an executable file there, else empty.
std::string find_program_in(const std::string& folder, const std::string& program);

} // namespace platform
