// The Summary page of the viewer window: model bars, the memo, Fst intervals in their colours,
// the gauge, the model help message and the factor plots.
#include <algorithm>
#include <filesystem>
#include <string>

#include "test_gui_view_support.h"

using namespace viewwin_test;
using platform::testing::choose;
using platform::testing::click;

namespace {

// n rows of model m with P populations and K coefficients; values vary so that each
// quantity has a spread.
void add_rows(std::vector<FstRow>& rows, int n, int model, int P, int K)
{
    // Each quantity cycles with the row index, so the rows of one model differ. sigma² runs 1,
    // 1.1, ..., 1.4 with i % 5, and population p gets 0.05·p plus 0, 0.01 or 0.02. a0 falls from
    // -1 in steps of 0.05, and coefficient f is 0.1·f plus 0, 0.02 or 0.04. Row i = 4 with P = 2
    // has sigma² 1.4 and Fst 0.06 and 0.11.
    for (int i = 0; i < n; ++i) {
        FstRow r;
        r.sigma2 = 1 + 0.1 * (i % 5);
        for (int p = 1; p <= P; ++p)
            r.fst.push_back(0.05 * p + 0.01 * (i % 3));
        r.model = model;
        r.a0 = -1 - 0.05 * (i % 4);
        for (int f = 1; f <= K; ++f)
            r.coef.push_back(0.1 * f + 0.02 * (i % 3));
        rows.push_back(r);
    }
}

// Two factor keys, G1 and G2, with three values each, one per population, so they fit only the
// traces built with P = 3. The returned path is the second start argument.
std::string factors2() { return write_file("factors2.txt", "[G1]= 1 2 3\n[G2]= 10 20 30\n"); }

} // namespace

// With only a trace path, the start question is answered No. Twelve rows of model 1 give a single
// bar of height 1, a three-line memo with no G term, one interval per population, empty factor
// plots and no _res.txt report beside the trace.
TEST(ViewSummary, PageWithNoFactorTerms)
{
    std::vector<FstRow> rows;
    add_rows(rows, 12, 1, 2, 0);
    Viewer v;
    // The queued answer is taken by the question asked at start, and the check below shows that it
    // is the only question.
    v.boxes.answers.push_back(platform::Answer::No);
    const std::string path = write_file("k0.fst", fst_text(rows));
    TForm3& f = v.start({path});

    EXPECT_EQ(v.questions(), (std::vector<std::string>{"Did you include environmental factors ?"}));
    EXPECT_EQ(view_state.nb_terms, 0);
    EXPECT_EQ(f.Pages.active_page_index(), 1);
    ASSERT_EQ(f.model.count(), 1);
    EXPECT_EQ(f.model.x(0), 1);
    EXPECT_EQ(f.model.y(0), 1);
    EXPECT_EQ(view_state.best_model, 1);
    const auto lines = f.mModel.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Factors included in the highest probability model (P(1)=1):");
    // rfind at position 0 can only match at the start, so this checks a prefix and leaves the
    // coefficient digits free.
    EXPECT_EQ(lines[1].rfind("  - Constant (a0=", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].find(",  G"), std::string::npos);
    EXPECT_EQ(lines[2].rfind("  - Sigma\xC2\xB2=", 0), 0u) << lines[2];
    EXPECT_TRUE(f.mModel.visible());
    EXPECT_EQ(f.progress.progress(), 100);
    // Two populations give two Fst intervals.
    EXPECT_EQ(f.hpdis.count(), 2);
    EXPECT_EQ(f.G1_serie.count(), 0);
    EXPECT_EQ(f.Combo_G1.item_count(), 0);
    EXPECT_FALSE(exists((scratch_dir() / "k0_res.txt").string()));

    // The help box lists each model's terms; with no factor terms there is one model, the
    // constant.
    click(f.model_help);
    EXPECT_EQ(v.boxes.last_text(), "Factors included in the models:\n\nModel 1: Constant\n");
}

// The rows are 3 of model 1, 4 of model 2 and 10 of model 5, so model 5 holds 10 of 17 rows and is
// best. The third argument "1" turns on the interaction, giving the terms G1, G2 and G1*G2 and
// five models; there are five bars although models 3 and 4 have no rows.
TEST(ViewSummary, PageWithInteractionAndModelFiveBest)
{
    std::vector<FstRow> rows;
    add_rows(rows, 3, 1, 3, 3);
    add_rows(rows, 4, 2, 3, 3);
    add_rows(rows, 10, 5, 3, 3);
    Viewer v;
    TForm3& f = v.start({write_file("inter.fst", fst_text(rows)), factors2(), "1"});

    EXPECT_TRUE(view_state.inter_flag);
    EXPECT_EQ(view_state.nb_terms, 3);
    EXPECT_EQ(f.model.count(), 5);
    EXPECT_EQ(view_state.best_model, 5);
    const auto lines = f.mModel.lines();
    ASSERT_EQ(lines.size(), 3u);
    const std::string& l2 = lines[1];
    // Each search includes the coefficient's name, so a term printed without its coefficient
    // fails. The memo names the terms of model 5 from the interaction down to G1, the reverse of
    // the combo's order.
    const auto a3 = l2.find(",  G1*G2 (a3="), a2 = l2.find(",  G2 (a2="), a1 = l2.find(",  G1 (a1=");
    ASSERT_NE(a3, std::string::npos) << l2;
    ASSERT_NE(a2, std::string::npos) << l2;
    ASSERT_NE(a1, std::string::npos) << l2;
    EXPECT_LT(a3, a2);
    EXPECT_LT(a2, a1);
    EXPECT_EQ(f.Combo_G1.items(), (std::vector<std::string>{"G1", "G2", "G1*G2"}));
    // The filter offers All, then every model number, visited or not.
    EXPECT_EQ(f.Model_only.items(), (std::vector<std::string>{"All", "1", "2", "3", "4", "5"}));

    click(f.model_help);
    EXPECT_EQ(v.boxes.last_text(), "Factors included in the models:\n\n"
                                   "Model 1: Constant\n"
                                   "Model 2: Constant, G1\n"
                                   "Model 3: Constant, G2\n"
                                   "Model 4: Constant, G2, G1\n"
                                   "Model 5: Constant, G1*G2, G2, G1\n");
}

// The third argument "0" leaves the interaction out: two factors give four models, and the last
// lists G2 before G1, as in the interaction case.
TEST(ViewSummary, HelpMessageForTwoFactorsWithoutTheInteraction)
{
    std::vector<FstRow> rows;
    add_rows(rows, 5, 4, 3, 2);
    Viewer v;
    TForm3& f = v.start({write_file("k2.fst", fst_text(rows)), factors2(), "0"});
    click(f.model_help);
    EXPECT_EQ(v.boxes.last_text(), "Factors included in the models:\n\n"
                                   "Model 1: Constant\n"
                                   "Model 2: Constant, G1\n"
                                   "Model 3: Constant, G2\n"
                                   "Model 4: Constant, G2, G1\n");
}

// Each case builds rows from (model, rows) pairs with P = 3 and K = 2. It checks which model the
// memo calls best and the probability it prints to three significant digits.
TEST(ViewSummary, BestModelCases)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> counts; // model, rows
        int best;
        std::string line1, line2;                // empty line2: only its beginning is checked
    };
    // In the first case models 3 and 2 both hold 4 of 10 rows, and the lower number wins with P =
    // 0.4. In the second, each of three models holds one row, so P = 1/3 prints as 0.333.
    const Case cases[] = {
        {"a tie goes to the lower model", {{1, 2}, {3, 4}, {2, 4}}, 2,
         "Factors included in the highest probability model (P(2)=0.4):", ""},
        // One row of the best model: its terms are named without coefficients.
        {"a best model with one row", {{2, 1}, {3, 1}, {4, 1}}, 2,
         "Factors included in the highest probability model (P(2)=0.333):", "  - Constant,  G1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FstRow> rows;
        for (auto [model, n] : c.counts)
            add_rows(rows, n, model, 3, 2);
        Viewer v;
        TForm3& f = v.start({write_file("best.fst", fst_text(rows)), factors2(), "0"});
        EXPECT_EQ(view_state.best_model, c.best);
        const auto lines = f.mModel.lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], c.line1);
        if (!c.line2.empty()) {
            EXPECT_EQ(lines[1], c.line2);
        }
        // Two factors without the interaction give four bars in both cases, so models with no rows
        // get a bar too.
        EXPECT_EQ(f.model.count(), 4);
    }
}

// The trace has eight rows of model 2 and one of model 3. Unfiltered, it gives three intervals,
// three points per factor plot and a full gauge.
TEST(ViewSummary, AFilterLeavingOneRowDrawsNoInterval)
{
    std::vector<FstRow> rows;
    add_rows(rows, 8, 2, 3, 2);
    add_rows(rows, 1, 3, 3, 2);
    Viewer v;
    TForm3& f = v.start({write_file("filter.fst", fst_text(rows)), factors2(), "0"});
    EXPECT_EQ(f.hpdis.count(), 3);
    EXPECT_EQ(f.G1_serie.count(), 3);
    EXPECT_EQ(f.progress.progress(), 100);

    // Item 3 of the filter is model 3, since item 0 is All; the Details page filter follows to the
    // same index.
    ASSERT_TRUE(choose(f.Model_only, 3));
    EXPECT_EQ(view_state.model_filter, 3);
    EXPECT_EQ(f.Model_only2.item_index(), 3);
    // A single row leaves no interval to draw. The bars go, the per-population means are zero, the
    // gauge drops below 100 and the factor plots empty.
    EXPECT_EQ(f.hpdis.count(), 0);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(view_state.fst_stats.mean[static_cast<std::size_t>(p)], 0.0);
    EXPECT_LT(f.progress.progress(), 100);
    EXPECT_EQ(f.G1_serie.count(), 0);
    EXPECT_EQ(f.G2_serie.count(), 0);
    // The model bars count every row whatever the filter.
    EXPECT_EQ(f.model.count(), 4);
    // Leaving one row is not an error, so no error box appears.
    EXPECT_TRUE(v.errors().empty());
}

// With ten populations and no factors, bars sit from y = 11 for Fst1 down to y = 2 for Fst10. The
// colours repeat every nine, so Fst10 takes the colour of Fst1.
TEST(ViewSummary, TenPopulationsTakeTheNineColoursInTurn)
{
    std::vector<FstRow> rows;
    add_rows(rows, 6, 1, 10, 0);
    Viewer v;
    v.boxes.answers.push_back(platform::Answer::No);
    TForm3& f = v.start({write_file("ten.fst", fst_text(rows))});
    const auto& bars = f.hpdis.items();
    ASSERT_EQ(bars.size(), 10u);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE(bars[i].label);
        EXPECT_EQ(bars[i].y, 11 - static_cast<double>(i));
        EXPECT_EQ(bars[i].label, "Fst" + std::to_string(i + 1));
        const Rgb c = ViewState::hpdi_colors[i % 9];
        EXPECT_EQ(bars[i].color, platform::Color::rgb(c.r, c.g, c.b));
        EXPECT_LE(bars[i].start, bars[i].end);
    }
    // Bars 9 and 3 check that the first table colour is red and the fourth white.
    EXPECT_EQ(bars[9].color, platform::colors::red);
    EXPECT_EQ(bars[3].color, platform::colors::white);
}

// A first line of words makes the reader take no row. The window still opens on the Summary page,
// with no bars or intervals and an empty but visible memo. It shows no error and writes no report.
TEST(ViewSummary, NoRowsInRangeShowNoBarsAndAnEmptyMemo)
{
    // A trace file whose first line is text holds no row.
    Viewer v;
    const std::string path = write_file("words.fst", "iteration sigma likelihood\n1 2 3\n");
    TForm3& f = v.start({path, factors2(), "0"});
    EXPECT_EQ(view_state.nb_rows, 0);
    EXPECT_EQ(f.Pages.active_page_index(), 1);
    EXPECT_EQ(f.model.count(), 0);
    EXPECT_EQ(f.hpdis.count(), 0);
    EXPECT_EQ(f.mModel.line_count(), 0);
    EXPECT_TRUE(f.mModel.visible());
    EXPECT_TRUE(v.errors().empty());
    EXPECT_FALSE(exists((scratch_dir() / "words_res.txt").string()));
}

// The trace has nine rows of model 4 with P = 3 and K = 2. Each factor plot has one point per
// population, placed at the raw values written by factors2.
TEST(ViewSummary, FactorPlotsFollowTheChosenTermsAndTheLogit)
{
    std::vector<FstRow> rows;
    add_rows(rows, 9, 4, 3, 2);
    Viewer v;
    TForm3& f = v.start({write_file("plots.fst", fst_text(rows)), factors2(), "0"});
    ASSERT_EQ(f.G1_serie.count(), 3);
    ASSERT_EQ(f.G2_serie.count(), 3);
    EXPECT_EQ(f.G1_graph.title(), "Fst against G1");
    EXPECT_EQ(f.G2_graph.title(), "Fst against G2");
    EXPECT_EQ(f.G1_serie.xs(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(f.G2_serie.xs(), (std::vector<double>{10, 20, 30}));
    const double m1 = view_state.fst_stats.mean[0];
    // A point's y is the logit of that population's mean Fst, log(m / (1 - m)); a mean of 0.2
    // would plot at log 0.25, about -1.386.
    EXPECT_DOUBLE_EQ(f.G1_serie.y(0), std::log(m1 / (1 - m1)));

    // Choosing item 1 of the first combo puts G2 on the first plot, in both its title and its x
    // values.
    ASSERT_TRUE(choose(f.Combo_G1, 1));
    EXPECT_EQ(f.G1_graph.title(), "Fst against G2");
    EXPECT_EQ(f.G1_serie.xs(), (std::vector<double>{10, 20, 30}));
}

TEST(ViewSummary, ThirtyFactorsThroughTheWindow)
{
    // A factor file of 30 keys for 2 populations, and a trace whose model numbers differ only
    // beyond 2^24 (sigma² is the row number, to tell the rows apart).
    std::string keys;
    for (int k = 1; k <= 30; ++k)
        keys += "[f" + std::to_string(k) + "]= " + std::to_string(k) + " " + std::to_string(10 * k) + "\n";
    // big and big - 1 are neighbours above 2^24, and so are top and top - 1. The rows hold big
    // three times, top twice, and big - 1, top - 1 and 5 once each, so big is best with 3 of 8
    // rows.
    const int big = 16777217, top = 1073741824;
    const int models[] = {top, big, big - 1, big, top - 1, top, big, 5};
    std::vector<FstRow> rows;
    for (int i = 0; i < 8; ++i) {
        FstRow r;
        // sigma² equals the row index, so the Details series shows which rows a filter kept.
        r.sigma2 = i;
        r.fst = {0.1 + 0.01 * i, 0.2};
        r.model = models[i];
        r.a0 = -1 - 0.05 * (i % 4);
        for (int f = 1; f <= 30; ++f)
            r.coef.push_back(0.1 * f + 0.02 * (i % 3));
        rows.push_back(r);
    }
    Viewer v;
    const std::string path = write_file("k30.fst", fst_text(rows));
    // The report of an earlier run is removed so that the read below sees this run's file.
    std::filesystem::remove(scratch_dir() / "k30_res.txt");
    TForm3& f = v.start({path, write_file("factors30.txt", keys)});
    // With a factor file given and no interaction argument, no box is shown at all.
    EXPECT_TRUE(v.boxes.boxes.empty()) << v.boxes.last_text();
    EXPECT_EQ(view_state.nb_terms, 30);
    EXPECT_EQ(view_state.nb_fst_cols, 2);
    EXPECT_EQ(f.xi.items().back(), "alpha30");
    EXPECT_EQ(f.Combo_G1.item_count(), 30);
    std::vector<double> bars;
    for (int b = 0; b < f.model.count(); ++b)
        bars.push_back(f.model.x(b));
    // There is one bar per visited model, in ascending order, and each pair of neighbours stays
    // apart.
    EXPECT_EQ(bars, (std::vector<double>{5, big - 1, big, top - 1, top}));
    EXPECT_EQ(view_state.best_model, big);
    // Both filters print the model numbers in full decimal.
    const std::vector<std::string> choices{"All", "5", "16777216", "16777217", "1073741823", "1073741824"};
    EXPECT_EQ(f.Model_only.items(), choices);
    EXPECT_EQ(f.Model_only2.items(), choices);

    // The report lists the two populations and the five visited models.
    const std::string report = read_file((scratch_dir() / "k30_res.txt").string());
    // Two populations give a Pop2 column and no Pop3.
    EXPECT_NE(report.find("\nPop2   "), std::string::npos) << report;
    EXPECT_EQ(report.find("\nPop3"), std::string::npos) << report;
    // Model 5 holds 1 of 8 rows, 0.125, and its line comes before that of 16777216; the model
    // lines follow a blank line.
    EXPECT_NE(report.find("  \n\nP(model=5)= 0.125  (Constant, G3)\nP(model=16777216)= 0.125  (Constant, G24, "),
              std::string::npos)
        << report;
    // big holds 3 of 8 rows, 0.375, and its model has G25 alone beside the constant.
    EXPECT_NE(report.find("\nP(model=16777217)= 0.375  (Constant, G25)\n"), std::string::npos) << report;
    // The factor probabilities follow the model lines after a blank line, starting with G1.
    EXPECT_NE(report.find(")\n\nP(G1)= "), std::string::npos) << report;

    // A model chosen on the Details page takes its own rows only.
    ASSERT_TRUE(platform::testing::change_page(f.Pages, 0));
    // Item 3 of the Details filter is big, after All, 5 and big - 1, and the Summary filter
    // follows to the same index. The series keeps rows 1, 3 and 6, whose sigma² are their indices.
    ASSERT_TRUE(choose(f.Model_only2, 3));
    EXPECT_EQ(view_state.model_filter, big);
    EXPECT_EQ(f.Model_only.item_index(), 3);
    EXPECT_EQ(f.Serie.ys(), (std::vector<double>{1, 3, 6}));

    click(f.model_help);
    const std::string help = v.boxes.last_text();
    EXPECT_NE(help.find("\nModel 16777217: Constant, G25\n"), std::string::npos) << help;
    // The count is two newlines after the header plus one per visited model: 2 + 5.
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 2 + 5);
}
