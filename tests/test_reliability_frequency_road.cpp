// A road from a GENEPOP file to the viewer's locus list: a locus that no individual carries
// converts to an allele-count line of no allele code, the run holds it fixed and writes its
// count 0 into the frequency trace file, and the viewer lists it with an empty allele list and
// every locus after it at its own columns.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter/genepop.h"
#include "estimator/gui_fst.h"
#include "rng_words.h"
#include "test_gui_view_support.h"
#include "window_test_support.h"

namespace fs = std::filesystem;
using platform::testing::choose;
using platform::testing::click;
using platform::testing::paste;
using window_test::content_of;

namespace {

constexpr int nb_loci = 9;
constexpr int empty_locus = 4; // 1-based: missing in every individual

// Three populations (as the window's factor file has) of four individuals over nine loci with
// two-digit codes; locus l carries codes 1 to 2 + l % 3, locus 4 none.
std::string genepop_text()
{
    std::string text = "Survey with a locus that failed everywhere\n";
    for (int l = 1; l <= nb_loci; ++l)
        text += "loc" + std::to_string(l) + (l < nb_loci ? ", " : "\n");
    for (int p = 0; p < 3; ++p) {
        text += "Pop\n";
        for (int i = 0; i < 4; ++i) {
            text += "p" + std::to_string(p + 1) + "i" + std::to_string(i + 1) + ",";
            for (int l = 1; l <= nb_loci; ++l) {
                const int codes = 2 + l % 3;
                const int a = 1 + (p + i + l) % codes;
                const int b = 1 + (2 * p + i * l) % codes;
                char genotype[8];
                std::snprintf(genotype, sizeof genotype, "%02d%02d", l == empty_locus ? 0 : a,
                              l == empty_locus ? 0 : b);
                text += std::string(" ") + genotype;
            }
            text += "\n";
        }
    }
    return text;
}

// The number of allele codes of each locus, from the first population's block.
std::vector<int> allele_codes(const std::string& allele_file)
{
    std::vector<int> codes;
    std::istringstream in(allele_file);
    bool in_block = false;
    for (std::string line; std::getline(in, line) && static_cast<int>(codes.size()) < nb_loci;) {
        if (line.rfind("[pop]=", 0) == 0) {
            in_block = true;
            continue;
        }
        std::istringstream words(line);
        int locus = 0, genes = 0, k = 0;
        if (in_block && words >> locus >> genes >> k)
            codes.push_back(k);
    }
    return codes;
}

// Column c (0-based) of every row of a trace file, as the viewer holds it (32-bit floats).
std::vector<double> column_of(const std::string& trace, int c)
{
    std::vector<double> values;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        float v = 0;
        for (int i = 0; i <= c && words >> v; ++i) {
        }
        values.push_back(static_cast<double>(v));
    }
    return values;
}

class FrequencyRoad : public window_test::WindowTest<platform::NullPump> {
protected:
    void SetUp() override { open_window("tobir_frq_road_"); }
};

} // namespace

TEST_F(FrequencyRoad, ALocusThatNoIndividualCarriesIsListedWithTheLociAfterIt)
{
    // Convert, as tobir_convert does.
    const fs::path genepop = dir / "survey.gen";
    std::ofstream(genepop) << genepop_text();
    std::ostringstream said, notes;
    const std::string path = genepop.string();
    const char* const argv[] = {"tobir_convert", path.c_str()};
    ASSERT_EQ(convert_genepop(2, argv, said, notes), 0) << said.str() << notes.str();
    const std::string alleles = path + "_allele.txt";
    const std::vector<int> K = allele_codes(content_of(alleles));
    ASSERT_EQ(K.size(), static_cast<size_t>(nb_loci)) << content_of(alleles);
    EXPECT_EQ(K[empty_locus - 1], 0);
    for (int l = 0; l < nb_loci; ++l)
        if (l != empty_locus - 1) {
            EXPECT_EQ(K[static_cast<size_t>(l)], 2 + (l + 1) % 3) << "locus " << l + 1;
        }

    // A small seeded run that writes the frequency trace file.
    set_small_run();
    paste(form->genotypes, alleles);
    form->allele_freq.set_checked(true);
    rng_words::seed(20261216);
    ASSERT_TRUE(click(form->start));
    ASSERT_EQ(form->last_run_result(), 0) << boxes.last_text();
    ASSERT_TRUE(boxes.texts().empty()) << boxes.last_text();
    const std::string trace = content_of(out(".frq"));
    std::istringstream first_row(trace.substr(0, trace.find('\n')));
    int fields = 0;
    for (std::string word; first_row >> word;)
        ++fields;
    int expected_fields = 1;
    for (const int k : K)
        expected_fields += k + 1;
    ASSERT_EQ(fields, expected_fields) << trace.substr(0, trace.find('\n'));

    // The viewer on the frequency trace file: every locus listed, each allele at its column.
    viewwin_test::Viewer v;
    TForm3& f = v.start({out(".frq").string()});
    std::vector<std::string> loci;
    for (int l = 1; l <= nb_loci; ++l)
        loci.push_back(std::to_string(l));
    ASSERT_EQ(f.Locus.items(), loci);
    EXPECT_TRUE(f.normal.checked());

    int count_column = 1; // 0-based column of the locus's allele count
    for (int l = 0; l < nb_loci; ++l) {
        SCOPED_TRACE("locus " + std::to_string(l + 1));
        ASSERT_TRUE(choose(f.Locus, l));
        const int k = K[static_cast<size_t>(l)];
        std::vector<std::string> items;
        for (int a = 1; a <= k; ++a)
            items.push_back(std::to_string(a));
        ASSERT_EQ(f.Allele.items(), items);
        if (k == 0) {
            // No allele to show: no value and no point of another column.
            EXPECT_EQ(f.Allele.item_index(), -1);
            EXPECT_EQ(f.Serie.count(), 0);
            EXPECT_EQ(f.histogram.count(), 0);
            EXPECT_EQ(f.m.text(), "");
        }
        for (int a = 0; a < k; ++a) {
            SCOPED_TRACE("allele " + std::to_string(a + 1));
            ASSERT_TRUE(choose(f.Allele, a));
            const std::vector<double> expected = column_of(trace, count_column + 1 + a);
            ASSERT_EQ(expected.size(), static_cast<size_t>(view_state.nb_rows));
            EXPECT_EQ(f.Serie.ys(), expected);
            EXPECT_NE(f.m.text(), "");
        }
        count_column += k + 1;
    }
    EXPECT_EQ(count_column, expected_fields);
    EXPECT_TRUE(v.errors().empty()) << v.boxes.last_text();
}
