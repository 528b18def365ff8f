// Whole seeded runs through the real window: a run pinned to its recorded files, and runs on
// allele-count files with alleles that no population carries and loci with fewer than two
// carried alleles, against the same runs without them.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "estimator/gui_fst.h"
#include "platform/app.h"
#include "platform/pump.h"
#include "platform/testing.h"
#include "rng_words.h"
#include "window_test_support.h"

namespace fs = std::filesystem;
using platform::testing::click;
using platform::testing::paste;
using window_test::content_of;

namespace {

const std::string window_data = std::string(TOBIR_TEST_DATA) + "/window/";
const std::string pinned_data = std::string(TOBIR_TEST_DATA) + "/estimator/pinned_run/";

// The files a run writes with every box of the Options page checked.
const char* const run_files[] = {".fst", ".frq", "_AccRte.txt", "_prop.txt", "_Verif.txt"};

std::vector<std::vector<std::string>> words_of(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        lines.emplace_back();
        for (std::string w; words >> w;) lines.back().push_back(w);
    }
    return lines;
}

bool is_real(const std::string& word, double& value)
{
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return !word.empty() && end == word.c_str() + word.size();
}

// Same words line by line; numbers may differ in their last digits only, since the platform's
// mathematical library may round a last bit differently on another processor.
void expect_same_numbers(const std::string& actual, const std::string& expected, const std::string& name)
{
    SCOPED_TRACE(name);
    const auto a = words_of(actual);
    const auto e = words_of(expected);
    ASSERT_EQ(a.size(), e.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].size(), e[i].size()) << "line " << i + 1;
        for (size_t k = 0; k < a[i].size(); ++k) {
            double x = 0, y = 0;
            if (is_real(a[i][k], x) && is_real(e[i][k], y) && a[i][k] != e[i][k]) {
                ASSERT_NEAR(x, y, 1e-6 * std::max(std::fabs(y), 1e-6)) << "line " << i + 1 << " word " << k + 1;
            } else {
                ASSERT_EQ(a[i][k], e[i][k]) << "line " << i + 1 << " word " << k + 1;
            }
        }
    }
}

// The text with every number replaced by "#": the blanks, line ends and words, byte for byte.
std::string layout_of(const std::string& text)
{
    std::string out, word;
    double value = 0;
    const auto end_word = [&] {
        out += is_real(word, value) ? std::string("#") : word;
        word.clear();
    };
    for (const char c : text) {
        if (c == ' ' || c == '\n') {
            end_word();
            out += c;
        } else {
            word += c;
        }
    }
    end_word();
    return out;
}

class SeededRunTest : public window_test::WindowTest<platform::NullPump> {
protected:
    void SetUp() override
    {
        open_window("tobir_seeded_");
        set_small_run();
        TForm1& f = *form;
        f.check_input.set_checked(true);
        f.pilots.set_checked(true);
        f.acct_rate.set_checked(true);
        f.allele_freq.set_checked(true);
    }

    // One run from the fixed seed on this allele-count file, with the output prefix given.
    void run(const std::string& alleles, const std::string& prefix)
    {
        paste(form->genotypes, alleles);
        paste(form->out_file, prefix);
        rng_words::seed(20261216);
        ASSERT_TRUE(click(form->start));
        ASSERT_EQ(form->last_run_result(), 0) << boxes.last_text();
        ASSERT_TRUE(boxes.texts().empty()) << boxes.last_text();
    }

    std::string file(const std::string& prefix, const std::string& suffix) const
    {
        return content_of(dir / (prefix + suffix));
    }

    std::string write_alleles(const std::string& name, const std::string& text) const
    {
        const fs::path path = dir / name;
        std::ofstream(path) << text;
        return path.string();
    }
};

} // namespace

// A run from a fixed seed writes the recorded files: any change to the chain, its tuning or its
// files shows here. After an intended change, set TOBIR_PIN_RECORD to a folder to write the
// files anew, and look at the difference before copying them to tests/data/estimator/pinned_run.
TEST_F(SeededRunTest, RunFromAFixedSeedWritesTheRecordedFiles)
{
    run(window_data + "alleles.txt", "output");
    for (const char* suffix : run_files) {
        const std::string actual = file("output", suffix);
        if (const char* record = std::getenv("TOBIR_PIN_RECORD")) {
            std::ofstream(fs::path(record) / (std::string("output") + suffix), std::ios::binary) << actual;
            continue;
        }
        const std::string recorded = content_of(pinned_data + "output" + suffix);
        expect_same_numbers(actual, recorded, suffix);
        EXPECT_EQ(layout_of(actual), layout_of(recorded)) << suffix;
    }
    // Nothing in it comes from the chain.
    EXPECT_EQ(file("output", "_Verif.txt"), content_of(pinned_data + "output_Verif.txt"));
}

// The window's fixture with alleles that no population carries (locus 1: codes 1, 3 and 5; locus
// 3: code 4) and loci held fixed around its own: one declared with a single allele (2), one where
// only code 2 is carried (5), and one without genes (7).
const char* const held_alleles = R"([loci]=7

[populations]=3

[pop]=1
  1  20    5    0  12   0   8   0 
  2  10    1   10 
  3  20    4    5  10   5   0 
  4  18    4    2   6   4   6 
  5  6    3    0   6   0 
  6  20    2   17   3 
  7  0    0 

[pop]=2
  1  16    5    0   3   0  13   0 
  2  12    1   12 
  3  18    4    9   4   5   0 
  4  20    4    8   2   6   4 
  5  4    3    0   4   0 
  6  14    2    7   7 
  7  0    0 

[pop]=3
  1  22    5    0  11   0  11   0 
  2  8    1    8 
  3  20    4    2  12   6   0 
  4  16    4    4   4   4   4 
  5  9    3    0   9   0 
  6  18    2    2  16 
  7  0    0 

)";

// A frequency row of the fixture as the held file's run writes it: the held columns at 0, the
// carried allele of a fixed locus at 1.
std::string with_held_columns(const std::string& row)
{
    std::istringstream in(row);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    // w: iteration, then 2 p p, 3 p p p, 4 p p p p, 2 p p
    const std::vector<std::string> held = {w[0],
                                           "5", "0", w[2], "0", w[3], "0",
                                           "1", "1",
                                           "4", w[5], w[6], w[7], "0",
                                           "4", w[9], w[10], w[11], w[12],
                                           "3", "0", "1", "0",
                                           "2", w[14], w[15],
                                           "0"};
    std::string out;
    for (const std::string& word : held) out += (out.empty() ? "" : " ") + word;
    return out;
}

TEST_F(SeededRunTest, HeldAllelesAndFixedLociChangeNoDrawAndNoNumber)
{
    run(window_data + "alleles.txt", "plain");
    run(write_alleles("held.txt", held_alleles), "held");

    for (const char* suffix : {".fst", "_AccRte.txt", "_prop.txt"}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(file("held", suffix), file("plain", suffix));
    }
    std::istringstream plain(file("plain", ".frq")), held(file("held", ".frq"));
    int rows = 0;
    for (std::string p, h; std::getline(plain, p);) {
        ASSERT_TRUE(std::getline(held, h));
        ASSERT_EQ(h, with_held_columns(p));
        ++rows;
    }
    EXPECT_EQ(rows, 99);

    const std::string verif = file("held", "_Verif.txt");
    EXPECT_NE(verif.find("Pop. 3 locus 7 : \n\n"
                         "Alleles that no population carries (held at frequency 0):\n"
                         "Locus 1: 1 3 5\n"
                         "Locus 3: 4\n"
                         "Locus 5: 1 3\n"
                         "\n"
                         "Loci with fewer than two carried alleles (held fixed, they add nothing to the likelihood): "
                         "2 5 7\n\n"),
              std::string::npos)
        << verif;
}

// A theta proposal of spread 300 overflows or rounds to 0 within a few iterations: the run ends
// with a message that names the setting, keeps its whole finite rows and starts no viewer. The
// report of the trace file that the run replaced goes with it.
TEST_F(SeededRunTest, OverflowingProposalEndsTheRunWithFiniteRowsAndNoViewer)
{
    TForm1& f = *form;
    paste(f.genotypes, window_data + "alleles.txt");
    paste(f.nb_pilot, "0");
    paste(f.burnin, "0");
    paste(f.interval, "1");
    paste(f.nr_out, "1000");
    paste(f.var_prop_theta, "300");
    f.check_input.set_checked(false);
    std::ofstream(dir / "output.fst") << "1  0.5 -10 0.1 0.2 0.3 1 0\n";
    std::ofstream(dir / "output_res.txt") << "the report of the old rows\n";
    boxes.answers.push_back(platform::Answer::Yes);
    rng_words::seed(20261216);
    ASSERT_TRUE(click(f.start));

    ASSERT_EQ(boxes.texts(platform::testing::BoxKind::Error).size(), 1u) << boxes.last_text();
    const std::string message = boxes.texts(platform::testing::BoxKind::Error)[0];
    EXPECT_NE(message.find("The theta update met a value that rounds to 0 (theta of population 1 = 0)"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("Lower the setting \"Theta (lognormal variance)\""), std::string::npos) << message;
    EXPECT_TRUE(boxes.launches.empty());
    EXPECT_TRUE(f.start.enabled());
    EXPECT_FALSE(f.Stop.enabled());
    EXPECT_FALSE(f.running());
    EXPECT_FALSE(fs::exists(dir / "output_res.txt"));

    // 55 rows from this seed before the overflow
    const auto rows = words_of(file("output", ".fst"));
    ASSERT_GT(rows.size(), 0u);
    EXPECT_LT(rows.size(), 999u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u + 3u + 5u);
        for (const std::string& w : row) {
            double v = 0;
            ASSERT_TRUE(is_real(w, v) && std::isfinite(v)) << w;
        }
    }
}

// Per population of an Fst trace: the mean of its Fst column and that mean's standard error by
// batch means (the rows are correlated).
struct FstMeans {
    std::vector<double> mean, error;
    double highest_log_lik = -INFINITY;
};

FstMeans fst_means(const std::string& trace, size_t nb_pop)
{
    const auto rows = words_of(trace);
    FstMeans out;
    const size_t batches = 20, size = rows.size() / batches;
    for (size_t j = 0; j < nb_pop; ++j) {
        std::vector<double> batch(batches, 0.0);
        for (size_t b = 0; b < batches; ++b) {
            for (size_t i = b * size; i < (b + 1) * size; ++i) batch[b] += std::stod(rows[i][3 + j]) / size;
        }
        double mean = 0, spread = 0;
        for (double v : batch) mean += v / batches;
        for (double v : batch) spread += (v - mean) * (v - mean);
        out.mean.push_back(mean);
        out.error.push_back(std::sqrt(spread / (batches - 1) / batches));
    }
    for (const auto& row : rows) out.highest_log_lik = std::max(out.highest_log_lik, std::stod(row[2]));
    return out;
}

// A wide theta proposal visits thetas far beyond the data's, where the likelihood must still hold
// them back: the examples' Fst means at spreads of 20 and 30 agree with the default spread's
// within Monte Carlo error, and no log-likelihood is above 0. (A likelihood that lost its digits
// there left every Fst near 1e-21 with log-likelihoods near +2e5.)
TEST_F(SeededRunTest, WideThetaProposalsGiveTheFstOfTheDefaultProposal)
{
    TForm1& f = *form;
    paste(f.genotypes, std::string(TOBIR_EXAMPLES) + "/alleles.txt");
    paste(f.factors, std::string(TOBIR_EXAMPLES) + "/factors.txt");
    paste(f.nr_out, "2000");
    paste(f.interval, "5");
    paste(f.burnin, "5000");
    paste(f.nb_pilot, "5");
    paste(f.pilot_length, "1000");
    f.check_input.set_checked(false);
    f.pilots.set_checked(false);
    f.acct_rate.set_checked(false);
    f.allele_freq.set_checked(false);
    const auto run_at = [&](int factors, const char* spread) {
        const std::string prefix = "f" + std::to_string(factors) + "_" + spread;
        f.nb_factors.set_position(factors);
        paste(f.var_prop_theta, spread);
        paste(f.out_file, prefix);
        rng_words::seed(20261216);
        EXPECT_TRUE(click(f.start));
        EXPECT_EQ(f.last_run_result(), 0) << boxes.last_text();
        return fst_means(file(prefix, ".fst"), 6);
    };

    for (int factors : {0, 2}) {
        const FstMeans plain = run_at(factors, "0.6");
        for (const char* spread : {"20", "30"}) {
            SCOPED_TRACE(std::to_string(factors) + " factors, theta spread " + spread);
            const FstMeans wide = run_at(factors, spread);
            EXPECT_LT(wide.highest_log_lik, 0.0);
            for (size_t j = 0; j < 6; ++j) {
                const double error = std::hypot(plain.error[j], wide.error[j]);
                EXPECT_NEAR(wide.mean[j], plain.mean[j], 4.0 * error) << "population " << j + 1;
                EXPECT_GT(wide.mean[j], 0.02) << "population " << j + 1;
            }
        }
        EXPECT_LT(plain.highest_log_lik, 0.0);
    }
    EXPECT_TRUE(boxes.texts().empty()) << boxes.last_text();
}
