// A run as a process meets its end from outside: a kill in the middle of the sampling, or a
// file-size limit (ulimit -f). Every file it leaves holds whole lines; a file-size limit is a
// write failure with its message, not a kill inside a row.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "file_faults.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

std::string content_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t lines_of(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

class RunProcess : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts the run harness on the examples with the rate file, the frequency trace and these
    // options; files may grow to file_limit bytes (0: no limit).
    void start(const std::vector<std::string>& options, rlim_t file_limit = 0,
               const std::function<bool()>& prepare = {})
    {
        std::vector<std::string> args = {"--genotypes=" + std::string(TOBIR_EXAMPLES) + "/alleles.txt",
                                         "--factors=" + std::string(TOBIR_EXAMPLES) + "/factors.txt",
                                         "--outdir=" + dir.string() + "/", "--acct_rate=1", "--allele_freq=1",
                                         "--check_input=0", "--nb_pilot=0", "--burnin=0", "--interval=1"};
        args.insert(args.end(), options.begin(), options.end());
        pid = spawn_program(std::string(TOBIR_BIN_DIR) + "/tobir_run", args, "/dev/null", dir / "stderr.txt",
                            file_limit, prepare);
        ASSERT_GT(pid, 0);
    }
    // Waits for the process; its wait status.
    int wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
    fs::path out(const std::string& suffix) const { return dir / ("output" + suffix); }

    ScratchFolder scratch{"tobir_process_test_"};
    const fs::path dir = scratch.path;
    pid_t pid = -1;
};

// Killed in the middle of the sampling, the run leaves its acceptance rates in whole lines, up to
// the last one it reached, as the trace rows are.
TEST_F(RunProcess, AKillLeavesWholeRateLines)
{
    for (int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        // 50 rate lines over 100000 iterations: one every few milliseconds
        start({"--nr_out=100000"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (lines_of(content_of(out("_AccRte.txt"))) < 4 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(::kill(pid, sig), 0);
        const int status = wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the kill";
        for (const char* suffix : {"_AccRte.txt", ".fst", ".frq"}) {
            SCOPED_TRACE(suffix);
            const std::string text = content_of(out(suffix));
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), '\n');
        }
        const std::string rates = content_of(out("_AccRte.txt"));
        EXPECT_GE(lines_of(rates), 4u);
        EXPECT_EQ(rates.rfind("    P    RJ  Sigma", 0), 0u) << rates;
    }
}

// Under a file-size limit the trace file that reaches it fails a write as on a full disk: the
// run ends with its message and whole rows, instead of being killed inside a row. The Fst trace
// file gives up the row of the sample whose frequency row failed: both keep the same samples.
TEST_F(RunProcess, AFileSizeLimitIsAWriteFailure)
{
    start({"--nr_out=2000"}, 6000);
    const int status = wait();
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 3); // stopped by a failure, though rows were written before the limit
    for (const char* suffix : {"_AccRte.txt", ".fst", ".frq"}) {
        SCOPED_TRACE(suffix);
        const std::string text = content_of(out(suffix));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        EXPECT_LE(text.size(), 6000u);
    }
    const std::string fst = content_of(out(".fst")), frq = content_of(out(".frq"));
    const size_t rows = lines_of(frq);
    EXPECT_LT(rows, 2000u);
    EXPECT_EQ(lines_of(fst), rows);
    const auto last_iteration = [](const std::string& text) {
        const size_t start = text.rfind('\n', text.size() - 2) + 1; // npos + 1 is 0
        return text.substr(start, text.find(' ', start) - start);
    };
    EXPECT_EQ(last_iteration(fst), last_iteration(frq));
    const std::string messages = content_of(dir / "stderr.txt");
    EXPECT_NE(messages.find("Could not write to the trace file " + out(".frq").string() +
                            " (is the disk full?). The run was stopped; both trace files keep the " +
                            std::to_string(rows) + " rows written before."),
              std::string::npos)
        << messages;
}

// As an ordinary user whose files are created read-only (umask 0277) or write-only (umask 0477),
// a trace file that meets the limit goes back to its whole rows all the same: the run never opens
// its files again by their names.
TEST_F(RunProcess, AFileSizeLimitLeavesWholeRowsInFilesTheUserCannotOpenAgain)
{
    hand_to_ordinary_user(dir);
    for (const mode_t mask : {mode_t{0277}, mode_t{0477}}) {
        SCOPED_TRACE(mask);
        ChildSetup setup;
        setup.umask_bits = mask;
        start({"--nr_out=2000", "--allele_freq=0", "--acct_rate=0"}, 3000,
              [&] { return apply_child_setup(setup).empty(); });
        const int status = wait();
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (WEXITSTATUS(status) == 127) GTEST_SKIP() << "the ordinary user cannot run the build's programs here";
        ASSERT_EQ(::chmod(out(".fst").c_str(), 0600), 0);
        const std::string fst = content_of(out(".fst"));
        ASSERT_FALSE(fst.empty());
        EXPECT_EQ(fst.back(), '\n');
        const size_t rows = lines_of(fst);
        EXPECT_GT(rows, 10u);
        const std::string messages = content_of(dir / "stderr.txt");
        EXPECT_NE(messages.find("Could not write to the trace file " + out(".fst").string() +
                                " (is the disk full?). The run was stopped; the rows written before are kept."),
                  std::string::npos)
            << messages;
        fs::remove(out(".fst"));
    }
}

// The input-check file that meets the limit goes back to its whole lines, and the run does not
// start: a failure.
TEST_F(RunProcess, AFileSizeLimitLeavesTheInputCheckFileWithWholeLines)
{
    start({"--nr_out=50", "--check_input=1"});
    ASSERT_TRUE(WIFEXITED(wait()));
    const std::string whole = content_of(out("_Verif.txt"));
    ASSERT_GT(whole.size(), 1000u);

    start({"--nr_out=50", "--check_input=1"}, 1000);
    const int status = wait();
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    const std::string text = content_of(out("_Verif.txt"));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_LE(text.size(), 1000u);
    EXPECT_EQ(whole.substr(0, text.size()), text);
    EXPECT_FALSE(fs::exists(out(".fst")));
    const std::string messages = content_of(dir / "stderr.txt");
    EXPECT_NE(messages.find("Could not write to the input-check file " + out("_Verif.txt").string() +
                            " (is the disk full?). The run was stopped."),
              std::string::npos)
        << messages;
}

// A kill just before any write to a file leaves it with whole lines: every row and line goes out
// in one write, also a frequency row of about 20 KB, and the input-check file's thousands of
// short lines in pieces that end at a line end. The large set: 30 populations, 200 loci of 10
// alleles.
TEST_F(RunProcess, AKillBeforeAnyWriteLeavesWholeLines)
{
    const std::string strace = "/usr/bin/strace";
    if (!fs::exists(strace)) GTEST_SKIP() << "no " << strace;
    const std::string run = std::string(TOBIR_BIN_DIR) + "/tobir_run";
    const std::vector<std::string> settings = {"--make-large=" + dir.string(), "--outdir=" + dir.string() + "/",
                                               "--nb_pilot=0", "--burnin=0", "--interval=1", "--nr_out=60",
                                               "--check_input=0", "--allele_freq=0", "--acct_rate=0"};
    // Kills the run at the n-th write to the file: of each kind of system call that writes.
    const auto run_killed = [&](const std::string& suffix, const std::string& option, int n) {
        std::vector<std::string> args = {"-f", "-qq", "-o", "/dev/null", "-P", out(suffix).string(),
                                         "-e", "trace=write,writev",
                                         "-e", "inject=write,writev:signal=SIGKILL:when=" + std::to_string(n),
                                         run};
        args.insert(args.end(), settings.begin(), settings.end());
        args.push_back(option);
        pid = spawn_program(strace, args, "/dev/null", dir / "stderr.txt");
        return wait();
    };
    // The whole input-check file of the set, to compare its cut copies with.
    std::vector<std::string> whole_run = settings;
    whole_run.push_back("--check_input=1");
    pid = spawn_program(run, whole_run, "/dev/null", dir / "stderr.txt");
    ASSERT_TRUE(WIFEXITED(wait()));
    const std::string whole_check = content_of(out("_Verif.txt"));
    ASSERT_GT(lines_of(whole_check), 6000u);
    {
        const int status = run_killed("_Verif.txt", "--check_input=1", 1);
        if (!WIFSIGNALED(status)) GTEST_SKIP() << "strace cannot trace here: " << content_of(dir / "stderr.txt");
    }

    const struct {
        const char* suffix;
        const char* option;
        std::vector<int> kills;
        size_t fields; // of every row, 0 for lines of text
    } cases[] = {
        {"_Verif.txt", "--check_input=1", {2, 3, 40}, 0},
        {".frq", "--allele_freq=1", {2, 3}, 1 + 200 * (1 + 10)},
        {".fst", "--allele_freq=0", {2, 5}, 0},
        {"_AccRte.txt", "--acct_rate=1", {2, 3}, 0},
    };
    for (const auto& c : cases) {
        for (const int n : c.kills) {
            SCOPED_TRACE(std::string(c.suffix) + ", killed at write " + std::to_string(n));
            fs::remove(out(c.suffix));
            const int status = run_killed(c.suffix, c.option, n);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << content_of(dir / "stderr.txt");
            const std::string text = content_of(out(c.suffix));
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), '\n');
            if (c.suffix == std::string("_Verif.txt")) {
                EXPECT_EQ(whole_check.substr(0, text.size()), text);
                continue;
            }
            // one row or line per write
            EXPECT_EQ(lines_of(text), size_t(n - 1));
            if (c.fields == 0) continue;
            std::istringstream rows(text);
            for (std::string row; std::getline(rows, row);) {
                std::istringstream words(row);
                EXPECT_EQ(size_t(std::distance(std::istream_iterator<std::string>(words), {})), c.fields);
            }
        }
    }
}

} // namespace
