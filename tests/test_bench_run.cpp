// The run harness bench/tobir_run: its exit code, the iterations its last line counts, its seed,
// the option values it refuses and the failures it tells apart from a run's end.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_run.h"

namespace fs = std::filesystem;

namespace {

std::string last_line(const std::string& text)
{
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const std::size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

class RunHarness : public ::testing::Test {
protected:

    RunResult run(const std::vector<std::string>& options)
    {
        return run_program(std::string(TOBIR_BIN_DIR) + "/tobir_run", with_settings(options), dir);
    }
    // The same under a file-size limit of `file_limit` bytes.
    RunResult run_limited(const std::vector<std::string>& options, rlim_t file_limit)
    {
        const pid_t pid = spawn_program(std::string(TOBIR_BIN_DIR) + "/tobir_run", with_settings(options),
                                        dir / "stdout.txt", dir / "stderr.txt", file_limit);
        EXPECT_GT(pid, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        RunResult r;
        EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = content_of(dir / "stdout.txt");
        r.err = content_of(dir / "stderr.txt");
        return r;
    }
    std::vector<std::string> with_settings(const std::vector<std::string>& options) const
    {
        std::vector<std::string> args = {"--outdir=" + dir.string() + "/", "--nb_pilot=1", "--pilot_length=100",
                                         "--nr_out=10", "--interval=1", "--burnin=10"};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }
    static std::string content_of(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ScratchFolder scratch{"tobir_run_test_"};
    const fs::path dir = scratch.path;
};

TEST_F(RunHarness, ARunRefusedBeforeItStartedCountsNoIteration)
{
    const std::string alleles = std::string(TOBIR_EXAMPLES) + "/alleles.txt";
    const std::string factors = std::string(TOBIR_EXAMPLES) + "/factors.txt";
    std::ofstream(dir / "short_factors.txt") << "[G1]= 1 2\n";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int exit_code;
        std::string last;  // the start of the last line
    };
    const std::vector<Case> cases = {
        {"a sound run", {"--genotypes=" + alleles, "--factors=" + factors}, 0, "run: 120 iterations in "},
        {"a factor file with too few values", {"--genotypes=" + alleles, "--factors=" + (dir / "short_factors.txt").string(),
          "--nb_factors2=1"}, 1, "run: 0 iterations in "},
        {"an allele-count file that cannot be opened", {"--genotypes=" + (dir / "absent.txt").string()}, 1,
         "run: 0 iterations in "},
        {"a refused setting", {"--genotypes=" + alleles, "--factors=" + factors, "--interval=0"}, 1,
         "run: 0 iterations in "},
        // It ran, but never reached its sampling phase.
        {"no sample", {"--genotypes=" + alleles, "--factors=" + factors, "--nr_out=0"}, 1, "run: 110 iterations in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.options);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        const std::string last = last_line(r.out);
        EXPECT_EQ(last.rfind(c.last, 0), 0u) << last;
    }
}

// The same seed gives the same chain, byte for byte, and another seed another chain; a seed that
// is not a whole number from 0 to 4294967295 is a bad option.
TEST_F(RunHarness, ASeedRepeatsTheRun)
{
    const std::vector<std::string> files = {"--genotypes=" + std::string(TOBIR_EXAMPLES) + "/alleles.txt",
                                            "--factors=" + std::string(TOBIR_EXAMPLES) + "/factors.txt"};
    const auto fst_of = [&](const std::string& seed) {
        std::vector<std::string> options = files;
        options.push_back("--seed=" + seed);
        const RunResult r = run(options);
        EXPECT_EQ(r.exit_code, 0) << seed << ": " << r.err;
        std::ifstream in(dir / "output.fst", std::ios::binary);
        EXPECT_TRUE(in) << seed;
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string first = fst_of("20261216");
    EXPECT_NE(first.find('\n'), std::string::npos);
    EXPECT_EQ(fst_of("20261216"), first);
    EXPECT_NE(fst_of("20261217"), first);
    EXPECT_EQ(fst_of("4294967295"), fst_of("4294967295"));
    EXPECT_NE(fst_of("0"), fst_of("00001"));

    for (const char* bad : {"", "-1", "+5", "4294967296", "99999999999", "12x", "1e3", " 7", "0x10"}) {
        SCOPED_TRACE(bad);
        std::vector<std::string> options = files;
        options.push_back(std::string("--seed=") + bad);
        const RunResult r = run(options);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("--seed takes a whole number from 0 to 4294967295"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

const std::vector<std::string> example_files = {"--genotypes=" + std::string(TOBIR_EXAMPLES) + "/alleles.txt",
                                                "--factors=" + std::string(TOBIR_EXAMPLES) + "/factors.txt"};

// A value that the window would refuse, or change, is a bad option: nothing is run, and the
// message names the option.
TEST_F(RunHarness, AValueThatTheWindowWouldNotTakeAsItStandsIsABadOption)
{
    const std::vector<std::vector<std::string>> cases = {
        // the factor count: a number that its up-down holds and shows as written
        {"--nb_factors2=abc"}, {"--nb_factors2="}, {"--nb_factors2=1001"}, {"--nb_factors2=-1"},
        {"--nb_factors2=02"}, {"--nb_factors2=+2"}, {"--nb_factors2=65538"}, {"--nb_factors2= 2"},
        // counts: digits only
        {"--nr_out=12a"}, {"--interval=-5"}, {"--burnin=1e3"}, {"--nb_pilot= 7"}, {"--pilot_length=1.5"},
        {"--nr_out=1\b"}, {"--nr_out=\xc2\xb2"},
        // proposal variances: digits and one decimal point
        {"--var_prop_alpha=0,5"}, {"--var_prop_theta=1.2.3"}, {"--var_prop_sigma=-1"}, {"--var_prop_p=1e-3"},
        {"--var_alpha=abc"},
        // the jump mean: a minus too
        {"--mean_alpha=0,1"}, {"--mean_alpha=1..2"}, {"--mean_alpha=+1"},
        // a later option unchecks the box that an earlier one checked
        {"--pilots=1", "--nb_pilot=0"},
        {"--inter=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.front());
        std::vector<std::string> options = example_files;
        options.push_back("--make-large=" + (dir / "large").string());
        options.insert(options.end(), c.begin(), c.end());
        const RunResult r = run(options);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("tobir_run: " + c.front()), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir / "output.fst"));
        EXPECT_FALSE(fs::exists(dir / "large"));
    }
}

// A value that the window takes as it stands is run, also one that the run then refuses.
TEST_F(RunHarness, AValueThatTheWindowTakesAsItStandsIsRun)
{
    const struct {
        std::vector<std::string> options;
        int exit_code;
    } cases[] = {
        {{"--var_prop_alpha=.5", "--mean_alpha=-0.5", "--var_alpha=0.25"}, 0},
        {{"--nb_factors2=1", "--inter=1"}, 0},
        {{"--nb_factors2=0", "--RJcheck=1", "--pilots=1"}, 0},
        {{"--nb_pilot=0", "--pilots=1"}, 0},
        // the run's own refusals
        {{"--nr_out="}, 1},
        {{"--mean_alpha=1-2"}, 1},
        {{"--var_prop_p=."}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.front());
        std::vector<std::string> options = example_files;
        options.insert(options.end(), c.options.begin(), c.options.end());
        const RunResult r = run(options);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.err.find("tobir_run: "), std::string::npos) << r.err;
        EXPECT_EQ(last_line(r.out).rfind("run: ", 0), 0u) << r.out;
    }
}

// Under a file-size limit the large set is a write failure with its message, not a kill, and no
// cut file is left.
TEST_F(RunHarness, ALargeSetBeyondAFileSizeLimitIsAFailedWrite)
{
    const fs::path large = dir / "large";
    const RunResult r = run_limited({"--make-large=" + large.string(), "--nb_pilot=0", "--burnin=0"}, 20000);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("tobir_run: could not write the large data set in " + large.string() + " (" +
                         (large / "large_alleles.txt").string() + ")"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(large / "large_alleles.txt"));
    EXPECT_FALSE(fs::exists(dir / "output.fst"));
}

// A run stopped by a failure exits with 3, whether it kept rows or not: a file that cannot be
// written (a link to a full device, or a file-size limit), or an error box.
TEST_F(RunHarness, ARunStoppedByAFailureExitsWith3)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const struct {
        const char* name;
        const char* full;  // the run's file made a link to /dev/full, or ""
        std::vector<std::string> options;
        rlim_t file_limit;
        std::string message;
    } cases[] = {
        {"the input-check file", "_Verif.txt", {"--check_input=1"}, 0, "Could not write to the input-check file "},
        {"the proposal file", "_prop.txt", {"--pilots=1"}, 0, "Could not write to the proposal file "},
        {"the acceptance-rate file", "_AccRte.txt", {"--acct_rate=1", "--nr_out=100"}, 0,
         "Could not write to the acceptance-rate file "},
        {"the first frequency row", ".frq", {"--allele_freq=1"}, 0,
         "The run was stopped; no row was kept."},
        {"a frequency row after rows were kept", "", {"--allele_freq=1", "--check_input=0", "--nr_out=2000"}, 6000,
         " rows written before."},
        // a spread so wide that the first proposal overflows or rounds to 0
        {"an error box", "", {"--nb_pilot=0", "--var_prop_sigma=1000000000000", "--seed=1"}, 0, "error: The sigma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* suffix : {".fst", ".frq", "_Verif.txt", "_prop.txt", "_AccRte.txt"})
            fs::remove(dir / (std::string("output") + suffix));
        if (*c.full) fs::create_symlink("/dev/full", dir / (std::string("output") + c.full));
        std::vector<std::string> options = example_files;
        options.insert(options.end(), c.options.begin(), c.options.end());
        const RunResult r = c.file_limit > 0 ? run_limited(options, c.file_limit) : run(options);
        EXPECT_EQ(r.exit_code, 3) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(last_line(r.out).rfind("run: ", 0), 0u) << r.out;
    }
}

TEST_F(RunHarness, HelpTellsTheOptionsAndTheExitCodes)
{
    const RunResult r = run_program(std::string(TOBIR_BIN_DIR) + "/tobir_run", {"--help"}, dir);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("Usage: tobir_run ", 0), 0u) << r.out;
    for (const char* code : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  "})
        EXPECT_NE(r.out.find(code), std::string::npos) << code;
    EXPECT_EQ(r.err, "");
}

} // namespace
