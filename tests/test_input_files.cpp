/*
 * Tests the reading of allele count and factor files by read_input, which fills the global
 * model_state from two streams. InputFilesTest swaps platform::services for recorders: messages
 * and editor openings are stored, and the end of the program throws ProgramEnded with its code.
 * The global operator new is replaced so that one allocation size can be made to fail. Each read
 * runs after release_run_arrays and set_settings, and fingerprint turns the whole stored state
 * into text so that two reads can be compared. Other tests cover the input-check file, the open
 * checks and the standardisation helpers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "estimator/input_files.h"
#include "estimator/model_state.h"
#include "platform/services.h"

namespace {

// An allocation of exactly this many bytes fails, while it is not 0: how the tests meet a
// failed allocation of one array.
std::atomic<size_t> refused_allocation{0};

} // namespace

// The replacements pair malloc with free, as the library's own do.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    // A request is refused only while refused_allocation is non-zero and equal to its size, so a
    // test can fail one array by its byte count. A zero-byte request is never refused and asks
    // malloc for one byte instead.
    if (size != 0 && size == refused_allocation.load()) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Both delete forms hand the memory back to free, matching the malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// It is thrown by the end_program recorder, so a call that ends the program unwinds to the test
// with its exit code instead of stopping the run.
struct ProgramEnded {
    int code;
};

// Replaces the message box, the text editor and the end of the program with recorders.
class InputFilesTest : public ::testing::Test {
protected:
    // Before each test the services are saved and recorders installed. The run's arrays are then
    // emptied and the settings reset, so no test sees data left by another.
    void SetUp() override
    {
        saved_ = platform::services();
        platform::services().show_message = [this](const std::string& text) { messages.push_back(text); };
        platform::services().open_in_text_editor = [this](const std::string& path, const std::function<void()>&) {
            edited.push_back(path);
        };
        // Because it throws, nothing after the end_program call runs.
        platform::services().end_program = [](int code) { throw ProgramEnded{code}; };
        release_run_arrays();
        set_settings(0);
    }
    void TearDown() override
    {
        // Restoring the saved services gives later tests outside this fixture the real ones.
        platform::services() = saved_;
        release_run_arrays();
    }

    // These are the settings read_input reads besides the files; the input-check test shows them
    // printed as burn in 100, interval 5, sample size 20 and so on. nb_loci and nb_pop start at 0,
    // which the refusal cases check to see that a refused read stored nothing.
    static void set_settings(int nb_fact)
    {
        ModelState& m = model_state;
        m.nb_fact = nb_fact;
        m.inter_enabled = 0;
        m.nr_out = 20;
        m.interval = 5;
        m.burnin = 100;
        m.nb_iter = 200;
        m.nb_pilot = 3;
        m.pilot_length = 50;
        m.rj_enabled = 1;
        m.nb_loci = 0;
        m.nb_pop = 0;
    }

    // It reads the two texts with no check file. messages is cleared first, so each call's
    // messages can be counted alone.
    int read(const std::string& alleles, const std::string& factors, int nb_fact)
    {
        set_settings(nb_fact);
        messages.clear();
        std::istringstream a(alleles), f(factors);
        return read_input(a, f, "", false);
    }

    std::vector<std::string> messages;
    std::vector<std::string> edited;

private:
    platform::Services saved_;
};

std::string slurp(const std::string& path)
{
    // Binary mode keeps CR bytes, so the CR LF files reach read_input as they are on disk.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string data_dir = std::string(TOBIR_TEST_DATA) + "/estimator/";

// L = 2, P = 3, K = 3 and 2, in the converter's layout; population 2 has no genes at locus 2.
const std::string base_alleles = slurp(data_dir + "small_alleles.txt");
const std::string base_factors = slurp(data_dir + "small_factors.txt");

// Only the first match is replaced. An edit that matches nothing throws, so a changed data file
// shows as an error instead of a case that quietly tests the unedited text.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos) throw std::logic_error("fixture edit not found: " + from);
    return text.replace(at, from.size(), to);
}

// A CR goes before each LF and nothing else changes: "a\nb" becomes "a\r\nb", and a text without a
// final LF still has none.
std::string with_crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Everything read_input stores, as text, so that two reads can be compared whole.
std::string fingerprint()
{
    const ModelState& m = model_state;
    std::ostringstream out;
    // 17 significant digits tell any two doubles apart, so two reads match only if their factor
    // values are identical.
    out.precision(17);
    out << "L=" << m.nb_loci << " P=" << m.nb_pop << "\n";
    for (int l = 0; l < static_cast<int>(m.freq_locus.size()); ++l) {
        out << "freq " << l << " K=" << m.freq_locus[l].nb_alleles << " n=" << m.freq_locus[l].allele.size() << "\n";
    }
    for (const auto& pop : m.pop_data) {
        out << "pop factors";
        for (double g : pop.factor) out << " " << g;
        out << "\n";
        for (const auto& ld : pop.locus) {
            out << " K=" << ld.nb_alleles << " n=" << ld.nb_genes << ":";
            for (int x : ld.data_allele_count) out << " " << x;
            out << "\n";
        }
    }
    // Only the sizes of the parameter arrays are recorded, not their values.
    out << "theta " << m.theta.size() << " mu " << m.mu.size() << " acc_theta " << m.acc_theta.size()
        << " alpha " << m.alpha.size() << " included " << m.alpha_included.size() << " acc_alpha "
        << m.acc_alpha.size() << " mean_alpha " << m.mean_alpha.size() << " var_alpha " << m.var_alpha.size()
        << "\n";
    return out.str();
}

// The base files hold 2 loci and 3 populations, and population 2 has 10 genes at locus 1 and none
// at locus 2. With two factors, alpha, alpha_included, mean_alpha and var_alpha get three entries
// and acc_alpha two.
TEST_F(InputFilesTest, ReadsTheConverterLayout)
{
    ASSERT_EQ(read(base_alleles, base_factors, 2), 0);
    EXPECT_TRUE(messages.empty());
    const ModelState& m = model_state;
    EXPECT_EQ(m.nb_loci, 2);
    EXPECT_EQ(m.nb_pop, 3);
    ASSERT_EQ(m.pop_data.size(), 3u);
    EXPECT_EQ(m.pop_data[1].locus[0].nb_genes, 10);
    EXPECT_EQ(m.pop_data[1].locus[0].data_allele_count, (std::vector<int32_t>{1, 1, 8}));
    EXPECT_EQ(m.pop_data[1].locus[1].nb_genes, 0);
    EXPECT_EQ(m.pop_data[2].locus[1].data_allele_count, (std::vector<int32_t>{7, 5}));
    EXPECT_EQ(m.freq_locus[0].nb_alleles, 3);
    EXPECT_EQ(m.freq_locus[1].allele.size(), 2u);
    EXPECT_EQ(m.theta.size(), 3u);
    EXPECT_EQ(m.alpha.size(), 3u);
    EXPECT_EQ(m.alpha_included.size(), 3u);
    EXPECT_EQ(m.acc_alpha.size(), 2u);
    EXPECT_EQ(m.mean_alpha.size(), 3u);
    EXPECT_EQ(m.var_alpha.size(), 3u);
    // The factors come out normalized: 1, 2, 3 give -1.2247, 0 and 1.2247. For G2 the values 10,
    // 20, 40 have mean 70/3 and population variance 1400/9, so population 3 gets (50/3) / 12.47 ≈
    // 1.3363.
    EXPECT_NEAR(m.pop_data[0].factor[0], -1.224744871391589, 1e-15);
    EXPECT_EQ(m.pop_data[1].factor[0], 0.0);
    EXPECT_NEAR(m.pop_data[2].factor[0], 1.224744871391589, 1e-15);
    EXPECT_NEAR(m.pop_data[2].factor[1], 1.3363062095621219, 1e-15);
}

// Each layout is read with LF and with CR LF line ends, and it must store exactly what the
// converter's layout stores.
TEST_F(InputFilesTest, AcceptedLayoutsReadLikeTheConverterLayout)
{
    ASSERT_EQ(read(base_alleles, base_factors, 2), 0);
    const std::string expected = fingerprint();

    struct Case {
        const char* name;
        std::string alleles;
        std::string factors;
    };
    // A block line holds the locus, the gene count, K and K allele counts. "1 8 3 3 5 0" is locus
    // 1 with 8 genes and counts 3, 5, 0, which sum to 8.
    const std::string block1 = "[pop]=1\n  1  8    3    3   5   0 \n  2  6    2    2   4 \n";
    const std::string block2 = "[pop]=2\n  1  10    3    1   1   8 \n  2  0    2    0   0 \n";
    const std::string block3 = "[pop]=3\n  1  4    3    0   0   4 \n  2  12    2    7   5 \n";
    const std::string sizes = "[loci]=2\n[populations]=3\n";
    const Case cases[] = {
        {"as the converter writes it", base_alleles, base_factors},
        {"text lines before the keys and between blocks",
         "Allele counts of the lake survey\n\n" + sizes + "some notes\n" + block1 + "more notes\n\n" + block2 +
             block3,
         base_factors},
        {"words before a key on its line, text after its number",
         "The sample has [loci]=2 loci\nand [populations]=3 populations\n" + block1 + block2 +
             "population three [pop]=3 (the coast)\n  1  4    3    0   0   4 \n  2  12    2    7   5 \n",
         base_factors},
        {"blocks in the order 3, 1, 2", sizes + block3 + block1 + block2, base_factors},
        {"size keys in the other order", "[populations]=3\n[loci]=2\n" + block1 + block2 + block3, base_factors},
        {"tabs, extra blanks and text after the counts; an = on a count line",
         sizes + "[pop]=1\n1\t8\t3\t3\t5\t0\n   2 6 2 2 4 and = more\n" + block2 + block3, base_factors},
        {"no empty lines and no final line end",
         sizes + block1 + block2 + "[pop]=3\n  1  4    3    0   0   4 \n  2  12    2    7   5", base_factors},
        {"a third factor key is ignored", base_alleles, base_factors + "[rain]= not even numbers\n"},
        {"extra values after the P values are ignored", base_alleles,
         "[altitude]= 1 2 3 4 5\n[temperature]= 10 20 40 x\n"},
        {"a line without = joins the next chunk", base_alleles,
         "Factors of the lake survey\n[altitude]= 1 2 3\nnotes\n[temperature]= 10 20 40\n"},
        {"a three-character key at the start is no key, the rest of its line joins the next chunk", base_alleles,
         "[a]= 9 9 9\n[altitude]= 1 2 3\n[temperature]= 10 20 40\n"},
        {"a key needs no [ and the values any number notation", base_alleles,
         "alt]= +1 2.0 3e0\n[temperature]= 1e1 20. 0.4e2"},
    };
    for (const auto& c : cases) {
        for (bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (crlf ? " (CR LF)" : ""));
            const int result = crlf ? read(with_crlf(c.alleles), with_crlf(c.factors), 2) : read(c.alleles, c.factors, 2);
            // On failure the first message is printed, to show why.
            ASSERT_EQ(result, 0) << (messages.empty() ? "" : messages.front());
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(fingerprint(), expected);
        }
    }
}

// Each broken file must return 1 and give exactly one message with the given text, under both line
// ends. It must also leave pop_data empty and nb_loci at 0.
TEST_F(InputFilesTest, RefusesBrokenFiles)
{
    struct Case {
        const char* name;
        std::string alleles;
        std::string factors;
        int nb_fact;
        const char* message;
    };
    const std::string& A = base_alleles;
    const std::string& G = base_factors;
    // A size key counts only when written exactly, in lower case and with = right after the
    // bracket. The size of the file bounds how many loci and populations it can claim.
    const Case cases[] = {
        // size keys
        {"empty file", "", G, 2, "Could not find number of loci ([loci]=) in allele count file"},
        {"no [loci]", replaced(A, "[loci]=2\n", ""), G, 2,
         "Could not find number of loci ([loci]=) before the block of population 1"},
        {"[loci] with a capital", replaced(A, "[loci]", "[Loci]"), G, 2,
         "Could not find number of loci ([loci]=) before the block of population 1"},
        {"[loci] with a blank before =", replaced(A, "[loci]=", "[loci] ="), G, 2,
         "Could not find number of loci ([loci]=) before the block of population 1"},
        {"no [populations]", replaced(A, "[populations]=3\n", ""), G, 2,
         "Could not find number of populations ([populations]=) before the block of population 1"},
        {"sizes but no blocks", "[loci]=2\n[populations]=3\nThe counts of the lake survey are to follow\n", G, 2,
         "Could not find allele counts of population 1 ([pop]=1)"},
        {"sizes in a file too short for them", "[loci]=2\n[populations]=9\n", G, 2,
         "Too many populations for the size of allele count file: 9"},
        {"[populations] but no [loci] and no blocks", "[populations]=3\nThe counts of the lake survey are to follow\n", G, 2,
         "Could not find number of loci ([loci]=) in allele count file"},
        {"[loci] but no [populations] and no blocks", "[loci]=2\nThe counts of the lake survey are to follow\n", G, 2,
         "Could not find number of populations ([populations]=) in allele count file"},
        {"[loci] twice", replaced(A, "[populations]=3", "[populations]=3\n[loci]=2"), G, 2,
         "Number of loci ([loci]=) given twice"},
        {"[loci] again after a block", A + "[loci]=2\n", G, 2, "Number of loci ([loci]=) given twice"},
        {"[populations] again after a block", replaced(A, "[pop]=2", "[populations]=3\n[pop]=2"), G, 2,
         "Number of populations ([populations]=) given twice"},
        {"[loci] without a number", replaced(A, "[loci]=2", "[loci]=two"), G, 2,
         "Could not find number of loci after [loci]="},
        {"[loci] beyond 32 bits", replaced(A, "[loci]=2", "[loci]=99999999999"), G, 2,
         "Could not find number of loci after [loci]="},
        {"[populations] without a number", replaced(A, "[populations]=3", "[populations]=\n3"), G, 2,
         "Could not find number of populations after [populations]="},
        {"no loci", replaced(A, "[loci]=2", "[loci]=0"), G, 2, "Number of loci must be at least 1, not 0"},
        {"negative loci", replaced(A, "[loci]=2", "[loci]=-3"), G, 2, "Number of loci must be at least 1, not -3"},
        {"no populations", replaced(A, "[populations]=3", "[populations]=0"), G, 2,
         "Number of populations must be at least 1, not 0"},
        {"negative populations", replaced(A, "[populations]=3", "[populations]=-2147483648"), G, 2,
         "Number of populations must be at least 1, not -2147483648"},
        {"more loci than the file can hold", replaced(A, "[loci]=2", "[loci]=2147483647"), G, 2,
         "Too many loci for the size of allele count file: 2147483647"},
        {"more populations than the file can hold", replaced(A, "[populations]=3", "[populations]=100000"), G, 2,
         "Too many populations for the size of allele count file: 100000"},
        // blocks
        {"[pop] without a number", replaced(A, "[pop]=2", "[pop]=B"), G, 2,
         "Could not find population number after [pop]="},
        {"block number above P", replaced(A, "[pop]=3", "[pop]=4"), G, 2,
         "Population number 4 outside 1 to 3 in allele count file"},
        {"block number 0", replaced(A, "[pop]=1", "[pop]=0"), G, 2,
         "Population number 0 outside 1 to 3 in allele count file"},
        {"two blocks for one population", replaced(A, "[pop]=3", "[pop]=2"), G, 2,
         "Two blocks of allele counts for population 2"},
        {"a population without a block", replaced(A, "[pop]=2\n  1  10    3    1   1   8 \n  2  0    2    0   0 \n", ""),
         G, 2, "Could not find allele counts of population 2 ([pop]=2)"},
        {"wrong locus number", replaced(A, "  2  6    2    2   4 ", "  3  6    2    2   4 "), G, 2,
         "Could not find allele count for population 1 at locus 2"},
        {"empty line inside a block", replaced(A, "  2  6    2    2   4 ", "\n  2  6    2    2   4 "), G, 2,
         "Could not find allele count for population 1 at locus 2"},
        {"file ends inside a block", replaced(A, "  2  12    2    7   5 \n\n", ""), G, 2,
         "Could not find allele count for population 3 at locus 2"},
        {"line with the locus number only", replaced(A, "  1  10    3    1   1   8 ", "  1"), G, 2,
         "Allele count line too short for population 2 at locus 1"},
        {"line without K", replaced(A, "  1  10    3    1   1   8 ", "  1  10"), G, 2,
         "Allele count line too short for population 2 at locus 1"},
        {"line with a count missing", replaced(A, "  1  10    3    1   1   8 ", "  1  10    3    2   8 "), G, 2,
         "Allele count line too short for population 2 at locus 1"},
        {"count that is no number", replaced(A, "  1  10    3    1   1   8 ", "  1  10    3    1   x   8 "), G, 2,
         "Count of allele 2 \"x\" for population 2 at locus 1 is not a whole number"},
        {"count with a decimal point", replaced(A, "  1  10    3    1   1   8 ", "  1  10    3    1.5 0.5 8 "), G, 2,
         "Count of allele 1 \"1.5\" for population 2 at locus 1 is not a whole number"},
        {"last count with a decimal point, the sum still right",
         replaced(A, "  1  10    3    1   1   8 ", "  1  10    3    1   1   8.5 "), G, 2,
         "Count of allele 3 \"8.5\" for population 2 at locus 1 is not a whole number"},
        {"count with a decimal comma", replaced(A, "  1  10    3    1   1   8 ", "  1  10    3    1   1,0 8 "), G, 2,
         "Count of allele 2 \"1,0\" for population 2 at locus 1 is not a whole number"},
        {"count beyond 32 bits", replaced(A, "  1  10    3    1   1   8 ", "  1  10    3    1   1   99999999999 "), G,
         2, "Count of allele 3 \"99999999999\" for population 2 at locus 1 is too large (at most 2147483647)"},
        {"gene count that is no whole number", replaced(A, "  1  10    3    1   1   8 ", "  1  10.0    3    1   1   8 "),
         G, 2, "Gene count \"10.0\" for population 2 at locus 1 is not a whole number"},
        {"K beyond 32 bits", replaced(A, "  1  10    3    1   1   8 ", "  1  10  4294967296    1   1   8 "), G, 2,
         "Number of alleles \"4294967296\" for population 2 at locus 1 is too large (at most 2147483647)"},
        {"huge K", replaced(A, "  1  10    3    1   1   8 ", "  1  10  2000000000    1   1   8 "), G, 2,
         "Allele count line too short for population 2 at locus 1"},
        {"K differs between blocks", replaced(A, "  2  0    2    0   0 ", "  2  0    3    0   0   0 "), G, 2,
         "Number of alleles at locus 2 differs between population 1 (2) and population 2 (3)"},
        {"K differs, first block read is not population 1",
         "[loci]=1\n[populations]=2\n[pop]=2\n  1  4    2    1   3 \n[pop]=1\n  1  4    3    1   3   0 \n", G, 0,
         "Number of alleles at locus 1 differs between population 2 (2) and population 1 (3)"},
        {"K of 1 in one block only", replaced(A, "  2  6    2    2   4 ", "  2  6    1    6 "), G, 2,
         "Number of alleles at locus 2 differs between population 1 (1) and population 2 (2)"},
        {"K of 0 in one block only", replaced(A, "  2  6    2    2   4 ", "  2  0    0 "), G, 2,
         "Number of alleles at locus 2 differs between population 1 (0) and population 2 (2)"},
        {"negative K", replaced(A, "  2  6    2    2   4 ", "  2  6   -2    2   4 "), G, 2,
         "Negative number of alleles for population 1 at locus 2"},
        {"gene count above the sum", replaced(A, "  1  8    3    3   5   0 ", "  1  9    3    3   5   0 "), G, 2,
         "Gene count 9 differs from the sum of allele counts 8 for population 1 at locus 1"},
        {"gene count below the sum", replaced(A, "  2  12    2    7   5 ", "  2  11    2    7   5 "), G, 2,
         "Gene count 11 differs from the sum of allele counts 12 for population 3 at locus 2"},
        {"negative count", replaced(A, "  1  8    3    3   5   0 ", "  1  8    3    9  -1   0 "), G, 2,
         "Negative count for population 1 at locus 1"},
        {"counts that overflow 32 bits together",
         replaced(A, "  1  8    3    3   5   0 ", "  1  -2    3    2147483647  2147483647   0 "), G, 2,
         "Negative count for population 1 at locus 1"},
        // factors
        {"one factor key for two factors", A, "[altitude]= 1 2 3\n", 2, "Factor(s) missing in factor file."},
        {"empty factor file", A, "", 1, "Factor(s) missing in factor file."},
        {"three-character key at the start", A, "[a]= 1 2 3\n", 1, "Factor(s) missing in factor file."},
        {"key without = at the end", A, "[altitude]= 1 2 3\n[temperature]", 2, "Factor(s) missing in factor file."},
        {"short factor line", A, "[altitude]= 1 2 3\n[temperature]= 10 20\n[rain]= 1 2 3\n", 2,
         "Could not find value of factor G2 for population 3"},
        {"factor value that is no number", A, "[altitude]= 1 abc 3\n", 1,
         "Value \"abc\" of factor G1 for population 2 is not a number"},
        {"factor value with a comma", A, "[altitude]= 1,5 2 3\n", 1,
         "Value \"1,5\" of factor G1 for population 1 is not a number (decimals are written with a point)"},
        {"every factor value with a comma", A, "[altitude]= 1 2 3\n[temperature]= 10,5 20,5 40,5\n", 2,
         "Value \"10,5\" of factor G2 for population 1 is not a number (decimals are written with a point)"},
        {"last factor value with a comma", A, "[altitude]= 1 2 3,5\n", 1,
         "Value \"3,5\" of factor G1 for population 3 is not a number (decimals are written with a point)"},
        {"factor value with a NUL byte", A, std::string("[altitude]= 1 2\0x 3\n", 20), 1,
         "Value \"2\\x00x\" of factor G1 for population 2 is not a number"},
        {"factor value with C1 controls, alone and in UTF-8", A, "[altitude]= 1 2\xC2\x9B" "x\x9B 3\n", 1,
         "Value \"2\\xC2\\x9Bx\\x9B\" of factor G1 for population 2 is not a number"},
        {"factor value with UTF-8 text", A, "[altitude]= 1 2\xC2\xB2 3\n", 1,
         "Value \"2\xC2\xB2\" of factor G1 for population 2 is not a number"},
        {"count with a lone C1 byte", replaced(A, "  1  10    3    1   1   8 ", "  1  10    3    1   \x9B" "1   8 "),
         G, 2, "Count of allele 2 \"\\x9B1\" for population 2 at locus 1 is not a whole number"},
        {"count with a control character", replaced(A, "  1  10    3    1   1   8 ", "  1  10    3    1   \x01   8 "),
         G, 2, "Count of allele 2 \"\\x01\" for population 2 at locus 1 is not a whole number"},
        {"factor value nan", A, "[altitude]= 1 nan 3\n", 1,
         "Value of factor G1 for population 2 is not a finite number"},
        {"factor value inf", A, "[altitude]= 1 2 -inf\n", 1,
         "Value of factor G1 for population 3 is not a finite number"},
        {"factor value beyond double", A, "[altitude]= 1e999 2 3\n", 1,
         "Value of factor G1 for population 1 is out of range"},
        {"constant factor", A, "[altitude]= 1 2 3\n[temperature]= 12.5 12.5 12.5\n", 2,
         "Factor G2 has the same value in every population and cannot be normalized"},
        {"one population: every factor is constant", "[loci]=1\n[populations]=1\n[pop]=1\n  1  3    2    1   2 \n",
         "[altitude]= 4\n", 1, "Factor G1 has the same value in every population and cannot be normalized"},
        {"factor values too close together", A, "[altitude]= 1e-200 2e-200 3e-200\n", 1,
         "Factor G1 cannot be normalized: its values are too close together or too large"},
        {"factor values too large", A, "[altitude]= 1e308 -1e308 1e308\n", 1,
         "Factor G1 cannot be normalized: its values are too close together or too large"},
    };
    for (const auto& c : cases) {
        for (bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (crlf ? " (CR LF)" : ""));
            // Arrays are released before each case, so the empty state checked below comes from
            // this read alone.
            release_run_arrays();
            const int result = crlf ? read(with_crlf(c.alleles), with_crlf(c.factors), c.nb_fact)
                                    : read(c.alleles, c.factors, c.nb_fact);
            EXPECT_EQ(result, 1);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], c.message);
            // a refused file leaves the run's state alone
            EXPECT_TRUE(model_state.pop_data.empty());
            EXPECT_EQ(model_state.nb_loci, 0);
        }
    }
}

// The factor stream is a file that failed to open, yet the read succeeds because no factor is
// asked for. Factors and acc_alpha stay empty, and alpha has a single entry.
TEST_F(InputFilesTest, WithoutFactorsTheFactorFileIsNotRead)
{
    std::istringstream alleles(base_alleles);
    std::ifstream missing("/nonexistent/factors.txt");
    set_settings(0);
    ASSERT_EQ(read_input(alleles, missing, "", false), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(model_state.pop_data[0].factor.empty());
    EXPECT_TRUE(model_state.acc_alpha.empty());
    EXPECT_EQ(model_state.alpha.size(), 1u);
}

TEST_F(InputFilesTest, CrLfFilesOnDiskReadLikeTheirTwins)
{
    set_settings(2);
    {
        std::ifstream a(data_dir + "small_alleles.txt"), f(data_dir + "small_factors.txt");
        ASSERT_EQ(read_input(a, f, "", false), 0);
        EXPECT_FALSE(a.is_open()); // closed on success
    }
    const std::string lf = fingerprint();
    // The arrays are released so that the second read starts empty and its fingerprint is its own.
    release_run_arrays();
    std::ifstream a(data_dir + "small_alleles_crlf.txt"), f(data_dir + "small_factors_crlf.txt");
    ASSERT_EQ(read_input(a, f, "", false), 0);
    EXPECT_EQ(fingerprint(), lf);
}

// The example files, read with two factors, give 6 populations and 8 loci of 3 to 6 alleles each.
// check_open_read on the open streams posts nothing.
TEST_F(InputFilesTest, ReadsTheExamples)
{
    set_settings(2);
    std::ifstream a(std::string(TOBIR_EXAMPLES) + "/alleles.txt");
    std::ifstream f(std::string(TOBIR_EXAMPLES) + "/factors.txt");
    check_open_read(a);
    check_open_read(f);
    ASSERT_EQ(read_input(a, f, "", false), 0) << (messages.empty() ? "" : messages.front());
    EXPECT_EQ(model_state.nb_pop, 6);
    EXPECT_EQ(model_state.nb_loci, 8);
    for (const auto& fr : model_state.freq_locus) {
        EXPECT_GE(fr.nb_alleles, 3);
        EXPECT_LE(fr.nb_alleles, 6);
    }
}

// With a path and the flag set, read_input writes the check file and opens it once in the editor.
// Two factors with the interaction and jumps off produce the "and interaction" and "Reversible
// Jump disabled" lines, and normalized factors print to six significant digits.
TEST_F(InputFilesTest, WritesTheInputCheckFile)
{
    const std::string path = ::testing::TempDir() + "estcore_Verif.txt";
    std::remove(path.c_str());
    set_settings(2);
    model_state.inter_enabled = 1;
    model_state.rj_enabled = 0;
    std::istringstream a(base_alleles), f(base_factors);
    ASSERT_EQ(read_input(a, f, path, true), 0);
    EXPECT_EQ(edited, std::vector<std::string>{path});
    EXPECT_EQ(slurp(path), R"(Summary of parameters and input files.
Please check that all is correct while calculation is starting...

There are 2 loci.

There are 3 populations.

Burn in: 100
Thining interval: 5
Sample size: 20
Resulting total number of iterations: 200
Nb of pilot runs: 3
Length of each pilot run: 50

Factors included: 2 and interaction

Reversible Jump disabled (using only saturated model)

Factors normalized: 
G1: 
Pop. 1: -1.22474
Pop. 2: 0
Pop. 3: 1.22474

G2: 
Pop. 1: -1.06904
Pop. 2: -0.267261
Pop. 3: 1.33631

Allele counts:
Pop. 1 locus 1 :   3   5   0 
Pop. 1 locus 2 :   2   4 

Pop. 2 locus 1 :   1   1   8 
Pop. 2 locus 2 :   0   0 

Pop. 3 locus 1 :   0   0   4 
Pop. 3 locus 2 :   7   5 

)");

    // Without factors and with jumps there is neither the jump line nor the factor section.
    set_settings(0);
    // The editor list is cleared for the second read, and an empty factor stream serves because no
    // factor is asked for.
    edited.clear();
    std::istringstream a2(base_alleles), f2("");
    ASSERT_EQ(read_input(a2, f2, path, true), 0);
    const std::string text = slurp(path);
    EXPECT_NE(text.find("Factors included: 0\n\nAllele counts:\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Reversible Jump"), std::string::npos);
    std::remove(path.c_str());
}

// Columns that no population carries and loci with fewer than two carried alleles are read as
// they stand; the input-check file names them after the counts.
TEST_F(InputFilesTest, HeldAllelesAreReadAndNamedInTheCheckFile)
{
    // Locus 1 has K = 4 with columns 1 and 3 zero in both populations, and locus 2 has K = 1.
    // Locus 3 has K = 0 and no genes, and locus 4 has K = 3 with only column 2 carried. The tail
    // therefore lists columns 1 and 3 of loci 1 and 4 as held, and loci 2, 3 and 4 as having fewer
    // than two carried alleles.
    const std::string alleles = "[loci]=4\n[populations]=2\n"
                                "[pop]=1\n  1  4    4    0   3   0   1 \n  2  5    1    5 \n  3  0    0 \n  4  2    3    0   2   0 \n"
                                "[pop]=2\n  1  6    4    0   2   0   4 \n  2  3    1    3 \n  3  0    0 \n  4  1    3    0   1   0 \n";
    const std::string path = ::testing::TempDir() + "estcore_held_Verif.txt";
    set_settings(0);
    std::istringstream a(alleles), f("");
    ASSERT_EQ(read_input(a, f, path, true), 0) << (messages.empty() ? "" : messages.front());
    EXPECT_EQ(model_state.freq_locus[0].nb_alleles, 4);
    EXPECT_EQ(model_state.freq_locus[1].nb_alleles, 1);
    EXPECT_EQ(model_state.freq_locus[2].nb_alleles, 0);
    EXPECT_TRUE(model_state.pop_data[1].locus[2].data_allele_count.empty());
    const std::string text = slurp(path);
    const std::string tail = "Pop. 2 locus 4 :   0   1   0 \n\n"
                             "Alleles that no population carries (held at frequency 0):\n"
                             "Locus 1: 1 3\n"
                             "Locus 4: 1 3\n"
                             "\n"
                             "Loci with fewer than two carried alleles (held fixed, they add nothing to the likelihood): "
                             "2 3 4\n\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    // A K = 0 locus prints its label with no counts after it.
    EXPECT_NE(text.find("Pop. 1 locus 3 : \n"), std::string::npos) << text;
    std::remove(path.c_str());
}

// The size guard allows for the shortest line a locus can have, "2 0 0" (K = 0): one population
// with one K = 2 locus and 19 loci of no genes is a file that the converter writes.
TEST_F(InputFilesTest, ManyLociWithoutGenesFitTheSizeGuard)
{
    // One K = 2 locus with one gene per allele comes first, then 19 loci written as "l 0 0", the
    // shortest line. They must pass the guard that weighs the loci claimed against the size of the
    // file.
    std::string alleles = "[loci]=20\n[populations]=1\n[pop]=1\n1 2 2 1 1\n";
    for (int l = 2; l <= 20; ++l) alleles += std::to_string(l) + " 0 0\n";
    set_settings(0);
    std::istringstream a(alleles), f("");
    ASSERT_EQ(read_input(a, f, "", false), 0) << (messages.empty() ? "" : messages.front());
    EXPECT_EQ(model_state.nb_loci, 20);
    EXPECT_EQ(model_state.freq_locus[19].nb_alleles, 0);
}

// Block number 9 is out of range for 3 populations, so the read returns 1 and no editor opens. The
// check file keeps only the header and the two size lines written before the refusal.
TEST_F(InputFilesTest, RefusalKeepsTheCheckFileAndStartsNoEditor)
{
    const std::string path = ::testing::TempDir() + "estcore_refused_Verif.txt";
    set_settings(2);
    std::istringstream a(replaced(base_alleles, "[pop]=3", "[pop]=9")), f(base_factors);
    EXPECT_EQ(read_input(a, f, path, true), 1);
    EXPECT_TRUE(edited.empty());
    EXPECT_EQ(slurp(path), "Summary of parameters and input files.\n"
                           "Please check that all is correct while calculation is starting...\n\n"
                           "There are 2 loci.\n\nThere are 3 populations.\n\n");
    std::remove(path.c_str());
}

// check_open_read and check_open_write each show "Could not open file" once and end the program
// with code 1, caught here as ProgramEnded.
TEST_F(InputFilesTest, OpenChecksEndTheProgram)
{
    std::ifstream missing("/nonexistent/alleles.txt");
    try {
        check_open_read(missing);
        FAIL() << "the program should have ended";
    } catch (const ProgramEnded& e) {
        EXPECT_EQ(e.code, 1);
    }
    std::ofstream unwritable("/nonexistent/dir/out.fst");
    EXPECT_THROW(check_open_write(unwritable), ProgramEnded);
    EXPECT_EQ(messages, (std::vector<std::string>{"Could not open file", "Could not open file"}));

    // an input-check file that cannot be written ends the program too
    messages.clear();
    std::istringstream a(base_alleles), f(base_factors);
    set_settings(2);
    // A check-file path that cannot be written ends the program from inside read_input.
    EXPECT_THROW(read_input(a, f, "/nonexistent/dir/x_Verif.txt", true), ProgramEnded);
    EXPECT_EQ(messages, std::vector<std::string>{"Could not open file"});

    // An open stream passes the check with no message.
    std::ifstream present(data_dir + "small_alleles.txt");
    messages.clear();
    check_open_read(present);
    EXPECT_TRUE(messages.empty());
}

// For {1.5, 2.5} the mean is 2 and the variance is (0.25 + 0.25) / 2 = 0.25. Normalising then
// gives (1.5 - 2) / 0.5 = -1 and +1.
TEST(Standardisation, MeanVarianceAndNormalisedValues)
{
    double two[] = {1.5, 2.5};
    EXPECT_EQ(mean_of(two, 2), 2.0);
    EXPECT_EQ(variance_of(two, 2.0, 2), 0.25); // divides by n, not n - 1
    normalize_factor(two, 2);
    EXPECT_EQ(two[0], -1.0);
    EXPECT_EQ(two[1], 1.0);

    double three[] = {1, 2, 3};
    // {1, 2, 3} has variance 2/3, so 1 becomes -1 / 0.8165 ≈ -1.2247.
    normalize_factor(three, 3);
    EXPECT_NEAR(three[0], -1.2247448713915890, 1e-15);
    EXPECT_EQ(three[1], 0.0);
    EXPECT_NEAR(three[2], 1.2247448713915890, 1e-15);
}

// A failed allocation names the array, with the population and the locus as read: the block of
// population 2 comes first, and its second locus has a wide allele column.
TEST_F(InputFilesTest, AFailedAllocationNamesTheArray)
{
    // K = 100003 columns make the count array K × 4 = 400012 bytes and the frequency array K × 8 =
    // 800024 bytes, the two sizes the cases refuse.
    constexpr size_t K = 100003;
    std::string zeros;
    for (size_t k = 0; k < K; ++k) zeros += " 0";
    // Population 2's block comes first, and both blocks hold 2 genes at locus 1 and a wide, empty
    // locus 2, so the messages name population 2 as read.
    const std::string alleles = "[loci]=2\n[populations]=2\n"
                                "[pop]=2\n  1  2    2    1   1 \n  2  0  " + std::to_string(K) + zeros + "\n"
                                "[pop]=1\n  1  2    2    1   1 \n  2  0  " + std::to_string(K) + zeros + "\n";
    const struct {
        const char* name;
        size_t bytes;
        const char* message;
    } cases[] = {
        {"allele counts", K * sizeof(int32_t), "Not enough memory for pop[2].locus[2].data_allele_countstd::bad_alloc"},
        {"allele frequencies", K * sizeof(double), "Not enough memory for freq_locus[2].allelestd::bad_alloc"},
    };
    // A read with no refusal must succeed first, so a failure below can only come from the refused
    // allocation.
    ASSERT_EQ(read(alleles, "", 0), 0) << (messages.empty() ? "" : messages.front());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        release_run_arrays();
        // The refusal is set only for this read and cleared right after, so the test's own later
        // allocations go through.
        refused_allocation = c.bytes;
        const int result = read(alleles, "", 0);
        refused_allocation = 0;
        EXPECT_EQ(result, 1);
        // The message joins the array's name, with the population and locus numbered from 1, to
        // the exception's text.
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(model_state.pop_data.empty());
    }
}

// Every prefix of a valid file is either refused with one message or read whole.
TEST_F(InputFilesTest, TruncatedFilesAreRefusedCleanly)
{
    // Every prefix of the allele file, then of the factor file, is read with the other file whole.
    // Each prefix must either return 1 with one message or read.
    const std::string example_alleles = slurp(std::string(TOBIR_EXAMPLES) + "/alleles.txt");
    const std::string example_factors = slurp(std::string(TOBIR_EXAMPLES) + "/factors.txt");
    struct Case {
        const char* name;
        std::string alleles;
        std::string factors;
    };
    const Case cases[] = {
        {"small", base_alleles, base_factors},
        {"small, CR LF", with_crlf(base_alleles), with_crlf(base_factors)},
        {"examples", example_alleles, example_factors},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(read(c.alleles, c.factors, 2), 0);
        const std::string whole = fingerprint();
        // cut runs from 0 to one short of the length, so the empty file is tried and the whole
        // file is not.
        for (size_t cut = 0; cut < c.alleles.size(); ++cut) {
            release_run_arrays();
            const int result = read(c.alleles.substr(0, cut), c.factors, 2);
            if (result == 1) {
                ASSERT_EQ(messages.size(), 1u) << "cut at " << cut;
            } else {
                ASSERT_EQ(result, 0) << "cut at " << cut;
                // only the blank lines and final blanks after the last count may go
                ASSERT_EQ(fingerprint(), whole) << "cut at " << cut;
            }
        }
        // A factor prefix that reads may store other values, since "40" cut to "4" is still a
        // number, so only the result code is checked.
        for (size_t cut = 0; cut < c.factors.size(); ++cut) {
            release_run_arrays();
            const int result = read(c.alleles, c.factors.substr(0, cut), 2);
            if (result == 1) {
                ASSERT_EQ(messages.size(), 1u) << "cut at " << cut;
            } else {
                // a number cut short is still a number: the values may differ
                ASSERT_EQ(result, 0) << "cut at " << cut;
            }
        }
    }
}

} // namespace
