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

class SeededRunTest : public window_test::WindowTest<platform::NullPump> {
protected:
    void SetUp() override
    {
        open_window("tobir_seeded_");
        TForm1& f = *form;
        paste(f.factors, window_data + "factors.txt");
        paste(f.outdir, dir.string());
        paste(f.nr_out, "100");
        paste(f.interval, "2");
        paste(f.burnin, "50");
        paste(f.nb_pilot, "2");
        paste(f.pilot_length, "50");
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
        expect_same_numbers(actual, content_of(pinned_data + "output" + suffix), suffix);
    }
}
