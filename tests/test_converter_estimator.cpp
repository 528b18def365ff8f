/*
 * Reads the realistic GENEPOP fixture as text, converts it in memory to the allele-count file
 * format, and feeds that text to the estimator's input reader together with an empty factor
 * stream. While the reader runs, the platform services are swapped for stubs that record messages
 * and open no editor. They are put back before any assertion. The shared model_state is released
 * before and after, so no other test sees leftover run arrays. Every population and locus read is
 * then compared with the converter's own count tables.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "converter/genepop.h"
#include "estimator/input_files.h"
#include "estimator/model_state.h"
#include "platform/services.h"

namespace {

// The realistic GENEPOP fixture, converted in memory, is accepted by the estimation program's
// reader, and the counts it reads are the converter's.
TEST(ConverterOutput, IsReadByTheEstimator) {
    std::ifstream in(std::string(TOBIR_TEST_DATA) + "/converter/realistic.gen", std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream text;
    text << in.rdbuf();
    const GenepopReading reading = read_genepop(text.str());
    ASSERT_TRUE(reading.ok()) << reading.message;
    std::ostringstream converted;
    ASSERT_TRUE(write_allele_file(reading.counts, converted));

    // A copy of the whole service table is kept so that the stubs installed next can be undone in
    // one assignment.
    const platform::Services saved = platform::services();
    std::vector<std::string> messages;
    platform::services().show_message = [&](const std::string& m) { messages.push_back(m); };
    platform::services().open_in_text_editor = [](const std::string&, const std::function<void()>&) {};

    ModelState& m = model_state;
    release_run_arrays();
    // These settings are placed in model_state before read_input. nb_fact 0 matches the empty
    // factor stream passed below.
    m.nb_fact = 0;
    m.inter_enabled = 0;
    m.nr_out = 10;
    m.interval = 1;
    m.burnin = 10;
    m.nb_iter = 20;
    m.nb_pop = 0;
    m.nb_loci = 0;
    m.nb_pilot = 1;
    m.pilot_length = 10;
    m.rj_enabled = 1;
    std::istringstream alleles(converted.str()), factors("");
    const int result = read_input(alleles, factors, "", false);
    // The services are restored before the first ASSERT, because a failing ASSERT returns from the
    // test and would otherwise leave the stubs installed.
    platform::services() = saved;

    // On failure, the first captured message is shown as the reason.
    ASSERT_EQ(result, 0) << (messages.empty() ? std::string() : messages.front());
    EXPECT_TRUE(messages.empty());
    const GenepopCounts& c = reading.counts;
    ASSERT_EQ(m.nb_pop, c.nb_populations());
    ASSERT_EQ(m.nb_loci, c.nb_loci);
    for (int p = 0; p < m.nb_pop; ++p) {
        for (int l = 0; l < m.nb_loci; ++l) {
            SCOPED_TRACE("population " + std::to_string(p + 1) + ", locus " + std::to_string(l + 1));
            const locus_data& d = m.pop_data[p].locus[l];
            ASSERT_EQ(d.nb_alleles, c.max_allele[l]);
            const auto& table = c.allele_counts[p][l];
            int genes = 0;
            for (int k = 0; k < d.nb_alleles; ++k) {
                // The converter's table for a locus can be shorter than nb_alleles, and the
                // missing entries count as zero. For example, a table of size 3 with nb_alleles 5
                // expects 0 at k = 3 and k = 4.
                const int expected = k < static_cast<int>(table.size()) ? table[k] : 0;
                EXPECT_EQ(d.data_allele_count[k], expected);
                genes += expected;
            }
            // nb_genes must equal the sum of the expected counts over all alleles of the locus.
            EXPECT_EQ(d.nb_genes, genes);
        }
    }
    release_run_arrays();
}

}  // namespace
