// The run harness bench/tobir_run: its exit code, the iterations its last line counts and its seed.
#include <gtest/gtest.h>

#include <stdlib.h>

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
        std::vector<std::string> args = {"--outdir=" + dir.string() + "/", "--nb_pilot=1", "--pilot_length=100",
                                         "--nr_out=10", "--interval=1", "--burnin=10"};
        args.insert(args.end(), options.begin(), options.end());
        return run_program(std::string(TOBIR_BIN_DIR) + "/tobir_run", args, dir);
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

} // namespace
