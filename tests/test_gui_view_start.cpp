// How files come into the viewer window: the command line, "Open data file", a drop, "Reload",
// "Open factor file"; the page-change rule, "Always on top", commands that arrive while a
// load or a Summary is pumping messages, and named pipes or devices named on any of these roads.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <qcustomplot.h>

#include "platform/convert.h"

#include "data_loader.h"
#include "factor_file.h"
#include "file_faults.h"
#include "platform/files.h"
#include "model_summary.h"
#include "report.h"
#include "test_gui_view_support.h"

using namespace viewwin_test;
using platform::Answer;
using platform::testing::change_page;
using platform::testing::choose;
using platform::testing::click;
using platform::testing::drop_files;

namespace {

// P = 3 populations, two factor coefficients; models 1 to 4.
std::string fst_k2(const std::string& name, int n = 24)
{
    // Models cycle 1, 2, 3, 4 over the rows, so row i is of model 1 + i % 4 and every model has n
    // / 4 rows when n is a multiple of 4.
    std::vector<FstRow> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({1 + 0.1 * (i % 4), {0.1 + 0.01 * (i % 3), 0.2 + 0.01 * (i % 5), 0.3 - 0.01 * (i % 2)},
                        1 + i % 4, -1 + 0.01 * i, {0.2 + 0.01 * (i % 3), -0.1 * (i % 2)}});
    return write_file(name, fst_text(rows));
}

// P = 3 populations under two factors and the interaction; model 5 most often.
std::string fst_inter(const std::string& name)
{
    // Rows where i % 3 is not 0 are of model 5 and the rest of model 2: 13 and 7 rows of the 20.
    std::vector<FstRow> rows;
    for (int i = 0; i < 20; ++i)
        rows.push_back({1 + 0.1 * (i % 3), {0.1 + 0.01 * (i % 3), 0.2, 0.3 + 0.01 * (i % 2)}, i % 3 ? 5 : 2,
                        -1 + 0.01 * i, {0.2, 0.1, 0.05 * (i % 2)}});
    return write_file(name, fst_text(rows));
}

// One value per population for each of the two keys, three populations in all.
std::string factors2() { return write_file("factors2.txt", "[G1]= 1 2 3\n[G2]= 10 20 30\n"); }

// P = 2 populations, no factor: the trace file of a run without factors.
std::string fst_k0(const std::string& name)
{
    // Every row is of model 1 and has no coefficient, as a run without factors writes.
    std::vector<FstRow> rows;
    for (int i = 0; i < 24; ++i)
        rows.push_back({1 + 0.1 * (i % 4), {0.1 + 0.01 * (i % 3), 0.2}, 1, -1 + 0.01 * i, {}});
    return write_file(name, fst_text(rows));
}

// Row i holds i * 0.5, so 7 rows run from 0 to 3 with a mean of 1.5.
std::string plain(const std::string& name, int rows)
{
    std::vector<double> v;
    for (int i = 0; i < rows; ++i)
        v.push_back(i * 0.5);
    return write_file(name, column_text(v));
}

// The report path that a start with a trace file, factors and a digit writes to.
std::string report_of(const std::string& data) { return auto_report_path(data); }

} // namespace

TEST(ViewStart, NoArgument)
{
    Viewer v;
    TForm3& f = v.start({});
    // With no file, every control that reads data is disabled.
    for (const platform::Control* c : std::initializer_list<const platform::Control*>{
             &f.xi, &f.mean, &f.histo, &f.density, &f.normal, &f.Cutin, &f.Cutout, &f.Tburnin, &f.Tburnout,
             &f.Locus, &f.Allele, &f.Model_only2})
        EXPECT_FALSE(c->enabled());
    for (const platform::Control* c :
         std::initializer_list<const platform::Control*>{&f.Allele, &f.Locus, &f.Lallele, &f.Llocus})
        EXPECT_FALSE(c->visible());
    EXPECT_EQ(f.caption(), "TOBIR v2.0 Plot Window");
    // Without a file the window stays on the Summary page, and a change to the Details page is
    // refused.
    EXPECT_EQ(f.Pages.active_page_index(), 1);
    EXPECT_FALSE(change_page(f.Pages, 0));
    EXPECT_EQ(f.Pages.active_page_index(), 1);
    EXPECT_TRUE(v.boxes.boxes.empty());
}

TEST(ViewStart, OneFstFileAsksForTheFactors)
{
    std::vector<FstRow> no_factor_rows;
    for (int i = 0; i < 24; ++i)
        no_factor_rows.push_back({1 + 0.1 * (i % 4), {0.1 + 0.01 * (i % 3), 0.2}, 1, -1 + 0.01 * i, {}});
    // The answers are queued in the order the questions come; the factor file is queued only when
    // Yes leads to its dialog.
    struct Case {
        const char* name;
        std::string path;
        std::vector<Answer> answers;
        bool choose_factors;
        int terms;
        std::vector<std::string> questions;
    };
    const Case cases[] = {
        {"answer No", write_file("one0.fst", fst_text(no_factor_rows)), {Answer::No}, false, 0,
         {"Did you include environmental factors ?"}},
        {"Yes, a file of two keys, no interaction",
         fst_k2("one2.fst"),
         {Answer::Yes, Answer::No},
         true,
         2,
         {"Did you include environmental factors ?", "Did you include interaction ?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Viewer v;
        v.boxes.answers.assign(c.answers.begin(), c.answers.end());
        if (c.choose_factors)
            v.boxes.files.push_back(factors2());
        const std::string& path = c.path;
        // A start from the command line titles the window "Pot: ", where Open and a drop use
        // "Plot: ".
        TForm3& f = v.start({path});
        EXPECT_EQ(v.questions(), c.questions);
        EXPECT_EQ(view_state.nb_terms, c.terms);
        EXPECT_EQ(f.caption(), "Pot: " + path);
        EXPECT_EQ(f.Pages.active_page_index(), 1);
        EXPECT_EQ(view_state.nb_rows, 24);
        EXPECT_GT(f.model.count(), 0);
        // With the path alone and no third argument, the start writes no report.
        EXPECT_FALSE(exists(report_of(path)));
        if (c.terms == 0) {
            EXPECT_EQ(f.G1_serie.count(), 0);
            EXPECT_EQ(f.Combo_G1.item_count(), 0);
            EXPECT_EQ(f.Combo_G2.item_count(), 0);
        } else {
            EXPECT_EQ(f.Combo_G1.items(), (std::vector<std::string>{"G1", "G2"}));
            EXPECT_EQ(f.G1_serie.count(), 3);
        }
    }
}

TEST(ViewStart, FstFactorsAndZeroWriteTheReportWithoutADialog)
{
    Viewer v;
    const std::string path = fst_k2("auto.fst");
    // Removes a report left by an earlier run, so the existence check below reflects this start
    // only.
    std::filesystem::remove(report_of(path));
    TForm3& f = v.start({path, factors2(), "0"});
    EXPECT_TRUE(v.boxes.boxes.empty());
    EXPECT_TRUE(v.boxes.file_requests.empty());
    EXPECT_EQ(f.Pages.active_page_index(), 1);
    // Once the start has written the report, the automatic save is off again.
    EXPECT_FALSE(view_state.auto_save);
    EXPECT_EQ(view_state.inter_arg, 0);
    EXPECT_EQ(view_state.nb_terms, 2);
    ASSERT_TRUE(exists(report_of(path)));
    const std::string report = read_file(report_of(path));
    // rfind at position 0 tests that the report begins with these header lines.
    EXPECT_EQ(report.rfind("       Fst statistics:                    Factors: \n"
                           "       mean    mode        95% HPDI       G1      G2      \n"
                           "Pop1   ",
                           0),
              0u)
        << report;
    EXPECT_NE(report.find("\nHighest probaility model: "), std::string::npos);
    // The file on disk is what the core formats for this state.
    EXPECT_EQ(report, format_report(view_state, 0, 0).value_or(""));
}

TEST(ViewStart, OtherFilesIgnoreTheFurtherArguments)
{
    const std::string frq = write_file("extra.frq", "0 2 0.5 0.5\n1 2 0.25 0.75\n2 2 0.5 0.5\n");
    const std::string txt = plain("extra.txt", 5);
    for (const std::string& path : {frq, txt}) {
        SCOPED_TRACE(path);
        Viewer v;
        TForm3& f = v.start({path, factors2(), "0"});
        EXPECT_TRUE(v.boxes.boxes.empty());
        EXPECT_EQ(f.Pages.active_page_index(), 0);
        EXPECT_EQ(view_state.nb_terms, 0);
        EXPECT_GT(view_state.nb_rows, 0);
        // The report name that a trace file of the same stem would get, by replacing its
        // four-character extension with "_res.txt".
        EXPECT_FALSE(exists(path.substr(0, path.size() - 4) + "_res.txt"));
        // A file that is not an Fst trace keeps the window on the Details page.
        EXPECT_FALSE(change_page(f.Pages, 1));
    }
}

TEST(ViewStart, AnUnreadableDataFileDoesNotEndTheStart)
{
    Viewer v;
    const std::string path = (scratch_dir() / "missing.fst").string();
    // The start goes on with zero rows and no box when the data file cannot be read.
    TForm3& f = v.start({path, factors2(), "0"});
    EXPECT_EQ(f.caption(), "Pot: " + path);
    EXPECT_EQ(view_state.nb_rows, 0);
    EXPECT_TRUE(v.boxes.boxes.empty());
    EXPECT_FALSE(exists(report_of(path)));
}

TEST(ViewStart, ADropOpensTheFirstFileWhole)
{
    // Three folders of 100 characters: the path runs well past 255 characters.
    const std::string folder = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f');
    const std::vector<double> values = {1, 2, 3, 4, 5, 6};
    const std::string first = write_file(folder + "/first.txt", column_text(values));
    // Checks that the path is really longer than 300 characters, so a shortened path could not
    // match.
    ASSERT_GT(first.size(), 300u);
    const std::string second = fst_k2("second.fst");
    const std::string third = plain("third.txt", 3);

    Viewer v;
    TForm3& f = v.start({});
    // Only the first of the three dropped files is opened; the others leave no trace in the state.
    drop_files(f, {first, second, third});
    EXPECT_EQ(f.data_path, first);
    EXPECT_EQ(f.caption(), "Plot: " + first);
    EXPECT_EQ(view_state.nb_rows, 6);
    // The values 1 to 6 have a mean of 3.5.
    EXPECT_EQ(f.m.text(), "3.5");
    EXPECT_EQ(f.Pages.active_page_index(), 0);
    EXPECT_TRUE(v.boxes.boxes.empty());
    EXPECT_TRUE(f.xi.enabled());
}

TEST(ViewStart, ADroppedFstFileStartsWithoutFactorTermsOrInteraction)
{
    Viewer v;
    const std::string path = fst_k2("inter.fst");
    TForm3& f = v.start({path, factors2(), "1"});
    ASSERT_TRUE(view_state.inter_flag);
    ASSERT_EQ(view_state.nb_terms, 3);

    // The window is put on the Details page first, to show that the dropped trace file moves it to
    // the Summary page.
    f.Pages.set_active_page(0);
    // The factor question of the drop is answered No.
    v.boxes.answers.push_back(Answer::No);
    drop_files(f, {fst_k2("dropped.fst")});
    EXPECT_EQ(view_state.nb_terms, 0);
    EXPECT_FALSE(view_state.inter_flag);
    EXPECT_EQ(view_state.inter_arg, -1);
    EXPECT_EQ(f.Pages.active_page_index(), 1);
    // With no term set, the three Fst values and two coefficients of each row all count as Fst
    // columns, which gives five bars.
    EXPECT_EQ(view_state.nb_fst_cols, 5); // 10 columns, no factor term
    EXPECT_EQ(f.hpdis.count(), 5);
    EXPECT_EQ(f.caption(), "Plot: " + f.data_path);
}

TEST(ViewStart, ReloadKeepsTheChosenColumnAndRedrawsTheFactorPlots)
{
    Viewer v;
    const std::string path = fst_k2("reload.fst", 24);
    TForm3& f = v.start({path, factors2(), "0"});
    ASSERT_TRUE(change_page(f.Pages, 0));
    // Chooses column item 4 on the Details page, which the reload must keep.
    ASSERT_TRUE(choose(f.xi, 4));
    const std::string mean_before = f.m.text();

    // More rows are flushed to the file meanwhile.
    fst_k2("reload.fst", 40);
    ASSERT_TRUE(change_page(f.Pages, 1));
    click(f.Refresh1);
    EXPECT_EQ(f.xi.item_index(), 4);
    EXPECT_EQ(view_state.nb_rows, 40);
    // The reload flag is down again once the reload ends.
    EXPECT_FALSE(view_state.reloading);
    EXPECT_EQ(f.Combo_G1.items(), (std::vector<std::string>{"G1", "G2"}));
    EXPECT_EQ(f.G1_serie.count(), 3);
    EXPECT_EQ(f.hpdis.count(), 3);
    EXPECT_EQ(view_state.nb_terms, 2);

    // On the Details page the Summary is not computed: the factor plots draw nothing unset.
    ASSERT_TRUE(change_page(f.Pages, 0));
    // The same reload on the Details page keeps the column but leaves the factor plots empty.
    click(f.Refresh1);
    EXPECT_EQ(f.xi.item_index(), 4);
    EXPECT_EQ(f.G1_serie.count(), 0);
    EXPECT_TRUE(v.errors().empty());
}

TEST(ViewStart, PageChangesNeedAnFstFile)
{
    Viewer v;
    TForm3& f = v.start({plain("pages.txt", 4)});
    EXPECT_EQ(f.Pages.active_page_index(), 0);
    // A plain table allows only the Details page.
    EXPECT_FALSE(change_page(f.Pages, 1));

    v.boxes.files.push_back(fst_k2("pages.fst"));
    v.boxes.answers.push_back(Answer::No);
    // Opening a trace file moves to the Summary page and then allows changes both ways.
    click(f.Open);
    EXPECT_EQ(f.Pages.active_page_index(), 1);
    EXPECT_TRUE(change_page(f.Pages, 0));
    EXPECT_TRUE(change_page(f.Pages, 1));
}

TEST(ViewStart, OpenDataFile)
{
    Viewer v;
    TForm3& f = v.start({});
    // No file is queued, so the dialog returns nothing and the state is left as it was.
    click(f.Open); // cancelled
    ASSERT_EQ(v.boxes.file_requests.size(), 1u);
    // The filter lists pairs of a description and a pattern, all split by bars.
    EXPECT_EQ(v.boxes.file_requests[0].filter,
              "Fst file (*.fst)|*.fst|Frequences file (*.frq)|*.frq|Other(*.*)|*.*");
    EXPECT_EQ(f.caption(), "TOBIR v2.0 Plot Window");
    EXPECT_TRUE(f.data_path.empty());

    const std::string path = fst_inter("open.fst");
    v.boxes.files.push_back(path);
    // The answers and files are queued in the order asked: the factor question, the factor file,
    // then the interaction question.
    v.boxes.answers.push_back(Answer::Yes);
    v.boxes.files.push_back(factors2());
    v.boxes.answers.push_back(Answer::Yes); // the interaction
    click(f.Open);
    EXPECT_EQ(f.caption(), "Plot: " + path);
    EXPECT_EQ(v.boxes.file_requests.back().filter, "Factors file (*.txt)|*.txt");
    EXPECT_EQ(view_state.nb_terms, 3);
    EXPECT_TRUE(view_state.inter_flag);
    // Three terms take three of the six columns after the fixed ones, leaving three Fst columns.
    EXPECT_EQ(view_state.nb_fst_cols, 3);
    EXPECT_EQ(f.model.count(), 5);
    // Model 5 holds 13 of the 20 rows, so it is the most probable.
    EXPECT_EQ(view_state.best_model, 5);
    EXPECT_EQ(f.Combo_G1.items(), (std::vector<std::string>{"G1", "G2", "G1*G2"}));
    EXPECT_TRUE(f.Openfactorfile.enabled());
    // Open writes no report, unlike a start with a factor file and a digit.
    EXPECT_FALSE(exists(report_of(path)));
}

namespace {

// The axis ranges that a chart shows once it is drawn.
std::vector<double> ranges_of(const platform::Chart& chart)
{
    // Redraws first, so that the ranges read are those of the data now loaded.
    chart.refresh();
    const QCustomPlot* p = chart.plot();
    return {p->xAxis->range().lower, p->xAxis->range().upper, p->yAxis->range().lower, p->yAxis->range().upper};
}

} // namespace

TEST(ViewStart, AFileWithNoRowsLeavesEveryChartEmpty)
{
    Viewer v;
    TForm3& f = v.start({});
    const std::vector<platform::Chart*> charts = {&f.Chart1, &f.G1_graph, &f.G2_graph, &f.Chart4, &f.Chart3};
    // The ranges of charts that never had a point.
    std::vector<std::vector<double>> blank;
    // The ranges of charts that have never held a point, the reference every empty chart must
    // match.
    for (const platform::Chart* chart : charts)
        blank.push_back(ranges_of(*chart));
    auto open = [&](const std::string& path) {
        v.boxes.files.push_back(path);
        ASSERT_TRUE(click(f.Open));
    };
    // The main chart, and with an Fst trace file the Summary charts too (the page of other
    // files is the Details page alone).
    auto expect_empty = [&](const char* when, bool fst) {
        SCOPED_TRACE(when);
        EXPECT_EQ(f.Serie.count(), 0);
        EXPECT_EQ(f.histogram.count(), 0);
        EXPECT_EQ(f.m.text(), "");
        if (fst) {
            EXPECT_EQ(f.model.count(), 0);
            EXPECT_EQ(f.hpdis.count(), 0);
            EXPECT_EQ(f.G1_serie.count(), 0);
            EXPECT_EQ(f.G2_serie.count(), 0);
        }
        // For a file other than an Fst trace, only the first chart, Chart1, is compared.
        for (std::size_t c = 0; c < (fst ? charts.size() : 1); ++c)
            EXPECT_EQ(ranges_of(*charts[c]), blank[c]) << "chart " << c;
    };

    // An Fst trace file with two factors draws every Summary chart; a plain table's second
    // column draws the main chart.
    v.boxes.files.push_back(fst_k2("drawn.fst"));
    v.boxes.answers.push_back(Answer::Yes);
    v.boxes.files.push_back(factors2());
    v.boxes.answers.push_back(Answer::No); // no interaction
    ASSERT_TRUE(click(f.Open));
    ASSERT_GT(f.model.count(), 0);
    ASSERT_GT(f.G1_serie.count(), 0);
    ASSERT_GT(f.hpdis.count(), 0);
    for (std::size_t c = 1; c < charts.size(); ++c)
        ASSERT_NE(ranges_of(*charts[c]), blank[c]) << "chart " << c;
    const std::string table = "1 10\n2 30\n3 20\n4 50\n";
    const std::string plain_table = write_file("table.txt", table);
    struct Case {
        const char* name;
        std::string path;
        bool fst; // answered No to the factor question
    };
    const Case cases[] = {
        {"the table with a header line", write_file("header.txt", "step value\n" + table), false},
        {"the empty Fst trace file of a run stopped in its burn-in", write_file("stopped.fst", ""), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(plain_table);
        // Column item 1 is the table's second column, which draws 10, 30, 20 and 50.
        ASSERT_TRUE(choose(f.xi, 1));
        ASSERT_EQ(f.Serie.ys(), (std::vector<double>{10, 30, 20, 50}));
        ASSERT_NE(ranges_of(f.Chart1), blank[0]);
        if (c.fst)
            v.boxes.answers.push_back(Answer::No);
        open(c.path);
        EXPECT_EQ(f.caption(), "Plot: " + c.path);
        // The header line alone is no data row, and an empty file has none either.
        EXPECT_EQ(view_state.nb_rows, 0);
        EXPECT_TRUE(f.xi.items().empty());
        EXPECT_EQ(f.Pages.active_page_index(), c.fst ? 1 : 0);
        expect_empty("after the load", c.fst);
        // A resize redraws the charts; it must not bring back the points of the earlier file.
        platform::testing::resize(f, 900, 820);
        expect_empty("after a resize", c.fst);
        platform::testing::resize(f, 798, 800);
    }
    EXPECT_TRUE(v.errors().empty()) << v.boxes.last_text();
}

TEST(ViewStart, OpenFactorFileWithTheInteractionLaysTheFileOutAgain)
{
    // 11 columns: 3 populations under two factors and the interaction, 4 under two factors.
    Viewer v;
    const std::string path = fst_inter("late.fst");
    TForm3& f = v.start({path, factors2(), "0"});
    // With two terms, the three coefficients of each row take two columns as terms, so four Fst
    // columns remain.
    ASSERT_EQ(view_state.nb_fst_cols, 4);

    // Only recorded while the Details page is shown.
    ASSERT_TRUE(change_page(f.Pages, 0));
    const std::string other = write_file("other.txt", "[G1]= 5 6 7 8\n[G2]= 1 1 2 2\n");
    v.boxes.files.push_back(other);
    click(f.Openfactorfile);
    EXPECT_EQ(view_state.factor_path, other);
    EXPECT_TRUE(v.questions().empty());
    // On the Details page the new file is recorded, but no question is asked and the terms stay at
    // 2.
    EXPECT_EQ(view_state.nb_terms, 2);

    ASSERT_TRUE(change_page(f.Pages, 1));
    v.boxes.files.push_back(factors2());
    v.boxes.answers.push_back(Answer::Yes);
    click(f.Openfactorfile);
    // On the Summary page the factor file brings back the interaction question, and Yes lays out
    // three terms and three Fst columns.
    EXPECT_EQ(v.questions(), (std::vector<std::string>{"Did you include interaction ?"}));
    EXPECT_EQ(view_state.nb_terms, 3);
    EXPECT_TRUE(view_state.inter_flag);
    EXPECT_EQ(view_state.nb_fst_cols, 3);
    EXPECT_EQ(view_state.coef_stats.size(), 4u);
    EXPECT_EQ(f.model.count(), 5);
    EXPECT_EQ(view_state.best_model, 5);
    EXPECT_EQ(f.Combo_G1.items(), (std::vector<std::string>{"G1", "G2", "G1*G2"}));
    EXPECT_EQ(f.hpdis.count(), 3);
    EXPECT_TRUE(v.errors().empty());
}

TEST(ViewStart, AlwaysOnTopToggles)
{
    Viewer v;
    TForm3& f = v.start({});
    click(f.Alwaysontop);
    EXPECT_TRUE(f.Alwaysontop.checked());
    EXPECT_TRUE(f.stay_on_top());
    click(f.Alwaysontop);
    EXPECT_FALSE(f.Alwaysontop.checked());
    EXPECT_FALSE(f.stay_on_top());
}

TEST(ViewStart, CommandsDuringALoadWaitForItsEnd)
{
    Viewer v;
    TForm3& f = v.start({});
    const std::string first = plain("first.txt", 50);
    const std::string second = plain("second.txt", 7);
    v.boxes.files.push_back(first);
    int seen_rows = -1;
    // The action runs while the load pumps messages, before the load has finished.
    v.pump.action = [&] {
        // In the middle of the first load: the drop and the reload wait; the last one wins.
        click(f.Refresh1);
        drop_files(f, {second});
        seen_rows = view_state.nb_rows;
    };
    click(f.Open);
    // While the first load pumps messages, its rows are not yet in the state, so the count is
    // still 0.
    EXPECT_EQ(seen_rows, 0); // the first file had not replaced the columns yet
    EXPECT_EQ(f.data_path, second);
    EXPECT_EQ(view_state.nb_rows, 7);
    EXPECT_EQ(f.caption(), "Plot: " + second);
    // The seven rows of the second file, 0 to 3 in steps of 0.5, have a mean of 1.5.
    EXPECT_EQ(f.m.text(), "1.5");
    EXPECT_TRUE(v.errors().empty());
}

TEST(ViewStart, AFilterChangeDuringASummaryIsComputedAfterIt)
{
    Viewer v;
    TForm3& f = v.start({fst_k2("nested.fst", 40), factors2(), "0"});
    ASSERT_EQ(f.hpdis.count(), 3);
    // The pump runs this choice while the Summary for model 1 is being computed.
    v.pump.action = [&] { choose(f.Model_only, 2); };
    choose(f.Model_only, 1);
    // The Summary ends with the filter chosen last, not with a mix of the two.
    EXPECT_EQ(view_state.model_filter, 2);
    EXPECT_EQ(f.Model_only.item_index(), 2);
    EXPECT_EQ(f.Model_only2.item_index(), 2);
    EXPECT_EQ(f.hpdis.count(), 3);
    // Model 2 rows are those with i % 4 == 1: i = 1, 5, ..., 37, ten rows whose i % 3 sum to 10,
    // so the mean is 0.1 + 0.01 = 0.11.
    std::vector<double> model2;
    for (int i = 0; i < 40; ++i)
        if (i % 4 == 1)
            model2.push_back(0.1 + 0.01 * (i % 3));
    double mean = 0;
    for (double x : model2)
        mean += x;
    mean /= static_cast<double>(model2.size());
    EXPECT_NEAR(view_state.fst_stats.mean[0], mean, 1e-6);
    EXPECT_TRUE(v.errors().empty());
}

TEST(ViewStart, ProgramWritesTheReportAtStart)
{
    const auto dir = scratch_dir() / "process";
    std::filesystem::create_directories(dir);
    const std::string data = (dir / "a.fst").string();
    const std::string factors = (dir / "factors.txt").string();
    // The fixture files are copied into a scratch folder, so the report is written beside the copy
    // and not beside the fixture.
    std::filesystem::copy_file(fixture("a.fst"), data, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(fixture("factors.txt"), factors, std::filesystem::copy_options::overwrite_existing);
    const std::string report = (dir / "a_res.txt").string();

    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program runs as its own process with the offscreen platform, so it needs no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    viewer.setProcessEnvironment(env);
    viewer.start(QString(TOBIR_BIN_DIR) + "/tobir_view",
                 QStringList{QString::fromStdString(data), QString::fromStdString(factors), "0"});
    ASSERT_TRUE(viewer.waitForStarted(10000));
    // Polls every 50 ms for up to 20 s, until the report holds the marker text that the loop looks
    // for.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string text;
    while (std::chrono::steady_clock::now() < until) {
        text = read_file(report);
        if (text.find("sigma\xC2\xB2 ") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The window stays open after the report is written, so the process is ended here.
    viewer.kill();
    viewer.waitForFinished(5000);
    EXPECT_EQ(text, read_file(fixture("a_res.txt")));
}

namespace {

// The report that the core gives for `path` read afresh with two factor terms, the cuts and
// the model filter given: what "Save results as..." must write.
std::string fresh_report(const std::string& path, int64_t cutin, int64_t cutout, int32_t filter)
{
    // A separate state and a pump that does nothing, so the report does not depend on the window.
    ViewState vs;
    platform::NullPump pump;
    // The terms are set before the load, as the column layout depends on the number of terms.
    set_factor_terms(vs, 2, false);
    EXPECT_TRUE(load_data_file(vs, path, pump));
    vs.factor_path = factors2();
    read_factor_file(vs);
    vs.model_filter = filter;
    compute_summary(vs, cutin, cutout, pump);
    // A missing report becomes "no report", which never equals a written file.
    return format_report(vs, cutin, cutout).value_or("no report");
}

} // namespace

TEST(ViewSaveResults, EveryLineComesFromTheRowsBetweenTheCutsUnderTheFilter)
{
    Viewer v;
    const std::string path = fst_k2("cuts.fst", 40);
    TForm3& f = v.start({path, factors2(), "0"});
    // The report written at start-up is the fresh report with no cut and no filter.
    ASSERT_EQ(read_file(report_of(path)), fresh_report(path, 0, 0, 0));
    const std::string chosen = (scratch_dir() / "chosen_res.txt").string();

    struct Case {
        const char* name;
        const char* cutin;
        const char* cutout;
        int filter_item; // item of Model_only2, chosen on the Details page
        bool reload_first;
    };
    const Case cases[] = {
        {"a burn-in", "7", "0", 0, false},
        {"both cuts", "5", "9", 0, false},
        {"a model chosen on the Details page", "0", "0", 3, false},
        {"cuts and a model", "6", "2", 2, false},
        {"after Reload on the Details page", "0", "0", 0, true},
        {"cuts, then Reload on the Details page", "10", "0", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cuts and Model_only2 are on the Details page, so the test moves there first.
        if (f.Pages.active_page_index() != 0) {
            ASSERT_TRUE(change_page(f.Pages, 0));
        }
        platform::testing::paste(f.Cutin, c.cutin);
        platform::testing::paste(f.Cutout, c.cutout);
        ASSERT_TRUE(choose(f.Model_only2, c.filter_item));
        if (c.reload_first)
            click(f.Refresh1);
        // Removes the file of the last case, so an old report cannot pass the comparison.
        std::filesystem::remove(chosen);
        v.boxes.files.push_back(chosen);
        click(f.save_res);
        EXPECT_TRUE(v.boxes.texts(platform::testing::BoxKind::Message).empty()) << v.boxes.last_text();
        // The cut texts are read as integers and the filter item is used as the model number, as
        // the window does.
        EXPECT_EQ(read_file(chosen), fresh_report(path, std::stoi(c.cutin), std::stoi(c.cutout), c.filter_item));
        // The Summary page shows what the report says.
        EXPECT_EQ(view_state.model_filter, c.filter_item);
        // fst_k2 has four models; the bars hold their shares, which sum to 1.
        EXPECT_EQ(f.model.count(), 4);
        double shown = 0;
        for (int b = 0; b < f.model.count(); ++b)
            shown += f.model.y(b);
        EXPECT_DOUBLE_EQ(shown, 1.0);
    }
}

TEST(ViewSaveResults, AReportThatCannotBeWrittenSaysWhy)
{
    std::vector<FstRow> no_model;
    // Every row has model 0, which no row may have as a valid model number.
    for (int i = 0; i < 6; ++i)
        no_model.push_back({1, {0.1, 0.2, 0.3}, 0, -1, {0.2, 0.1}});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // An empty optional stands for a cancelled save dialog.
        std::optional<std::string> file; // the save dialog's answer
        bool dialog;                     // the save dialog is shown
        std::string message;             // empty: nothing shown
        const char* cutin = "0";         // the burn-in typed before the command
        const char* cutout = "0";
        std::string error = "";          // the exception box
        int filter = 0;                  // the model chosen in Model_only
    };
    const std::string nowhere = "/no/such/folder/results.txt";
    const std::string chosen = (scratch_dir() / "refused_res.txt").string();
    const std::string no_frq = write_file("refused.frq", "10 2 0.5 0.5\n20 2 0.4 0.6\n30 2 0.3 0.7\n");
    const std::string pipe_path = (scratch_dir() / "pipe_res.txt").string();
    // A pipe with a reader, so that a write into it would be seen rather than block.
    const PipeWithReader pipe(pipe_path);
    const Case cases[] = {
        {"no Fst trace file", {plain("refused.txt", 5)}, chosen, false,
         "The results were not written: no Fst trace file is loaded."},
        {"a frequency trace file", {no_frq}, chosen, false, "The results were not written: no Fst trace file is loaded."},
        {"a header line and no row", {write_file("norow.fst", "it sigma ll\n"), factors2(), "0"}, chosen, false,
         "The results were not written: the Fst trace file has no rows."},
        {"the empty file of a run stopped in its burn-in", {write_file("empty.fst", ""), factors2(), "0"}, chosen,
         false, "The results were not written: the Fst trace file has no rows."},
        {"no valid model number", {write_file("nomodel.fst", fst_text(no_model)), factors2(), "0"}, chosen, false,
         "The results were not written: no row between the burn-in and the burn-out has a valid model number."},
        {"a folder that does not exist", {fst_k2("nowhere.fst"), factors2(), "0"}, nowhere, true,
         "The results could not be written to " + nowhere + "."},
        {"the dialog cancelled", {fst_k2("cancel.fst"), factors2(), "0"}, std::nullopt, true, ""},
        {"a named pipe", {fst_k2("pipe.fst"), factors2(), "0"}, pipe_path, true,
         platform::special_output_message(pipe_path)},
        {"the burn-in emptied", {fst_k2("noburnin.fst"), factors2(), "0"}, chosen, false, "", "", "0",
         "Burn-in: '' is not a valid integer value"},
        {"the burn-out emptied", {fst_k2("noburnout.fst"), factors2(), "0"}, chosen, false, "", "0", "",
         "Burn-out: '' is not a valid integer value"},
        // The rows left by the cuts are of models 1 and 2 only.
        {"a model that no row between the cuts is of", {fst_k2("nofilterrow.fst"), factors2(), "0"}, chosen, false,
         "The results were not written: no row between the burn-in and the burn-out is of model 3, the model chosen.",
         "0", "22", "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Viewer v;
        TForm3& f = v.start(c.args);
        std::filesystem::remove(chosen);
        platform::testing::paste(f.Cutin, c.cutin);
        platform::testing::paste(f.Cutout, c.cutout);
        if (c.filter != 0) {
            ASSERT_TRUE(choose(f.Model_only, c.filter));
        }
        // Clears the boxes of the start, so only those of the save command are compared.
        v.boxes.boxes.clear();
        v.boxes.file_requests.clear();
        v.boxes.files.push_back(c.file);
        click(f.save_res);
        EXPECT_EQ(v.boxes.texts(platform::testing::BoxKind::Message),
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        EXPECT_EQ(v.errors(), c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        EXPECT_EQ(v.boxes.file_requests.size(), c.dialog ? 1u : 0u);
        // No case leaves a file at the chosen path.
        EXPECT_FALSE(exists(chosen));
    }
    // Nothing reached the pipe in any case.
    EXPECT_EQ(pipe.written(), "");
}

// A named pipe where the report is written at start-up would hold the start: it is named, and the
// window opens as without a report.
TEST(ViewStart, ANamedPipeInTheReportsPlaceIsNamedAndTheWindowOpens)
{
    const std::string data = fst_k2("piped.fst");
    // The report name for a start with a trace file, a factor file and a digit: the stem of the
    // data path with "_res.txt".
    const std::string report = data.substr(0, data.size() - 4) + "_res.txt";
    const PipeWithReader pipe(report);
    Viewer v;
    TForm3& f = v.start({data, factors2(), "0"});
    EXPECT_EQ(v.boxes.texts(platform::testing::BoxKind::Message),
              std::vector<std::string>{platform::special_output_message(report)});
    EXPECT_EQ(pipe.written(), "");
    // After the message the window still opens on the Summary page.
    EXPECT_EQ(f.Pages.active_page_index(), 1);
}

TEST(ViewStart, TheRunsNumberOfFactorsLaysTheTraceOutWithoutAQuestion)
{
    // Six populations, as in the example data; the factor files hold more keys than the runs
    // used.
    const std::string two_keys = write_file("keys2.txt", "[alti]= 1 2 3 4 5 6\n[temp]= 7 8 9 10 11 12\n");
    const std::string five_keys = write_file("keys5.txt", "[k1..]= 1 2 3 4 5 6\n[k2..]= 7 8 9 10 11 12\n"
                                                          "[k3..]= 2 2 3 3 4 4\n[k4..]= 0 1 0 1 0 1\n"
                                                          "[k5..]= 9 9 9 8 8 8\n");
    // A trace with six populations, the given number of coefficients per row, and models cycling
    // from 1 to the given count.
    auto trace = [](const std::string& name, int coefficients, int models) {
        std::vector<FstRow> rows;
        for (int i = 0; i < 30; ++i) {
            FstRow r;
            r.sigma2 = 1 + 0.1 * (i % 4);
            for (int p = 1; p <= 6; ++p)
                r.fst.push_back(0.05 * p + 0.01 * (i % 3));
            r.model = 1 + i % models;
            r.a0 = -1 - 0.01 * i;
            for (int c = 0; c < coefficients; ++c)
                r.coef.push_back(0.1 * (c + 1) + 0.01 * (i % 5));
            rows.push_back(r);
        }
        return write_file(name, fst_text(rows));
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int terms;
        bool inter;
        std::vector<std::string> term_items;
        int models;
    };
    // The fourth argument gives the run's factor count; a third argument of 1 adds the interaction
    // only when that count is 2.
    const Case cases[] = {
        {"no factor, two keys", {trace("f0.fst", 0, 1), two_keys, "0", "0"}, 0, false, {}, 1},
        {"no factor, no factor file", {trace("f0n.fst", 0, 1), "/no/such/factors.txt", "0", "0"}, 0, false, {}, 1},
        {"one factor, two keys", {trace("f1.fst", 1, 2), two_keys, "0", "1"}, 1, false, {"G1"}, 2},
        {"two factors, five keys", {trace("f2.fst", 2, 4), five_keys, "0", "2"}, 2, false, {"G1", "G2"}, 4},
        {"two factors and the interaction, five keys",
         {trace("f2i.fst", 3, 5), five_keys, "1", "2"}, 3, true, {"G1", "G2", "G1*G2"}, 5},
        {"three factors, five keys", {trace("f3.fst", 3, 8), five_keys, "0", "3"}, 3, false, {"G1", "G2", "G3"}, 8},
        {"the digit 1 means nothing for three factors",
         {trace("f3i.fst", 3, 8), five_keys, "1", "3"}, 3, false, {"G1", "G2", "G3"}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Viewer v;
        std::filesystem::remove(report_of(c.args[0]));
        TForm3& f = v.start(c.args);
        EXPECT_TRUE(v.boxes.boxes.empty()) << v.boxes.last_text();
        EXPECT_EQ(view_state.nb_terms, c.terms);
        EXPECT_EQ(view_state.inter_flag, c.inter);
        EXPECT_EQ(view_state.nb_fst_cols, 6);
        const std::vector<std::string> columns = f.xi.items();
        // Three leading columns, six Fst columns, the Model column, one more column, and one
        // column per term.
        ASSERT_EQ(columns.size(), 3u + 6u + 1u + 1u + static_cast<std::size_t>(c.terms));
        EXPECT_EQ(columns[8], "Fst6");
        EXPECT_EQ(columns[9], "Model");
        EXPECT_EQ(f.Combo_G1.items(), c.term_items);
        EXPECT_EQ(f.model.count(), c.models);
        EXPECT_EQ(f.hpdis.count(), 6);
        // One item more than there are models: filter 0, as used throughout, keeps every row.
        EXPECT_EQ(f.Model_only.item_count(), c.models + 1);
        ASSERT_TRUE(exists(report_of(c.args[0])));
        EXPECT_EQ(read_file(report_of(c.args[0])), format_report(view_state, 0, 0).value_or("none"));
        if (c.terms > 0) {
            // The first key of the sixth population is 6 in both factor files.
            EXPECT_EQ(view_state.factor_table[5][0], 6.0f);
        }
    }
}

TEST(ViewStart, AFourthArgumentThatIsNoFactorCountIsIgnored)
{
    // As with three arguments: the digit 0 fixes two terms.
    const std::string path = fst_k2("fourth.fst");
    const std::string keys = write_file("keys3.txt", "[a..]= 1 2 3\n[b..]= 4 5 6\n[c..]= 7 8 9\n");
    // None of these is a digit of a run's factor count, so each falls back to the three-argument
    // rule.
    for (const char* fourth : {"31", "-1", "2x", "", " 2", "100"}) {
        SCOPED_TRACE(fourth);
        Viewer v;
        TForm3& f = v.start({path, keys, "0", fourth});
        EXPECT_EQ(view_state.run_factors, -1);
        EXPECT_EQ(view_state.nb_terms, 2);
        // The combo lists the three keys of the file, while the terms stay at 2.
        EXPECT_EQ(f.Combo_G1.items(), (std::vector<std::string>{"G1", "G2", "G3"}));
    }
}

TEST(ViewStart, TheRunsFactorsLastUntilAnotherFileIsOpened)
{
    Viewer v;
    const std::string path = fst_k2("kept.fst");
    const std::string keys = write_file("keys3.txt", "[a..]= 1 2 3\n[b..]= 4 5 6\n[c..]= 7 8 9\n");
    TForm3& f = v.start({path, keys, "0", "2"});
    ASSERT_EQ(f.Combo_G1.items(), (std::vector<std::string>{"G1", "G2"}));
    click(f.Refresh1);
    // A reload keeps the factor count of the command line.
    EXPECT_EQ(view_state.run_factors, 2);
    EXPECT_EQ(f.Combo_G1.items(), (std::vector<std::string>{"G1", "G2"}));

    click(f.Open); // cancelled: nothing changes
    EXPECT_EQ(view_state.run_factors, 2);

    v.boxes.files.push_back(fst_k2("other.fst"));
    v.boxes.answers.push_back(Answer::Yes);
    v.boxes.files.push_back(keys);
    click(f.Open);
    // A newly opened file asks the factor question again, and its terms come from the keys of the
    // factor file.
    EXPECT_EQ(view_state.run_factors, -1);
    EXPECT_EQ(view_state.nb_terms, 3); // the keys of the file counted again
    EXPECT_EQ(v.questions(), std::vector<std::string>{"Did you include environmental factors ?"});
}

TEST(ViewSpecialFiles, APipeOrADeviceIsNeverOpenedOnAnyRoadAndChangesNothing)
{
    using platform::special_file_message;
    struct Case {
        const char* name;
        const char* pipe_name; // the named pipe made for the case ("": none)
        // Starts the window and takes the road; `special` names the pipe or device.
        std::function<void(Viewer&, const std::string& special)> road;
        // What the window shows afterwards.
        std::function<void(Viewer&, const std::string& special)> check;
        const char* device = ""; // a device named instead of a pipe
    };
    // A window on a trace file of 24 rows with two factor terms, before the road.
    auto loaded = [](Viewer& v) -> TForm3& { return v.start({fst_k2("special_base.fst"), factors2(), "0"}); };
    // The state of the loaded window before the road: 24 rows, one load counted, three bars.
    auto unchanged = [](Viewer& v, const std::string&) {
        EXPECT_EQ(view_state.nb_rows, 24);
        EXPECT_EQ(view_state.data_generation, 1u);
        EXPECT_EQ(v.form->hpdis.count(), 3);
    };
    const Case cases[] = {
        {"the data file of the command line", "pipe_cl.fst",
         [](Viewer& v, const std::string& p) { v.start({p, factors2(), "0"}); },
         [](Viewer& v, const std::string& p) {
             EXPECT_EQ(v.form->caption(), "Pot: " + p);
             EXPECT_EQ(view_state.nb_rows, 0);
             // The generation stays at 0: the pipe named on the command line was never loaded.
             EXPECT_EQ(view_state.data_generation, 0u);
             EXPECT_FALSE(exists(report_of(p)));
         }},
        {"the factor file of the command line, counted", "pipe_cl_factors.txt",
         [](Viewer& v, const std::string& p) { v.start({fst_k2("special_cl.fst"), p}); },
         [](Viewer& v, const std::string&) {
             // As a factor file that cannot be opened: no factor term.
             EXPECT_EQ(view_state.nb_terms, 0);
             EXPECT_EQ(view_state.nb_rows, 24);
             EXPECT_EQ(view_state.nb_fst_cols, 5);
             EXPECT_EQ(v.form->Combo_G1.item_count(), 0);
         }},
        {"the factor file of the command line, of a run with factors", "pipe_cl_run.txt",
         [](Viewer& v, const std::string& p) { v.start({fst_k2("special_cl3.fst"), p, "0", "2"}); },
         [](Viewer& v, const std::string&) {
             EXPECT_EQ(view_state.nb_terms, 2);
             EXPECT_EQ(v.form->Combo_G1.item_count(), 0);
         }},
        {"the factor file of the command line, read", "pipe_cl_values.txt",
         [](Viewer& v, const std::string& p) { v.start({fst_k2("special_cl2.fst"), p, "0"}); },
         [](Viewer& v, const std::string&) {
             EXPECT_EQ(view_state.nb_terms, 2);
             EXPECT_EQ(v.form->Combo_G1.item_count(), 0);
             EXPECT_EQ(v.form->G1_serie.count(), 0);
         }},
        {"Open data file", "pipe_open.fst",
         [&](Viewer& v, const std::string& p) {
             TForm3& f = loaded(v);
             v.boxes.files.push_back(p);
             v.boxes.answers.push_back(Answer::No);
             click(f.Open);
         },
         unchanged},
        {"Open data file on a device", "",
         [&](Viewer& v, const std::string& p) {
             TForm3& f = loaded(v);
             v.boxes.files.push_back(p);
             click(f.Open);
         },
         unchanged, "/dev/null"},
        {"a drop", "pipe_drop.fst",
         [&](Viewer& v, const std::string& p) {
             TForm3& f = loaded(v);
             v.boxes.answers.push_back(Answer::No);
             drop_files(f, {p});
         },
         [](Viewer& v, const std::string&) {
             EXPECT_EQ(view_state.nb_rows, 24);
             EXPECT_EQ(view_state.data_generation, 1u);
             // The drop is refused before any load, so the window keeps its page.
             EXPECT_EQ(v.form->Pages.active_page_index(), 1);
         }},
        {"Reload (F5) of a file that became a pipe", "special_reload.fst",
         [](Viewer& v, const std::string& p) {
             // The pipe took the place of the loaded file: load a copy first, then swap.
             const std::string copy = (scratch_dir() / "special_reload_copy.fst").string();
             std::filesystem::copy_file(fst_k2("special_reload_src.fst"), copy,
                                        std::filesystem::copy_options::overwrite_existing);
             TForm3& f = v.start({copy, factors2(), "0"});
             // The window's path now names the pipe, so Refresh1 reloads from a pipe while the
             // state still holds the copy.
             f.data_path = p;
             click(f.Refresh1);
         },
         unchanged},
        {"Open factor file", "pipe_factors.txt",
         [&](Viewer& v, const std::string& p) {
             TForm3& f = loaded(v);
             v.boxes.files.push_back(p);
             click(f.Openfactorfile);
         },
         [](Viewer& v, const std::string& p) {
             EXPECT_EQ(view_state.factor_path, p);
             EXPECT_EQ(v.form->Combo_G1.item_count(), 0);
             EXPECT_EQ(v.form->G1_serie.count(), 0);
             // The factor table is left unset, not filled from the pipe.
             EXPECT_TRUE(std::isnan(view_state.factor_table.at(0).at(0)));
         }},
        {"the factor file of the factor question", "pipe_question.txt",
         [&](Viewer& v, const std::string& p) {
             TForm3& f = loaded(v);
             v.boxes.answers.push_back(Answer::Yes);
             v.boxes.files.push_back(fst_k2("special_question.fst"));
             v.boxes.files.push_back(p);
             click(f.Open);
         },
         [](Viewer& v, const std::string& p) {
             EXPECT_EQ(view_state.factor_path, p);
             EXPECT_EQ(view_state.nb_terms, 0);
             // The data file of the question is loaded, raising the generation to 2, but its
             // factor file is refused, leaving no terms.
             EXPECT_EQ(view_state.data_generation, 2u);
             EXPECT_EQ(v.form->Combo_G1.item_count(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<WatchedPipe> pipe;
        // A case with a pipe name gets a new pipe; the others name their device.
        if (*c.pipe_name)
            pipe.emplace(scratch_dir() / c.pipe_name);
        const std::string special = pipe ? pipe->path() : std::string(c.device);
        Viewer v;
        c.road(v, special);
        // One message that names the file, once in the road, and no other box.
        EXPECT_EQ(v.boxes.texts(platform::testing::BoxKind::Message),
                  std::vector<std::string>{special_file_message(special)});
        EXPECT_TRUE(v.errors().empty());
        if (pipe) {
            // A reader that had to wait would show that the viewer opened the pipe.
            EXPECT_FALSE(pipe->waited()) << "a reader waited in the open of the pipe";
        }
        c.check(v, special);
    }
}

// A factor file of which no key is read (a run without factors, or no factor term) is not looked
// at, not opened and not named, on any road, whatever it is; the window works as without one.
TEST(ViewSpecialFiles, AFactorFileOfWhichNoKeyIsReadIsLeftAloneOnEveryRoad)
{
    struct Case {
        const char* name;
        // Takes the road with `factors` as the factor file.
        std::function<void(Viewer&, const std::string& factors)> road;
    };
    // The window as the estimation window starts it after a run without factors.
    auto started = [](Viewer& v, const std::string& factors) -> TForm3& {
        // A trace with no factor and a fourth argument of 0, the start after a run without
        // factors.
        return v.start({fst_k0("no_factors.fst"), factors, "0", "0"});
    };
    const Case cases[] = {
        {"the command line of a run without factors",
         [&](Viewer& v, const std::string& factors) {
             const std::string data = fst_k0("no_factors_report.fst");
             std::filesystem::remove(report_of(data));
             v.start({data, factors, "0", "0"});
             EXPECT_EQ(view_state.nb_terms, 0);
             EXPECT_TRUE(exists(report_of(data))) << "the report was not written";
         }},
        {"Open factor file",
         [&](Viewer& v, const std::string& factors) {
             // A regular factor file comes first, so the command below replaces it with the
             // special one.
             TForm3& f = started(v, write_file("unused_factors.txt", "[G1]= 1 2\n"));
             v.boxes.files.push_back(factors);
             click(f.Openfactorfile);
             EXPECT_EQ(view_state.factor_path, factors);
         }},
        {"Reload (F5)",
         [&](Viewer& v, const std::string& factors) {
             TForm3& f = started(v, factors);
             click(f.Refresh1);
             // The reload still loads the data a second time.
             EXPECT_EQ(view_state.data_generation, 2u);
         }},
        {"Open data file, without factors",
         [&](Viewer& v, const std::string& factors) {
             TForm3& f = started(v, factors);
             v.boxes.files.push_back(fst_k0("opened_later.fst"));
             v.boxes.answers.push_back(Answer::No);
             click(f.Open);
             EXPECT_EQ(view_state.data_generation, 2u);
         }},
        {"a drop, without factors",
         [&](Viewer& v, const std::string& factors) {
             TForm3& f = started(v, factors);
             v.boxes.answers.push_back(Answer::No);
             drop_files(f, {fst_k0("dropped.fst")});
             EXPECT_EQ(view_state.data_generation, 2u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool device : {true, false}) {
            SCOPED_TRACE(device ? "/dev/null" : "a named pipe");
            std::optional<WatchedPipe> pipe;
            if (!device)
                pipe.emplace(scratch_dir() / "unread_factors.txt");
            const std::string factors = pipe ? pipe->path() : "/dev/null";
            Viewer v;
            c.road(v, factors);
            EXPECT_TRUE(v.boxes.texts(platform::testing::BoxKind::Message).empty())
                << v.boxes.texts(platform::testing::BoxKind::Message).front();
            EXPECT_TRUE(v.errors().empty());
            EXPECT_EQ(view_state.nb_terms, 0);
            EXPECT_EQ(view_state.nb_rows, 24);
            EXPECT_EQ(v.form->Combo_G1.item_count(), 0);
            if (pipe) {
                // Not even opened: only the path is recorded.
                EXPECT_FALSE(pipe->opened()) << "the pipe was opened";
            }
        }
    }
}

TEST(ViewStart, AFailureWhileTheWindowIsBuiltShowsItsBoxAndEndsTheProgramWithCode1)
{
    // The factor question of a start on one trace file fails as each case throws.
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string box;
    };
    const Case cases[] = {
        {"an error", [] { throw std::runtime_error("no answer"); }, "no answer"},
        {"a failed allocation", [] { throw std::bad_alloc(); }, "Not enough memory (std::bad_alloc)"},
        {"something that is no exception", [] { throw 7; }, ""},
    };
    const std::string data = fst_k2("fails_at_start.fst");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh state, as a new program would.
        view_state = ViewState{};
        platform::testing::DialogRecorder boxes;
        // The factor question is the first dialog of a start on a trace file alone, so the failure
        // comes while the window is being built.
        platform::services().ask_yes_no = [&](const std::string&) -> Answer {
            c.fail();
            return Answer::No;
        };
        std::string program = "tobir_view", path = data;
        // The arguments as main receives them, ending with a null pointer; data() gives each
        // string's writable characters.
        char* argv[] = {program.data(), path.data(), nullptr};
        int argc = 2;
        // Each kind of failure ends the program with code 1.
        EXPECT_EQ(viewer_main(argc, argv), 1);
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.box});
        EXPECT_EQ(boxes.count(platform::testing::BoxKind::Error), 1);
        // No window is left behind after the failure.
        EXPECT_EQ(Form3, nullptr);
    }
    // Resets the shared state, so that later tests do not see the failed start.
    view_state = ViewState{};
}
