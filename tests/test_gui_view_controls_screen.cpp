// The real programs on a virtual X screen. The viewer, started on an Fst trace file with its
// factor file and started without a file, must show its four Summary charts whole, drawn and
// with their bottom axes; the offscreen tests cannot tell an empty window from drawn charts, a
// screenshot can. The charts answer the X server's own pointer (its test extension moves and
// presses it, as a mouse does): a zoom and its undo give the original image back, a middle drag
// changes the axis labels. The window layout tests run again on the same screen, where the
// windows have a real X window each: every chart whole at each start and size, no zoom
// rectangle after the charts' pop-up menu, texts shown whole, the keyboard after "Always on
// top", the estimation window's run-time captions and gauge.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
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

// Whether the lower half of a chart's region holds a bottom axis: a row of black (the axis line
// and its ticks) across more than half of the chart's width.
bool shows_bottom_axis(const Image& img, const Rect& r)
{
    const int x1 = std::min(img.width, r.left + r.width), y1 = std::min(img.height, r.top + r.height);
    for (int y = std::max(r.top + r.height / 2, 0); y < y1; ++y) {
        int black = 0;
        for (int x = std::max(r.left, 0); x < x1; ++x) {
            const unsigned char* p = &img.rgb[(static_cast<std::size_t>(y) * img.width + x) * 3];
            black += std::max({p[0], p[1], p[2]}) < 80;
        }
        if (black * 2 > r.width)
            return true;
    }
    return false;
}

// The X server's pointer, moved and pressed through its test extension (XTEST): the program
// gets the same input as from a mouse. libX11 and libXtst are loaded when needed; x11-utils,
// which this test needs for xwininfo, brings both.
class XPointer {
public:
    explicit XPointer(const std::string& display)
    {
        x11_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xtst_ = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!x11_ || !xtst_)
            return;
        open_ = reinterpret_cast<OpenDisplay>(::dlsym(x11_, "XOpenDisplay"));
        close_ = reinterpret_cast<CloseDisplay>(::dlsym(x11_, "XCloseDisplay"));
        sync_ = reinterpret_cast<Sync>(::dlsym(x11_, "XSync"));
        query_ = reinterpret_cast<QueryExtension>(::dlsym(xtst_, "XTestQueryExtension"));
        motion_ = reinterpret_cast<FakeMotion>(::dlsym(xtst_, "XTestFakeMotionEvent"));
        button_ = reinterpret_cast<FakeButton>(::dlsym(xtst_, "XTestFakeButtonEvent"));
        if (!open_ || !close_ || !sync_ || !query_ || !motion_ || !button_)
            return;
        display_ = open_(display.c_str());
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (display_ && !query_(display_, &event_base, &error_base, &major, &minor)) {
            close_(display_);
            display_ = nullptr;
        }
    }
    ~XPointer()
    {
        if (display_)
            close_(display_);
        if (xtst_)
            ::dlclose(xtst_);
        if (x11_)
            ::dlclose(x11_);
    }
    XPointer(const XPointer&) = delete;
    XPointer& operator=(const XPointer&) = delete;

    explicit operator bool() const { return display_ != nullptr; }

    // A press of `button` (1 left, 2 middle) at `from`, moves on the way, the release at `to`;
    // screen coordinates.
    void drag(unsigned button, std::pair<int, int> from, std::pair<int, int> to)
    {
        move(from);
        button_(display_, button, 1, 0);
        flush();
        for (int i = 1; i <= 6; ++i)
            move({from.first + (to.first - from.first) * i / 6, from.second + (to.second - from.second) * i / 6});
        button_(display_, button, 0, 0);
        flush();
    }

private:
    void move(std::pair<int, int> at)
    {
        motion_(display_, -1, at.first, at.second, 0);
        flush();
    }
    void flush()
    {
        sync_(display_, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }

    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    using Sync = int (*)(void*, int);
    using QueryExtension = int (*)(void*, int*, int*, int*, int*);
    using FakeMotion = int (*)(void*, int, int, int, unsigned long);
    using FakeButton = int (*)(void*, unsigned, int, unsigned long);
    void* x11_ = nullptr;
    void* xtst_ = nullptr;
    void* display_ = nullptr;
    OpenDisplay open_ = nullptr;
    CloseDisplay close_ = nullptr;
    Sync sync_ = nullptr;
    QueryExtension query_ = nullptr;
    FakeMotion motion_ = nullptr;
    FakeButton button_ = nullptr;
};

// The pixels of a region of an image, row by row.
std::vector<unsigned char> pixels_of(const Image& img, int left, int top, int width, int height)
{
    std::vector<unsigned char> out;
    const int x1 = std::min(img.width, left + width), y1 = std::min(img.height, top + height);
    for (int y = std::max(top, 0); y < y1; ++y)
        for (int x = std::max(left, 0); x < x1; ++x) {
            const unsigned char* p = &img.rgb[(static_cast<std::size_t>(y) * img.width + x) * 3];
            out.insert(out.end(), p, p + 3);
        }
    return out;
}

std::vector<unsigned char> pixels_of(const Image& img, const Rect& r) { return pixels_of(img, r.left, r.top, r.width, r.height); }

bool dark_at(const Image& img, int x, int y)
{
    const unsigned char* p = &img.rgb[(static_cast<std::size_t>(y) * img.width + x) * 3];
    return std::max({p[0], p[1], p[2]}) < 80;
}

// The column of a chart's left axis line: in its left half, the one with the most dark pixels.
int left_axis_column(const Image& img, const Rect& r)
{
    int best = r.left, most = -1;
    for (int x = std::max(r.left, 0); x < std::min(img.width, r.left + r.width / 2); ++x) {
        int dark = 0;
        for (int y = std::max(r.top, 0); y < std::min(img.height, r.top + r.height); ++y)
            dark += dark_at(img, x, y);
        if (dark > most) {
            most = dark;
            best = x;
        }
    }
    return best;
}

// The row of a chart's bottom axis line: in its lower half, the one with the most dark pixels.
int bottom_axis_row(const Image& img, const Rect& r)
{
    int best = r.top + r.height - 1, most = -1;
    for (int y = std::max(r.top + r.height / 2, 0); y < std::min(img.height, r.top + r.height); ++y) {
        int dark = 0;
        for (int x = std::max(r.left, 0); x < std::min(img.width, r.left + r.width); ++x)
            dark += dark_at(img, x, y);
        if (dark > most) {
            most = dark;
            best = y;
        }
    }
    return best;
}

// ./build.sh test installs every tool this test needs and sets TOBIR_SCREEN_TEST=required: there
// a missing tool or an X server that does not start is a failure. Run by hand, the test skips.
bool screen_required()
{
    const char* v = std::getenv("TOBIR_SCREEN_TEST");
    return v && std::string(v) == "required";
}

// The Summary charts as the layout places them on their page.
const Rect summary_charts[] = {
    {"G1_graph", 3, 89, 389, 310},
    {"G2_graph", 396, 89, 389, 310},
    {"Chart4", 1, 405, 389, 321},
    {"Chart3", 394, 405, 389, 321},
};

// Each test's own virtual X server and scratch folder.
class ViewScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        xvfb = find_program("Xvfb");
        xwininfo = find_program("xwininfo");
        import = find_program("import");
        if (!xvfb || !find_program("xvfb-run") || !xwininfo || !import) {
            const char* why = "needs Xvfb and xvfb-run (package xvfb), xwininfo (x11-utils) and import (imagemagick)";
            if (screen_required())
                FAIL() << why;
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(fs::exists(bin / "tobir_view")) << bin;

        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("tobir_viewctl_screen_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        deadline = Clock::now() + std::chrono::seconds(20);

        // The X server picks a free display and writes its number to the pipe.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const bool started = server.start({*xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                           "1280x1024x24", "-nolisten", "tcp", "-noreset"},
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
        display = ":" + number.substr(0, number.find('\n'));
        std::vector<std::pair<std::string, std::string>> settings = {{"DISPLAY", display},
                                                                     {"QT_QPA_PLATFORM", "xcb"}};
        // Under the address sanitizer: the X keyboard library reads its strings with strndup past
        // their terminator, which the strict string checks take for an overflow of ours.
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            settings.emplace_back("ASAN_OPTIONS", std::string(asan) + ":strict_string_checks=0");
        env = environment_with(settings);
    }

    void TearDown() override
    {
        view.stop();
        server.stop();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The id of the top-level window with this caption, once `ready` holds; empty when none
    // came before the deadline.
    std::string find_window(Child& program, const std::string& caption, const std::function<bool()>& ready)
    {
        const std::string quoted = "\"" + caption + "\"";
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (!program.running()) {
                ADD_FAILURE() << "the program ended";
                return "";
            }
            if (!ready())
                continue;
            const auto tree = run({*xwininfo, "-root", "-tree"}, env, dir / "tree.txt");
            if (!tree)
                continue;
            std::istringstream lines(*tree);
            std::string line, window;
            while (std::getline(lines, line))
                if (line.find(quoted) != std::string::npos) {
                    std::istringstream fields(line);
                    fields >> window;
                    return window;
                }
        }
        return "";
    }

    // The screen position of the window's top left corner.
    std::optional<std::pair<int, int>> window_origin(const std::string& window)
    {
        const auto info = run({*xwininfo, "-id", window}, env, dir / "info.txt");
        if (!info)
            return std::nullopt;
        std::optional<int> x, y;
        std::istringstream lines(*info);
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            if (line.find("Absolute upper-left X") != std::string::npos)
                x = std::atoi(line.c_str() + colon + 1);
            if (line.find("Absolute upper-left Y") != std::string::npos)
                y = std::atoi(line.c_str() + colon + 1);
        }
        if (!x || !y)
            return std::nullopt;
        return std::pair{*x, *y};
    }

    // Screenshots until `done` holds for a region on two shots in a row (a zoom under way has
    // ended) or time is up; the last shot where it held.
    std::optional<Image> watch_region(const std::string& window, const Rect& r,
                                      const std::function<bool(const std::vector<unsigned char>&)>& done)
    {
        std::optional<std::vector<unsigned char>> last;
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            std::optional<Image> shot = screenshot(window);
            if (!shot)
                continue;
            std::vector<unsigned char> now = pixels_of(*shot, r);
            if (done(now) && last && *last == now)
                return shot;
            last = std::move(now);
        }
        return std::nullopt;
    }

    std::optional<Image> screenshot(const std::string& window)
    {
        const fs::path shot = dir / "shot.ppm";
        if (!run({*import, "-window", window, "-depth", "8", "ppm:" + shot.string()}, env, dir / "import.txt"))
            return std::nullopt;
        return Image::read_ppm(read_file(shot));
    }

    // Looks at the Summary charts until `look` finds nothing wrong or time is up (painting
    // follows the first show); the last faults found, empty when none.
    std::string watch_summary(const std::string& window, const std::function<std::string(const Image&, const Rect&)>& look)
    {
        std::string failure = "no screenshot taken";
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const auto shot = screenshot(window);
            if (!shot) {
                failure = "no screenshot";
                continue;
            }
            failure.clear();
            for (const Rect& r : summary_charts)
                failure += look(*shot, on_shot(*shot, r));
            if (failure.empty())
                break;
        }
        return failure;
    }

    // A Summary chart's place in a screenshot of the window: the client area lies under the
    // menu bar, the page 4 pixels in, under the tabs.
    static Rect on_shot(const Image& shot, const Rect& r)
    {
        const int page_left = 4;
        const int page_top = std::max(shot.height - client_height, 0) + 24;
        return Rect{r.name, page_left + r.left, page_top + r.top, r.width, r.height};
    }

    // The viewer on the factors fixture; its window, once the constructor has loaded both
    // files and written the report.
    std::string start_with_factors()
    {
        // The start-up report is written beside the data file: work on a copy.
        const fs::path data = dir / "factors.fst";
        fs::copy_file(fs::path(TOBIR_TEST_DATA) / "viewer_controls" / "factors.fst", data);
        const std::string factors = (fs::path(TOBIR_TEST_DATA) / "viewer_controls" / "factors.txt").string();
        if (!view.start({(bin / "tobir_view").string(), data.string(), factors, "0"}, env))
            return "";
        return find_window(view, "Pot: " + data.string(), [&] { return fs::exists(dir / "factors_res.txt"); });
    }

    static constexpr int client_height = 754;
    const fs::path bin = TOBIR_BIN_DIR;
    std::optional<std::string> xvfb, xwininfo, import;
    fs::path dir;
    Clock::time_point deadline;
    Child server;
    Child view; // the program under test, ended before the server
    std::string display;
    std::vector<std::string> env;
};

std::string axis_fault(const Image& shot, const Rect& r)
{
    return shows_bottom_axis(shot, r) ? "" : std::string(r.name) + ": no bottom axis on the screen; ";
}

// What is wrong with a Summary chart drawn from the factors fixture.
std::string drawing_fault(const Image& shot, const Rect& r)
{
    // The inside of the chart, away from its edges.
    const RegionLook look = look_at(shot, r.left + 12, r.top + 12, r.width - 24, r.height - 24);
    std::ostringstream why;
    if (look.colours < 4)
        why << r.name << ": " << look.colours << " colours; ";
    if (look.red < 10)
        why << r.name << ": no red series (" << look.red << " pixels); ";
    if (std::string(r.name) == "Chart4" && look.blue < 10)
        why << r.name << ": no blue interval of population 2; ";
    return why.str() + axis_fault(shot, r);
}

} // namespace

TEST_F(ViewScreenshot, SummaryChartsAreDrawnOnTheScreen)
{
    const std::string window = start_with_factors();
    ASSERT_FALSE(window.empty()) << "no viewer window on " << display;
    EXPECT_EQ(watch_summary(window, drawing_fault), "");
    view.stop();
}

TEST_F(ViewScreenshot, ChartsZoomUndoAndScrollUnderTheXPointer)
{
    XPointer pointer(display);
    if (!pointer) {
        const char* why = "needs libX11 and libXtst (x11-utils) and the X server's XTEST extension";
        if (screen_required())
            FAIL() << why;
        GTEST_SKIP() << why;
    }
    const std::string window = start_with_factors();
    ASSERT_FALSE(window.empty()) << "no viewer window on " << display;
    ASSERT_EQ(watch_summary(window, drawing_fault), "");
    const std::optional<std::pair<int, int>> origin = window_origin(window);
    ASSERT_TRUE(origin);
    // The window as it stays, before any mouse action.
    const std::optional<Image> shot = screenshot(window);
    ASSERT_TRUE(shot);
    const Rect g1 = on_shot(*shot, summary_charts[0]), model = on_shot(*shot, summary_charts[3]);
    const Rect whole{"window", 0, 0, shot->width, shot->height};
    const std::optional<Image> first = watch_region(window, whole, [](const auto&) { return true; });
    ASSERT_TRUE(first);
    const std::vector<unsigned char> g1_first = pixels_of(*first, g1), model_first = pixels_of(*first, model);
    // A point of a chart on the screen, at fractions of its width and height (inside its plot).
    auto at = [&](const Rect& r, double fx, double fy) {
        return std::pair{origin->first + r.left + static_cast<int>(r.width * fx),
                         origin->second + r.top + static_cast<int>(r.height * fy)};
    };

    // A zoom rectangle towards the lower right, then its undo from the lower right to the upper left.
    pointer.drag(1, at(g1, 0.4, 0.35), at(g1, 0.7, 0.65));
    ASSERT_TRUE(watch_region(window, g1, [&](const auto& now) { return now != g1_first; }))
        << "the zoom changed nothing on the screen";
    pointer.drag(1, at(g1, 0.7, 0.65), at(g1, 0.4, 0.35));
    EXPECT_TRUE(watch_region(window, g1, [&](const auto& now) { return now == g1_first; }))
        << "the image before the zoom did not come back";

    // A middle drag on the model chart, which does not scroll, then on the G1 chart.
    pointer.drag(2, at(model, 0.5, 0.55), at(model, 0.62, 0.67));
    pointer.drag(2, at(g1, 0.5, 0.5), at(g1, 0.62, 0.62));
    const std::optional<Image> scrolled = watch_region(window, g1, [&](const auto& now) { return now != g1_first; });
    ASSERT_TRUE(scrolled) << "the middle drag changed nothing on the screen";
    // The tick labels beside the left axis and below the bottom axis are others.
    const int axis_x = left_axis_column(*first, g1), axis_y = bottom_axis_row(*first, g1);
    const Rect left_labels{"left labels", g1.left + 2, g1.top + 30, axis_x - 3 - (g1.left + 2), axis_y - (g1.top + 30)};
    const Rect bottom_labels{"bottom labels", axis_x, axis_y + 3, g1.left + g1.width - axis_x, g1.top + g1.height - (axis_y + 3)};
    for (const Rect& r : {left_labels, bottom_labels}) {
        SCOPED_TRACE(r.name);
        ASSERT_GT(r.width, 0);
        ASSERT_GT(r.height, 0);
        EXPECT_TRUE(pixels_of(*scrolled, r) != pixels_of(*first, r)) << "the labels did not change";
    }
    EXPECT_TRUE(pixels_of(*scrolled, model) == model_first) << "the model chart moved";
    view.stop();
}

TEST_F(ViewScreenshot, SummaryChartsKeepTheirAxesAfterAStartWithoutFiles)
{
    ASSERT_TRUE(view.start({(bin / "tobir_view").string()}, env));
    const std::string window = find_window(view, "TOBIR v2.0 Plot Window", [] { return true; });
    ASSERT_FALSE(window.empty()) << "no viewer window on " << display;
    EXPECT_EQ(watch_summary(window, axis_fault), "");
    view.stop();
}

TEST_F(ViewScreenshot, WindowLayoutTestsPassOnTheScreen)
{
    for (const char* name : {"test_gui_view_layout", "test_gui_fst_layout"}) {
        SCOPED_TRACE(name);
        const fs::path program = bin / name;
        ASSERT_TRUE(fs::exists(program)) << program;
        const fs::path out = dir / (std::string(name) + ".txt");
        Child tests;
        ASSERT_TRUE(tests.start({program.string(), "--gtest_brief=1"}, env, out.string()));
        const std::optional<int> code = tests.wait_for(std::chrono::seconds(240));
        EXPECT_EQ(code, std::optional<int>(0)) << read_file(out);
    }
}
