// A look at the real viewer on a virtual X screen: started on an Fst trace file with its factor
// file, its window must show drawn charts where the four Summary charts stand. The offscreen
// tests cannot tell an empty window from drawn charts; a screenshot can.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::optional<std::string> find_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path p = fs::path(dir.empty() ? "." : dir) / name;
        if (::access(p.c_str(), X_OK) == 0)
            return p.string();
    }
    return std::nullopt;
}

// The environment of this process with some variables replaced.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& set)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(set.begin(), set.end(), [&](const auto& kv) {
            return entry.compare(0, kv.first.size() + 1, kv.first + "=") == 0;
        });
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [k, v] : set)
        env.push_back(k + "=" + v);
    return env;
}

// A child process started from an argument list (never through a shell), ended when the
// object goes: SIGTERM, then SIGKILL if it lingers.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // stdout_path empty: the child's output is discarded. Descriptors opened without
    // close-on-exec are inherited.
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& stdout_path = "")
    {
        std::vector<char*> argv, envp;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = stdout_path.empty() ? "/dev/null" : stdout_path;
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            pid_ = -1;
        return pid_ > 0;
    }

    // The exit code, or nothing when it has not ended within `timeout`.
    std::optional<int> wait_for(std::chrono::milliseconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (r < 0 && errno != EINTR) {
                pid_ = -1;
                return -1;
            }
            if (Clock::now() >= end)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    bool running()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        if (!wait_for(std::chrono::milliseconds(2000)) && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a short command to its end; its standard output, or nothing when it failed.
std::optional<std::string> run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                               const fs::path& out)
{
    Child c;
    if (!c.start(args, env, out.string()))
        return std::nullopt;
    const std::optional<int> code = c.wait_for(std::chrono::milliseconds(5000));
    if (!code || *code != 0)
        return std::nullopt;
    return read_file(out);
}

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    // A binary PPM (P6, 8 or 16 bits a sample), as ImageMagick writes it.
    static std::optional<Image> read_ppm(const std::string& bytes)
    {
        std::size_t at = 0;
        auto token = [&]() -> std::string {
            while (at < bytes.size()) {
                if (std::isspace(static_cast<unsigned char>(bytes[at])))
                    ++at;
                else if (bytes[at] == '#')
                    while (at < bytes.size() && bytes[at] != '\n')
                        ++at;
                else
                    break;
            }
            std::string t;
            while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at])))
                t += bytes[at++];
            return t;
        };
        if (token() != "P6")
            return std::nullopt;
        Image img;
        img.width = std::atoi(token().c_str());
        img.height = std::atoi(token().c_str());
        const std::string maxval = token();
        if ((maxval != "255" && maxval != "65535") || img.width <= 0 || img.height <= 0)
            return std::nullopt;
        ++at; // the one white-space byte before the pixels
        const std::size_t samples = static_cast<std::size_t>(img.width) * img.height * 3;
        const std::size_t sample_bytes = maxval == "255" ? 1 : 2;
        if (bytes.size() < at + samples * sample_bytes)
            return std::nullopt;
        img.rgb.resize(samples);
        // 16-bit samples are big-endian: their high byte is the 8-bit value.
        for (std::size_t i = 0; i < samples; ++i)
            img.rgb[i] = static_cast<unsigned char>(bytes[at + i * sample_bytes]);
        return img;
    }
};

struct Rect {
    const char* name;
    int left, top, width, height;
};

struct RegionLook {
    std::size_t colours = 0;
    int red = 0, blue = 0; // pixels of plainly red / blue series
};

RegionLook look_at(const Image& img, int left, int top, int width, int height)
{
    RegionLook look;
    std::set<uint32_t> colours;
    const int x1 = std::min(img.width, left + width), y1 = std::min(img.height, top + height);
    for (int y = std::max(top, 0); y < y1; ++y)
        for (int x = std::max(left, 0); x < x1; ++x) {
            const unsigned char* p = &img.rgb[(static_cast<std::size_t>(y) * img.width + x) * 3];
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            if (p[0] >= 200 && p[1] <= 60 && p[2] <= 60)
                ++look.red;
            if (p[2] >= 200 && p[0] <= 60 && p[1] <= 60)
                ++look.blue;
        }
    look.colours = colours.size();
    return look;
}

// ./build.sh test installs every tool this test needs and sets TOBIR_SCREEN_TEST=required: there
// a missing tool or an X server that does not start is a failure. Run by hand, the test skips.
bool screen_required()
{
    const char* v = std::getenv("TOBIR_SCREEN_TEST");
    return v && std::string(v) == "required";
}

} // namespace

TEST(ViewScreenshot, SummaryChartsAreDrawnOnTheScreen)
{
    const auto xvfb = find_program("Xvfb");
    const auto xvfb_run = find_program("xvfb-run");
    const auto xwininfo = find_program("xwininfo");
    const auto import = find_program("import");
    if (!xvfb || !xvfb_run || !xwininfo || !import) {
        const char* why = "needs Xvfb and xvfb-run (package xvfb), xwininfo (x11-utils) and import (imagemagick)";
        if (screen_required())
            FAIL() << why;
        GTEST_SKIP() << why;
    }
    const fs::path viewer = fs::path(TOBIR_BIN_DIR) / "tobir_view";
    ASSERT_TRUE(fs::exists(viewer)) << viewer;

    const fs::path dir = fs::temp_directory_path() / ("tobir_viewctl_screen_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct RemoveDir {
        fs::path d;
        ~RemoveDir()
        {
            std::error_code ec;
            fs::remove_all(d, ec);
        }
    } remove_dir{dir};
    // The start-up report is written beside the data file: work on a copy.
    const fs::path data = dir / "factors.fst";
    fs::copy_file(fs::path(TOBIR_TEST_DATA) / "viewer_controls" / "factors.fst", data);
    const std::string factors = (fs::path(TOBIR_TEST_DATA) / "viewer_controls" / "factors.txt").string();
    const auto deadline = Clock::now() + std::chrono::seconds(20);

    // The X server picks a free display and writes its number to the pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    Child server;
    const bool started = server.start({*xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                                       "-nolisten", "tcp", "-noreset"},
                                      environment_with({}));
    ::close(fds[1]);
    std::string number;
    if (started) {
        while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 200) > 0) {
                char buf[32];
                const ssize_t n = ::read(fds[0], buf, sizeof buf);
                if (n <= 0)
                    break;
                number.append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        if (screen_required())
            FAIL() << "the virtual X server did not start";
        GTEST_SKIP() << "the virtual X server did not start";
    }
    const std::string display = ":" + number.substr(0, number.find('\n'));
    std::vector<std::pair<std::string, std::string>> settings = {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}};
    // Under the address sanitizer: the X keyboard library reads its strings with strndup past
    // their terminator, which the strict string checks take for an overflow of ours.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        settings.emplace_back("ASAN_OPTIONS", std::string(asan) + ":strict_string_checks=0");
    const std::vector<std::string> env = environment_with(settings);

    Child view;
    ASSERT_TRUE(view.start({viewer.string(), data.string(), factors, "0"}, env));

    // The window, once the constructor has loaded both files and written the report.
    const std::string caption = "\"Pot: " + data.string() + "\"";
    std::string window;
    while (Clock::now() < deadline && window.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(view.running()) << "the viewer ended";
        if (!fs::exists(dir / "factors_res.txt"))
            continue;
        const auto tree = run({*xwininfo, "-root", "-tree"}, env, dir / "tree.txt");
        if (!tree)
            continue;
        std::istringstream lines(*tree);
        std::string line;
        while (std::getline(lines, line))
            if (line.find(caption) != std::string::npos) {
                std::istringstream fields(line);
                fields >> window;
                break;
            }
    }
    ASSERT_FALSE(window.empty()) << "no viewer window on " << display;

    const Rect charts[] = {
        {"G1_graph", 3, 89, 389, 310},
        {"G2_graph", 396, 89, 389, 310},
        {"Chart4", 1, 405, 389, 321},
        {"Chart3", 394, 405, 389, 321},
    };
    // Painting follows the first show: look again until the charts are there or time is up.
    std::string failure = "no screenshot taken";
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto bytes = run({*import, "-window", window, "-depth", "8", "ppm:" + (dir / "shot.ppm").string()}, env, dir / "import.txt");
        const auto shot = bytes ? Image::read_ppm(read_file(dir / "shot.ppm")) : std::nullopt;
        if (!shot) {
            failure = bytes ? "the screenshot could not be read" : "import failed";
            continue;
        }
        // The client area (790 x 754) lies under the menu bar; the page under the tabs.
        const int page_left = 4;
        const int page_top = std::max(shot->height - 754, 0) + 24;
        failure.clear();
        for (const Rect& r : charts) {
            const RegionLook look =
                look_at(*shot, page_left + r.left + 12, page_top + r.top + 12, r.width - 24, r.height - 24);
            std::ostringstream why;
            if (look.colours < 4)
                why << r.name << ": " << look.colours << " colours; ";
            if (look.red < 10)
                why << r.name << ": no red series (" << look.red << " pixels); ";
            if (std::string(r.name) == "Chart4" && look.blue < 10)
                why << r.name << ": no blue interval of population 2; ";
            failure += why.str();
        }
        if (failure.empty())
            break;
    }
    EXPECT_EQ(failure, "");
    view.stop();
    server.stop();
}
