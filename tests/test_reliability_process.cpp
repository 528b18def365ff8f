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
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
    void start(const std::vector<std::string>& options, rlim_t file_limit = 0)
    {
        std::vector<std::string> args = {"--genotypes=" + std::string(TOBIR_EXAMPLES) + "/alleles.txt",
                                         "--factors=" + std::string(TOBIR_EXAMPLES) + "/factors.txt",
                                         "--outdir=" + dir.string() + "/", "--acct_rate=1", "--allele_freq=1",
                                         "--check_input=0", "--nb_pilot=0", "--burnin=0", "--interval=1"};
        args.insert(args.end(), options.begin(), options.end());
        pid = spawn_program(std::string(TOBIR_BIN_DIR) + "/tobir_run", args, "/dev/null", dir / "stderr.txt",
                            file_limit);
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
// run ends with its message and whole rows, instead of being killed inside a row.
TEST_F(RunProcess, AFileSizeLimitIsAWriteFailure)
{
    start({"--nr_out=2000"}, 6000);
    const int status = wait();
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0); // rows were written before the limit
    const std::string messages = content_of(dir / "stderr.txt");
    EXPECT_NE(messages.find("Could not write to the trace file " + out(".frq").string() + " (is the disk full?)"),
              std::string::npos)
        << messages;
    for (const char* suffix : {"_AccRte.txt", ".fst", ".frq"}) {
        SCOPED_TRACE(suffix);
        const std::string text = content_of(out(suffix));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        EXPECT_LE(text.size(), 6000u);
    }
    EXPECT_LT(lines_of(content_of(out(".frq"))), 2000u);
}

} // namespace
