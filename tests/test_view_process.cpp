// The viewer program as a process, started as the estimation window or a shell starts it: under
// a file-size limit, on a data file too large for memory, and on a named pipe. The program is
// tobir_view_headless: the viewer with its boxes on standard error, which ends once its message
// loop runs, with the exit code of the program's entry.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_faults.h"
#include "platform/convert.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

struct Limits {
    rlim_t file_size = 0;     // RLIMIT_FSIZE, 0: none
    rlim_t address_space = 0; // RLIMIT_AS, 0: none
};

struct Ended {
    bool exited = false; // by exit (not by a signal)
    int code = -1;       // exit code, or the signal
    std::string err;     // standard error
};

// Runs the headless viewer with these arguments and limits, its standard error through a pipe
// (which no file-size limit cuts); `then` is its follow-up command (TOBIR_HEADLESS_THEN). A
// program that has not ended after two minutes is killed: a start that hangs fails the test
// instead of the run.
Ended run_viewer(const std::vector<std::string>& args, Limits limits = {}, const std::string& then = {})
{
    const std::string program = std::string(TOBIR_BIN_DIR) + "/tobir_view_headless";
    int err_pipe[2];
    EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(err_pipe[1], 2);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (!then.empty())
            ::setenv("TOBIR_HEADLESS_THEN", then.c_str(), 1);
        // As a shell leaves it: the signal of a file-size limit ends the program unless it says not.
        std::signal(SIGXFSZ, SIG_DFL);
        if (limits.file_size > 0) {
            const rlimit l{limits.file_size, limits.file_size};
            if (::setrlimit(RLIMIT_FSIZE, &l) != 0) _exit(125);
        }
        if (limits.address_space > 0) {
            const rlimit l{limits.address_space, limits.address_space};
            if (::setrlimit(RLIMIT_AS, &l) != 0) _exit(125);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        _exit(127);
    }
    ::close(err_pipe[1]);
    Ended end;
    EXPECT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool open = true;
    while (open && std::chrono::steady_clock::now() < deadline) {
        pollfd p{err_pipe[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
        if (n > 0)
            end.err.append(buf, static_cast<std::size_t>(n));
        else
            open = false;
    }
    ::close(err_pipe[0]);
    int status = 0;
    if (open) {
        ADD_FAILURE() << "the viewer did not end; killed";
        ::kill(pid, SIGKILL);
    }
    ::waitpid(pid, &status, 0);
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? WTERMSIG(status) : -1);
    EXPECT_NE(end.code, 127) << "cannot start " << program;
    return end;
}

std::string fixture(const std::string& name) { return std::string(TOBIR_TEST_DATA) + "/viewer_window/" + name; }

std::string content_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The boxes that the program showed, in order ("[message box] ...", "[exception box] ...").
std::vector<std::string> boxes_of(const std::string& err)
{
    std::vector<std::string> boxes;
    std::size_t at = 0;
    while (at < err.size()) {
        const std::size_t end = std::min(err.find('\n', at), err.size());
        const std::string line = err.substr(at, end - at);
        if (line.rfind("[message box] ", 0) == 0 || line.rfind("[exception box] ", 0) == 0 ||
            line.rfind("[question", 0) == 0)
            boxes.push_back(line);
        at = end + 1;
    }
    return boxes;
}

// A number that the headless viewer printed after "[headless] <label>" (in kB for the memory
// lines), or nothing.
std::optional<unsigned long long> headless_figure(const std::string& err, const std::string& label)
{
    const std::string key = "[headless] " + label;
    const std::size_t at = err.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtoull(err.c_str() + at + key.size(), nullptr, 10);
}

// A line that the headless viewer printed after "[headless] <label>", or "".
std::string headless_line(const std::string& err, const std::string& label)
{
    const std::string key = "[headless] " + label;
    const std::size_t at = err.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + key.size();
    return err.substr(from, err.find('\n', from) - from);
}

// The trace of a long run, 497,500 rows of about 120 bytes, made once for the test program: as
// an .fst trace file and, byte for byte, as a plain table (.txt).
struct LargeTrace {
    LargeTrace() : scratch("tobir_view_process_large_")
    {
        std::ofstream out(fst, std::ios::binary);
        std::string rows;
        char row[256];
        std::uint64_t state = 1;
        auto next = [&state] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<double>(state >> 11) / 9007199254740992.0;
        };
        for (int i = 0; i < rows_count; ++i) {
            std::snprintf(row, sizeof row, "%d %.9g %.9g %.9g %.9g %.9g %.9g %d %.9g %.9g %.9g\n", i * 10,
                          0.8 + 0.4 * next(), -1000 + 10 * next(), 0.05 + 0.25 * next(), 0.05 + 0.25 * next(),
                          0.05 + 0.25 * next(), 0.05 + 0.25 * next(), 1 + static_cast<int>(4 * next()),
                          -2.3 + 0.6 * next(), 0.4 * next(), -0.2 * next());
            rows += row;
            if (rows.size() > (1u << 20)) {
                out << rows;
                rows.clear();
            }
        }
        out << rows;
        out.close();
        fs::copy_file(fst, txt);
        fs::copy_file(fixture("factors.txt"), factors);
    }
    static constexpr int rows_count = 497500;
    ScratchFolder scratch;
    const fs::path fst = scratch.path / "r.fst";
    const fs::path txt = scratch.path / "r.txt";
    const fs::path factors = scratch.path / "factors.txt";
};

const LargeTrace& large_trace()
{
    static const LargeTrace trace;
    return trace;
}

constexpr rlim_t MiB = rlim_t{1} << 20;

// A folder with the trace file a.fst and its factor file, as the estimation window leaves them.
struct RunFolder {
    explicit RunFolder(const std::string& name) : scratch("tobir_view_process_" + name + "_")
    {
        fs::copy_file(fixture("a.fst"), data);
        fs::copy_file(fixture("factors.txt"), factors);
    }
    ScratchFolder scratch;
    const fs::path dir = scratch.path;
    const fs::path data = dir / "a.fst";
    const fs::path factors = dir / "factors.txt";
    const fs::path report = dir / "a_res.txt";
};

} // namespace

TEST(ViewProcess, AFileSizeLimitFailsTheStartUpReportWithoutEndingTheProgram)
{
    {
        // Without a limit the report is written whole at once.
        RunFolder run("no_limit");
        const Ended end = run_viewer({run.data.string(), run.factors.string(), "0"});
        ASSERT_TRUE(end.exited) << "signal " << end.code;
        EXPECT_EQ(end.code, 0);
        EXPECT_TRUE(boxes_of(end.err).empty()) << end.err;
        EXPECT_EQ(content_of(run.report), content_of(fixture("a_res.txt")));
    }
    for (const bool had_report : {true, false}) {
        SCOPED_TRACE(had_report ? "over an earlier report" : "no earlier report");
        RunFolder run("limit");
        const std::string earlier = "an earlier report\n";
        if (had_report)
            std::ofstream(run.report, std::ios::binary) << earlier;
        // The report is 789 bytes.
        const Ended end = run_viewer({run.data.string(), run.factors.string(), "0"}, {.file_size = 400});
        ASSERT_TRUE(end.exited) << "killed by signal " << end.code << " (" << strsignal(end.code) << ")";
        EXPECT_EQ(end.code, 0);
        // The start-up report is skipped silently, and leaves no file behind.
        EXPECT_TRUE(boxes_of(end.err).empty()) << end.err;
        std::vector<std::string> want{"a.fst", "factors.txt"};
        if (had_report)
            want.push_back("a_res.txt");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names_in(run.dir), want);
        if (had_report) {
            EXPECT_EQ(content_of(run.report), earlier);
        }
    }
}

TEST(ViewProcess, ADataFileTooLargeForMemoryEndsTheStartWithTheMemoryMessageAndCode1)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer an allocation that fails ends the program instead of throwing";
#endif
    // What the program needs to start on a small file, for the limit below.
    RunFolder small("memory_small");
    const Ended fits = run_viewer({small.data.string(), small.factors.string(), "0"});
    ASSERT_TRUE(fits.exited && fits.code == 0) << fits.err;
    const std::size_t at = fits.err.find("[headless] VmPeak:");
    ASSERT_NE(at, std::string::npos) << fits.err;
    const rlim_t peak = std::strtoull(fits.err.c_str() + at + std::strlen("[headless] VmPeak:"), nullptr, 10) * 1024;
    ASSERT_GT(peak, 0u);

    // A trace file of 64 MiB takes more than twice that as floats; 48 MiB more than the start
    // needed are not enough for it.
    RunFolder big("memory_big");
    {
        const std::string row = "0 0 0 0 0 0 0 0 0 0\n";
        std::string block;
        for (int i = 0; i < 4096; ++i)
            block += row;
        std::ofstream out(big.data, std::ios::binary | std::ios::trunc);
        for (std::size_t written = 0; written < (std::size_t{64} << 20); written += block.size())
            out << block;
    }
    const Ended end = run_viewer({big.data.string(), big.factors.string(), "0"},
                                 {.address_space = peak + (rlim_t{48} << 20)});
    ASSERT_TRUE(end.exited) << "signal " << end.code << ": " << end.err;
    EXPECT_EQ(end.code, 1);
    // The same words as the menu's "Open data file" shows for it.
    EXPECT_EQ(boxes_of(end.err), std::vector<std::string>{"[exception box] Not enough memory (std::bad_alloc)"})
        << end.err;
    EXPECT_FALSE(fs::exists(big.report));
}

TEST(ViewProcess, ANamedPipeOnTheCommandLineIsRefusedAndTheWindowOpens)
{
    struct Case {
        const char* name;
        const char* pipe;
        // The command line with `pipe` in it.
        std::function<std::vector<std::string>(const RunFolder&, const std::string& pipe)> args;
    };
    const Case cases[] = {
        {"the data file", "pipe.fst",
         [](const RunFolder& run, const std::string& p) {
             return std::vector<std::string>{p, run.factors.string(), "0"};
         }},
        {"the factor file", "pipe.txt",
         [](const RunFolder& run, const std::string& p) { return std::vector<std::string>{run.data.string(), p}; }},
        {"the factor file of a run with factors", "pipe.txt",
         [](const RunFolder& run, const std::string& p) {
             return std::vector<std::string>{run.data.string(), p, "0", "2"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run("pipe");
        WatchedPipe pipe(run.dir / c.pipe);
        const Ended end = run_viewer(c.args(run, pipe.path()));
        ASSERT_TRUE(end.exited) << "signal " << end.code;
        EXPECT_EQ(end.code, 0);
        EXPECT_EQ(boxes_of(end.err),
                  std::vector<std::string>{"[message box] " + platform::special_file_message(pipe.path())})
            << end.err;
        EXPECT_FALSE(pipe.waited()) << "a reader waited in the open of the pipe";
    }
}

// After a run without factors the estimation window names its factor file all the same: the
// viewer reads no key of it, and leaves it alone whatever it is.
TEST(ViewProcess, TheFactorFileOfARunWithoutFactorsIsLeftAlone)
{
    for (const bool device : {true, false}) {
        SCOPED_TRACE(device ? "/dev/null" : "a named pipe");
        RunFolder run("no_factors");
        {
            // The trace file of a run without factors: four populations, no coefficient.
            std::ofstream out(run.data, std::ios::binary | std::ios::trunc);
            for (int i = 0; i < 30; ++i)
                out << 10 * i << ' ' << 0.8 + 0.01 * (i % 5) << " -995.5 " << 0.09 + 0.001 * (i % 3)
                    << " 0.14 0.21 0.23 1 " << -2 + 0.01 * i << '\n';
        }
        std::optional<WatchedPipe> pipe;
        if (!device)
            pipe.emplace(run.dir / "pipe.txt");
        const Ended end = run_viewer({run.data.string(), pipe ? pipe->path() : "/dev/null", "0", "0"});
        ASSERT_TRUE(end.exited) << "signal " << end.code;
        EXPECT_EQ(end.code, 0);
        EXPECT_TRUE(boxes_of(end.err).empty()) << end.err;
        EXPECT_TRUE(fs::exists(run.report)) << "the report was not written";
        if (pipe) {
            EXPECT_FALSE(pipe->opened()) << "the pipe was opened";
        }
    }
}

TEST(ViewProcess, ALargeFileUnderAddressSpaceLimitsIsShownOrTheStartSaysNotEnoughMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer an allocation that fails ends the program instead of throwing";
#endif
    // The limits are counted from the address space of a start without files. A viewer that
    // handed its data to the framework and drew without asking for memory died of SIGSEGV about
    // 50 to 58 MiB above it on the trace file; on the plain table about 6, 62 to 66 and 190 to
    // 194 MiB above it, and waited forever for a drawing thread 10 to 30 MiB above it.
    const Ended bare = run_viewer({});
    ASSERT_TRUE(bare.exited && bare.code == 0) << bare.err;
    const auto base_kb = headless_figure(bare.err, "running VmSize:");
    ASSERT_TRUE(base_kb) << bare.err;
    const rlim_t base = *base_kb * 1024;

    const LargeTrace& trace = large_trace();
    struct Case {
        const char* kind;
        std::vector<std::string> args;
        std::vector<int> above_mib;
    };
    const std::vector<Case> cases{
        {"an Fst trace file", {trace.fst.string(), trace.factors.string(), "0", "2"}, {4, 50, 54, 58, 80}},
        {"the same bytes as a plain table", {trace.txt.string()}, {6, 12, 24, 64, 80, 192}},
    };
    for (const Case& c : cases) {
        for (const int above : c.above_mib) {
            SCOPED_TRACE(std::string(c.kind) + ", " + std::to_string(above) + " MiB above a bare start");
            const Ended end = run_viewer(c.args, {.address_space = base + static_cast<rlim_t>(above) * MiB});
            ASSERT_TRUE(end.exited) << "killed by signal " << end.code << " (" << strsignal(end.code) << "): " << end.err;
            const std::vector<std::string> boxes = boxes_of(end.err);
            if (end.code == 0) {
                EXPECT_TRUE(boxes.empty()) << end.err;
            } else {
                EXPECT_EQ(end.code, 1);
                EXPECT_EQ(boxes, std::vector<std::string>{"[exception box] Not enough memory (std::bad_alloc)"})
                    << end.err;
            }
        }
    }
}

TEST(ViewProcess, ALargeFileThatMemoryCannotShowLeavesTheViewAsItWas)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer an allocation that fails ends the program instead of throwing";
#endif
    // The view of a small trace file, and what it takes. A viewer that handed its data to the
    // framework without asking for memory died of SIGSEGV when the large trace came in about 43
    // to 55 MiB above it.
    RunFolder small("memory_view");
    const Ended fits = run_viewer({small.data.string(), small.factors.string(), "0"});
    ASSERT_TRUE(fits.exited && fits.code == 0) << fits.err;
    const auto base_kb = headless_figure(fits.err, "running VmSize:");
    ASSERT_TRUE(base_kb) << fits.err;
    const rlim_t base = *base_kb * 1024;

    const LargeTrace& trace = large_trace();
    struct Case {
        const char* road;
        std::string then;
    };
    const std::vector<Case> cases{
        {"a drop of the Fst trace", "drop:" + trace.fst.string()},
        {"a drop of the plain table", "drop:" + trace.txt.string()},
        {"Open data file", "open:" + trace.fst.string()},
        {"Reload (F5) of the file grown large", "reload:" + trace.fst.string()},
    };
    const std::string shown_large = "rows " + std::to_string(LargeTrace::rows_count) + ",";
    for (const Case& c : cases) {
        for (const int above : {46, 50, 120}) {
            SCOPED_TRACE(std::string(c.road) + ", " + std::to_string(above) + " MiB above the small view");
            RunFolder run("memory_view");
            const Ended end = run_viewer({run.data.string(), run.factors.string(), "0"},
                                         {.address_space = base + static_cast<rlim_t>(above) * MiB}, c.then);
            ASSERT_TRUE(end.exited) << "killed by signal " << end.code << " (" << strsignal(end.code) << "): " << end.err;
            // The program goes on either way.
            EXPECT_EQ(end.code, 0) << end.err;
            const std::string before = headless_line(end.err, "before: ");
            const std::string after = headless_line(end.err, "after: ");
            ASSERT_FALSE(before.empty()) << end.err;
            const bool refused = end.err.find("[exception box] Not enough memory (std::bad_alloc)") != std::string::npos;
            if (refused)
                EXPECT_EQ(after, before) << end.err;
            else
                EXPECT_EQ(after.rfind(shown_large, 0), 0u) << end.err;
        }
    }
}
