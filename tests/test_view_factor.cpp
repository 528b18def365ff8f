// Reading the factor file in the viewer: the number of terms and the values per population.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "data_loader.h"
#include "factor_file.h"
#include "file_faults.h"
#include "test_view_util.h"
#include "view_state.h"

using view_test::write_file;

namespace {

platform::NullPump null_pump;

// Answers every question with `answer` and records the questions asked.
struct Asker {
    platform::Answer answer = platform::Answer::Yes;
    std::vector<std::string> asked;
    AskYesNo fn()
    {
        return [this](const std::string& q) {
            asked.push_back(q);
            return answer;
        };
    }
};

// Records the messages shown through the platform services while alive.
struct MessageRecorder {
    std::vector<std::string> shown;
    decltype(platform::Services::show_message) saved = platform::services().show_message;
    MessageRecorder()
    {
        platform::services().show_message = [this](const std::string& t) { shown.push_back(t); };
    }
    ~MessageRecorder() { platform::services().show_message = saved; }
};

// An Fst trace file of 3 populations laid out for `terms` factor terms, loaded into vs.
void load_fst(ViewState& vs, int32_t terms)
{
    std::string row = "10 0.5 -100 0.1 0.2 0.3 1 -1";
    for (int32_t f = 0; f < terms; ++f)
        row += " 0";
    vs.nb_terms = terms;
    ASSERT_TRUE(load_data_file(vs, write_file("pops.fst", row + "\n" + row + "\n"), null_pump));
    ASSERT_EQ(vs.nb_fst_cols, 3);
}

std::vector<std::string> numbered(const char* first, int n)
{
    std::vector<std::string> items{first};
    for (int i = 1; i <= n; ++i)
        items.push_back(std::to_string(i));
    return items;
}

} // namespace

TEST(ViewFactor, TwoKeysAskAboutTheInteraction)
{
    const std::string path = write_file("two.txt", "[temperature]= 12.5 14 9.25\n[altitude]= 1200 850 1.5e3\n");
    for (const auto answer : {platform::Answer::Yes, platform::Answer::No}) {
        const bool yes = answer == platform::Answer::Yes;
        SCOPED_TRACE(yes ? "Yes" : "No");
        ViewState vs;
        vs.factor_path = path;
        Asker ask{answer, {}};
        scan_factor_file(vs, ask.fn());
        EXPECT_EQ(ask.asked, std::vector<std::string>{"Did you include interaction ?"});
        EXPECT_EQ(vs.nb_terms, yes ? 3 : 2);
        EXPECT_EQ(vs.inter_flag, yes);
        EXPECT_EQ(vs.coef_stats.size(), yes ? 4u : 3u);

        load_fst(vs, vs.nb_terms);
        vs.model_filter = 2;
        const FactorChoosers ch = read_factor_file(vs);
        EXPECT_EQ(ch.term_items, yes ? (std::vector<std::string>{"G1", "G2", "G1*G2"})
                                     : (std::vector<std::string>{"G1", "G2"}));
        EXPECT_EQ(ch.g1_index, 0);
        EXPECT_EQ(ch.g2_index, 1);
        EXPECT_EQ(ch.model_items, numbered("All", yes ? 5 : 4));
        EXPECT_EQ(ch.model_index, 0);
        EXPECT_EQ(vs.model_filter, 0);
        EXPECT_EQ(vs.factor_table[0][0], 12.5f);
        EXPECT_EQ(vs.factor_table[2][1], 1500.0f); // exponent form, kept as written
        if (yes) {
            for (std::size_t p = 0; p < 3; ++p)
                EXPECT_EQ(vs.factor_table[p][2], vs.factor_table[p][0] * vs.factor_table[p][1]);
        } else {
            EXPECT_TRUE(std::isnan(vs.factor_table[0][2]));
        }
    }
}

TEST(ViewFactor, ThreeKeysAskNothing)
{
    ViewState vs;
    vs.factor_path = write_file("three.txt", "[temp]= 1 2 3\n[alti]= 10 20 30\n[rain]= -0.5 0.25 4\n");
    Asker ask;
    scan_factor_file(vs, ask.fn());
    EXPECT_TRUE(ask.asked.empty());
    EXPECT_EQ(vs.nb_terms, 3);
    EXPECT_FALSE(vs.inter_flag);
    load_fst(vs, 3);
    const FactorChoosers ch = read_factor_file(vs);
    EXPECT_EQ(ch.term_items, (std::vector<std::string>{"G1", "G2", "G3"}));
    EXPECT_EQ(ch.model_items, numbered("All", 8));
    EXPECT_EQ(vs.factor_table[2][2], 4.0f);
}

TEST(ViewFactor, InteractionArgumentFixesTheTermsWithoutReading)
{
    struct Case {
        int32_t arg;
        int32_t terms;
        bool inter;
    };
    const std::vector<Case> cases = {{0, 2, false}, {1, 3, true}, {2, 0, false}, {-7, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        ViewState vs;
        vs.inter_arg = c.arg;
        vs.factor_path = "/no/such/factors.txt"; // never opened by the scan
        Asker ask;
        scan_factor_file(vs, ask.fn());
        EXPECT_TRUE(ask.asked.empty());
        EXPECT_EQ(vs.nb_terms, c.terms);
        EXPECT_EQ(vs.inter_flag, c.inter);
        EXPECT_EQ(vs.coef_stats.size(), static_cast<std::size_t>(c.terms + 1));
    }
    // Two terms from the argument, with a factor file of two keys: read all the same.
    ViewState vs;
    vs.inter_arg = 2;
    vs.factor_path = "/no/such/factors.txt";
    scan_factor_file(vs);
    load_fst(vs, 0);
    const FactorChoosers ch = read_factor_file(vs);
    EXPECT_TRUE(ch.term_items.empty());
    EXPECT_EQ(ch.g1_index, -1);
    EXPECT_EQ(ch.model_items, numbered("All", 1));
}

TEST(ViewFactor, UnopenableFileCountsNoTerm)
{
    ViewState vs;
    vs.nb_terms = 2;
    vs.inter_flag = true;
    vs.factor_path = "/no/such/factors.txt";
    Asker ask;
    scan_factor_file(vs, ask.fn());
    EXPECT_EQ(vs.nb_terms, 0);
    EXPECT_FALSE(vs.inter_flag);
    EXPECT_EQ(vs.coef_stats.size(), 1u);
    EXPECT_TRUE(ask.asked.empty());
    load_fst(vs, 0);
    const FactorChoosers ch = read_factor_file(vs);
    EXPECT_TRUE(ch.term_items.empty());
    EXPECT_EQ(ch.g1_index, -1);
    EXPECT_EQ(ch.g2_index, -1);
}

TEST(ViewFactor, MoreThanThirtyFactorsAreRefusedWithAMessage)
{
    std::string text;
    for (int i = 1; i <= 31; ++i)
        text += "[f" + std::to_string(i) + "]= 1 2 3\n";
    ViewState vs;
    vs.factor_path = write_file("thirtyone.txt", text);
    MessageRecorder messages;
    scan_factor_file(vs);
    EXPECT_EQ(vs.nb_terms, 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], "The factor file holds 31 factors; at most 30 can be read. No factor is used.");

    // Thirty, as the estimation program takes them, are read: columns and values.
    text.resize(text.rfind("[f31]"));
    vs.factor_path = write_file("thirty.txt", text);
    scan_factor_file(vs);
    EXPECT_EQ(vs.nb_terms, 30);
    EXPECT_EQ(vs.coef_stats.size(), 31u);
    EXPECT_EQ(messages.shown.size(), 1u);
    load_fst(vs, 30);
    const FactorChoosers ch = read_factor_file(vs);
    ASSERT_EQ(ch.term_items.size(), 30u);
    EXPECT_EQ(ch.term_items.back(), "G30");
    EXPECT_EQ(vs.factor_table[2][29], 3.0f);
}

TEST(ViewFactor, KeysBeyondTheSlotsAreNeitherStoredNorOffered)
{
    const std::string four = "[a..]= 1 2 3\n[b..]= 4 5 6\n[c..]= 7 8 9\n[d..]= 10 11 12\n";
    {
        // Two terms fixed by the argument: slots for 3 keys; the fourth is skipped.
        ViewState vs;
        vs.inter_arg = 0;
        vs.factor_path = write_file("four.txt", four);
        scan_factor_file(vs);
        load_fst(vs, 2);
        const FactorChoosers ch = read_factor_file(vs);
        EXPECT_EQ(ch.term_items, (std::vector<std::string>{"G1", "G2", "G3"}));
        EXPECT_EQ(vs.factor_table[1].size(), 3u);
        EXPECT_EQ(vs.factor_table[1][2], 8.0f);
    }
    {
        // Under the interaction only two keys are read: slot 2 is their product.
        ViewState vs;
        vs.inter_arg = 1;
        vs.factor_path = write_file("four.txt", four);
        scan_factor_file(vs);
        load_fst(vs, 3);
        const FactorChoosers ch = read_factor_file(vs);
        EXPECT_EQ(ch.term_items, (std::vector<std::string>{"G1", "G2", "G1*G2"}));
        EXPECT_EQ(vs.factor_table[1][2], 10.0f);
        EXPECT_TRUE(std::isnan(vs.factor_table[1][3]));
    }
    {
        // A factor table sized by an earlier load with fewer terms than the file holds keys.
        ViewState vs;
        load_fst(vs, 0);
        vs.factor_path = write_file("four.txt", four);
        const FactorChoosers ch = read_factor_file(vs);
        EXPECT_EQ(ch.term_items, std::vector<std::string>{"G1"});
        EXPECT_EQ(vs.factor_table[0].size(), 1u);
    }
}

TEST(ViewFactor, ShortAndBrokenValueLines)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<float> g1; // NaN: no value
    };
    const float none = unset_factor;
    const std::vector<Case> cases = {
        {"two values for three populations", "[temp]= 1 2\n", {1, 2, none}},
        {"a word stops the line", "[temp]= 1 x 3\n", {1, none, none}},
        {"extra values ignored", "[temp]= 1 2 3 4 5\n", {1, 2, 3}},
        {"values beyond the float range", "[temp]= 1 1e39 3\n", {1, none, none}},
        {"nan is no value", "[temp]= nan 2 3\n", {none, none, none}},
        {"no final line end", "[temp]= 4 5 6", {4, 5, 6}},
        {"CR LF", "[temp]= 4 5 6\r\n[alt.]= 1 1 1\r\n", {4, 5, 6}},
        {"key needs an equals sign", "[temp] 4 5 6\n", {none, none, none}},
        {"three-character key at the start is no key", "[a]= 1 2 3\n[a]= 7 8 9\n", {7, 8, 9}},
        {"chunk before the key joins it", "comment line\n[temp]= 1 2 3\n", {1, 2, 3}},
        {"blank after the bracket is no key", "[temp] = 1 2 3\n", {none, none, none}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewState vs;
        load_fst(vs, 1);
        vs.factor_path = write_file("short.txt", c.text);
        read_factor_file(vs);
        for (std::size_t p = 0; p < 3; ++p) {
            if (std::isnan(c.g1[p]))
                EXPECT_TRUE(std::isnan(vs.factor_table[p][0])) << p;
            else
                EXPECT_EQ(vs.factor_table[p][0], c.g1[p]) << p;
        }
    }
}

TEST(ViewFactor, ANewReadLeavesNoValueOfTheOldFile)
{
    ViewState vs;
    load_fst(vs, 1);
    vs.factor_path = write_file("full.txt", "[temp]= 1 2 3\n");
    read_factor_file(vs);
    vs.factor_path = write_file("short.txt", "[temp]= 9\n");
    read_factor_file(vs);
    EXPECT_EQ(vs.factor_table[0][0], 9.0f);
    EXPECT_TRUE(std::isnan(vs.factor_table[1][0]));
}

TEST(ViewFactor, CrLfFactorFileReadsLikeItsLfTwin)
{
    const std::string lf = view_test::read_file(view_test::data_path("factors3.txt"));
    ViewState a, b;
    a.factor_path = write_file("lf.txt", lf);
    b.factor_path = write_file("crlf.txt", view_test::crlf(lf));
    scan_factor_file(a);
    scan_factor_file(b);
    EXPECT_EQ(a.nb_terms, 3);
    EXPECT_EQ(b.nb_terms, 3);
    load_fst(a, 3);
    load_fst(b, 3);
    EXPECT_EQ(read_factor_file(a).term_items, read_factor_file(b).term_items);
    ASSERT_EQ(a.factor_table.size(), b.factor_table.size());
    for (std::size_t p = 0; p < a.factor_table.size(); ++p)
        for (std::size_t f = 0; f < a.factor_table[p].size(); ++f) {
            const float x = a.factor_table[p][f], y = b.factor_table[p][f];
            EXPECT_TRUE((std::isnan(x) && std::isnan(y)) || x == y) << p << " " << f;
        }
}

TEST(ViewFactor, TruncationAtEveryOffset)
{
    const std::string full = view_test::read_file(view_test::data_path("factors3.txt"));
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        ViewState vs;
        vs.factor_path = write_file("cut.txt", full.substr(0, cut));
        Asker ask{platform::Answer::No, {}};
        scan_factor_file(vs, ask.fn());
        ASSERT_LE(vs.nb_terms, 3) << cut;
        load_fst(vs, vs.nb_terms);
        const FactorChoosers ch = read_factor_file(vs);
        ASSERT_LE(ch.term_items.size(), static_cast<std::size_t>(vs.nb_terms + 1)) << cut;
        for (const auto& row : vs.factor_table)
            ASSERT_EQ(row.size(), static_cast<std::size_t>(vs.nb_terms + 1)) << cut;
    }
}

TEST(ViewFactor, ModelChoosersListEveryModelUpToElevenTerms)
{
    for (const int32_t terms : {0, 1, 4, 11}) {
        SCOPED_TRACE(terms);
        ViewState vs;
        vs.inter_arg = 2;
        scan_factor_file(vs);
        load_fst(vs, terms);
        const FactorChoosers ch = read_factor_file(vs);
        EXPECT_EQ(ch.model_items, numbered("All", 1 << terms));
    }
}

TEST(ViewFactor, BeyondElevenTermsTheModelChoosersOfferTheVisitedModels)
{
    // 3 populations, 12 terms: the model column is column 6.
    std::string text;
    for (const char* model : {"4096", "3", "4096", "17", "9999"}) {
        text += std::string("10 0.5 -100 0.1 0.2 0.3 ") + model + " -1";
        for (int f = 0; f < 12; ++f)
            text += " 0";
        text += "\n";
    }
    ViewState vs;
    vs.nb_terms = 12;
    ASSERT_TRUE(load_data_file(vs, write_file("k12.fst", text), null_pump));
    ASSERT_EQ(vs.nb_fst_cols, 3);
    const FactorChoosers ch = read_factor_file(vs);
    EXPECT_EQ(ch.model_items, (std::vector<std::string>{"All", "3", "17", "4096"}));
}

// A factor file that is read but is a named pipe or a device reads as no key, and the caller is
// told so; a file of which no key is to be read is not opened.
TEST(ViewFactor, APipeOrADeviceIsToldAndAFileWithoutKeysToReadIsLeftAlone)
{
    struct Case {
        const char* name;
        int32_t run_factors;
        int32_t inter_arg;
        int32_t terms; // set before read_factor_file
        bool read;     // whether the file is to be read
    };
    const Case cases[] = {
        {"keys counted", -1, -1, 2, true},
        {"two terms from the command line", -1, 0, 2, true},
        {"a run with two factors", 2, 0, 2, true},
        {"a run without factors", 0, 0, 0, false},
        {"a run without factors, interaction argument 1", 0, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool device : {true, false}) {
            SCOPED_TRACE(device ? "/dev/null" : "a named pipe");
            std::optional<WatchedPipe> pipe;
            if (!device)
                pipe.emplace(view_test::scratch_dir() / "factor_pipe.txt");
            ViewState vs;
            load_fst(vs, c.terms);
            vs.factor_path = pipe ? pipe->path() : "/dev/null";
            vs.run_factors = c.run_factors;
            vs.inter_arg = c.inter_arg;
            Asker asker;
            bool special_scan = false, special_read = false;
            scan_factor_file(vs, asker.fn(), &special_scan);
            set_factor_terms(vs, c.terms, false);
            const FactorChoosers ch = read_factor_file(vs, &special_read);
            EXPECT_EQ(special_scan, c.read && c.inter_arg == -1 && c.run_factors < 0);
            EXPECT_EQ(special_read, c.read);
            EXPECT_TRUE(ch.term_items.empty());
            EXPECT_TRUE(asker.asked.empty());
            if (pipe) {
                EXPECT_FALSE(pipe->waited());
                EXPECT_EQ(pipe->opened(), c.read);
            }
        }
    }
}
