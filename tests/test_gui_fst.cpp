// The estimation window without runs: layout, defaults, key filters, change handlers, dialogs,
// Stop's confirmation, closing, the help page and the viewer's argument list.
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "estimator/gui_fst.h"
#include "file_faults.h"
#include "platform/app.h"
#include "platform/convert.h"
#include "platform/testing.h"

namespace fs = std::filesystem;
using platform::Answer;
using platform::testing::BoxKind;
using platform::testing::DialogRecorder;

namespace {

// One App is shared by every test in this binary and is built on the first call. Its argc and argv
// are static, so they stay valid for as long as the app built from them.
platform::App& application()
{
    static int argc = 1;
    static char name[] = "test_gui_fst";
    static char* argv[] = {name, nullptr};
    static platform::App app(argc, argv);
    return app;
}

// Runs with the current directory set to `dir`, then goes back.
class InFolder {
public:
    // The old folder is saved before the switch, and the destructor switches back even when the
    // scope ends early or by an exception.
    explicit InFolder(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

// An empty folder <temp>/tobir_gui_<pid>/<name>, removed with the object, and with it the
// <pid> folder once it is empty.
class FreshFolder {
public:
    explicit FreshFolder(const std::string& name)
        : path(fs::temp_directory_path() / ("tobir_gui_" + std::to_string(getpid())) / name)
    {
        // Any leftover folder of the same name is removed first, so the folder always starts
        // empty.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~FreshFolder()
    {
        // The error_code overloads keep the destructor from throwing. Removing the parent folder
        // quietly fails while another FreshFolder still holds content in it.
        std::error_code ec;
        fs::remove_all(path, ec);
        fs::remove(path.parent_path(), ec);
    }
    const fs::path path;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The estimator module is initialised before the form is created. TearDown finalises it
        // after each test.
        Gui_fst::Initialize();
        // The shipped help file is found in the current directory, as when started in examples/.
        InFolder in(TOBIR_EXAMPLES);
        form = platform::create_form<TForm1>();
    }
    void TearDown() override { Gui_fst::Finalize(); }

    // The application first: it installs the real boxes, which the recorder then replaces.
    platform::App& app = application();
    DialogRecorder boxes;
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(WindowTest, DefaultsLetARunStartInTheExamplesFolder)
{
    TForm1& f = *form;
    // Creating the form also sets the global Form1 to that form.
    EXPECT_EQ(Form1, form.get());
    EXPECT_EQ(f.caption(), "TOBIR v2.0");
    EXPECT_EQ(f.client_width(), 608);
    EXPECT_EQ(f.client_height(), 225);
    EXPECT_EQ(f.pages.page_count(), 3);
    EXPECT_EQ(f.pages.active_page_index(), f.Main.index());
    EXPECT_EQ(f.Main.caption(), "Main");
    EXPECT_EQ(f.Options.caption(), "Options");
    EXPECT_EQ(f.Help.caption(), "Help");

    EXPECT_EQ(f.genotypes.text(), "alleles.txt");
    EXPECT_EQ(f.factors.text(), "factors.txt");
    EXPECT_EQ(f.nb_factors2.text(), "2");
    EXPECT_EQ(f.nb_factors.position(), 2);
    EXPECT_EQ(f.nb_factors.min(), 0);
    EXPECT_EQ(f.nb_factors.max(), 1000);
    EXPECT_EQ(f.out_file.text(), "output");
    EXPECT_EQ(f.outdir.text(), platform::App::exe_folder());
    // The output folder text ends with a slash, so a file name can be appended to it directly.
    EXPECT_EQ(f.outdir.text().back(), '/');
    EXPECT_TRUE(f.inter.checked() && f.inter.enabled());
    EXPECT_TRUE(f.RJcheck.checked());

    struct Field {
        const platform::Edit& edit;
        const char* text;
    };
    // Each edit's default text is checked, and the expected text serves as the trace label for a
    // failing case.
    for (const Field& e : {Field{f.nr_out, "10000"}, Field{f.interval, "20"}, Field{f.nb_pilot, "10"},
                           Field{f.pilot_length, "5000"}, Field{f.burnin, "50000"}, Field{f.var_prop_alpha, "0.5"},
                           Field{f.var_prop_theta, "0.6"}, Field{f.var_prop_sigma, "1.5"},
                           Field{f.var_prop_p, "0.2"}, Field{f.mean_alpha, "0.0"}, Field{f.var_alpha, "0.1"}}) {
        SCOPED_TRACE(e.text);
        EXPECT_EQ(e.edit.text(), e.text);
    }
    EXPECT_TRUE(f.main_res.checked());
    // The main results file is always written: its box is checked but cannot be changed.
    EXPECT_FALSE(f.main_res.enabled());
    EXPECT_FALSE(f.pilots.checked());
    EXPECT_TRUE(f.pilots.enabled());
    EXPECT_FALSE(f.acct_rate.checked());
    EXPECT_FALSE(f.allele_freq.checked());
    EXPECT_TRUE(f.check_input.checked());

    EXPECT_TRUE(f.start.enabled());
    EXPECT_FALSE(f.Stop.enabled());
    EXPECT_TRUE(f.plot.enabled());
    EXPECT_EQ(f.gauge.progress(), 0);
    EXPECT_EQ(f.gauge.fore_color(), platform::colors::blue);
    EXPECT_EQ(f.Time.caption(), "Time left:");
    EXPECT_EQ(f.Lsigma.caption(), "Sigma \u00b2 (lognormal variance):");
    // No box is shown at creation, which also shows that the help file was found in the examples
    // folder.
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.last_text();
}

TEST_F(WindowTest, ControlsKeepTheLayoutBounds)
{
    struct Bounds {
        const char* name;
        const platform::Control& control;
        int left, top, width, height;
    };
    const TForm1& f = *form;
    // Each case is named, so a failing bound can be traced to its control.
    const Bounds cases[] = {
        {"genotypes", f.genotypes, 100, 14, 153, 21},   {"Browsegenotypes", f.Browsegenotypes, 259, 16, 17, 17},
        {"nb_factors2", f.nb_factors2, 52, 44, 27, 21}, {"nb_factors", f.nb_factors, 79, 44, 16, 21},
        {"factors", f.factors, 121, 44, 153, 21},       {"Browsefactors", f.Browsefactors, 280, 47, 17, 17},
        {"outdir", f.outdir, 402, 14, 153, 21},         {"Browseoutdir", f.Browseoutdir, 561, 16, 17, 17},
        {"out_file", f.out_file, 402, 46, 153, 21},     {"inter", f.inter, 8, 74, 105, 17},
        {"RJcheck", f.RJcheck, 8, 97, 105, 17},         {"start", f.start, 160, 82, 89, 41},
        {"Stop", f.Stop, 272, 82, 89, 41},              {"plot", f.plot, 376, 82, 89, 41},
        {"gauge", f.gauge, 96, 138, 433, 41},           {"param", f.param, 6, 2, 177, 189},
        {"nr_out", f.nr_out, 107, 19, 59, 21},          {"burnin", f.burnin, 107, 152, 59, 21},
        {"Proposal", f.Proposal, 192, 2, 225, 189},     {"var_prop_alpha", f.var_prop_alpha, 175, 19, 34, 21},
        {"var_alpha", f.var_alpha, 175, 161, 34, 21},   {"outfiles", f.outfiles, 426, 2, 169, 189},
        {"main_res", f.main_res, 13, 24, 145, 17},      {"check_input", f.check_input, 13, 158, 145, 17},
        {"help_rich", f.help_rich, 0, 0, 601, 197},
    };
    for (const Bounds& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control.left(), c.left);
        EXPECT_EQ(c.control.top(), c.top);
        EXPECT_EQ(c.control.width(), c.width);
        EXPECT_EQ(c.control.height(), c.height);
    }
}

TEST_F(WindowTest, KeyFiltersKeepOnlyWhatTheFieldTakes)
{
    struct Case {
        const char* name;
        platform::Edit& edit;
        const char* before;
        const char* typed;
        const char* after;
    };
    TForm1& f = *form;
    // paste sets the starting text directly, and type then sends each character through the
    // field's key filter. For example, "12a.3-,4 x" in a count keeps only "1234", and "1e5" in a
    // scale loses the letter to give "15". In the jump mean a comma is refused once a point is
    // present, so "0.0" followed by ",5" gives "0.05".
    const Case cases[] = {
        {"digits only in a count", f.nr_out, "", "12a.3-,4 x", "1234"},
        {"backspace in a count", f.interval, "20", "\b5", "25"},
        {"comma becomes a point", f.var_prop_alpha, "0", ",", "0."},
        {"a second separator is refused", f.var_prop_theta, "0.5", ".,", "0.5"},
        {"minus refused in a scale", f.var_alpha, "0.1", "-", "0.1"},
        {"letters refused in a scale", f.var_prop_p, "", "1e5", "15"},
        {"minus anywhere in the jump mean", f.mean_alpha, "", "--1,5-", "--1.5-"},
        {"one separator in the jump mean", f.mean_alpha, "0.0", ",5", "0.05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::paste(c.edit, c.before);
        platform::testing::type(c.edit, c.typed);
        EXPECT_EQ(c.edit.text(), c.after);
    }
}

TEST_F(WindowTest, FactorCountSetsTheFactorControls)
{
    struct Case {
        const char* typed;
        bool inter_enabled;
        bool factor_controls;
        int position;
    };
    TForm1& f = *form;
    // The interaction box is enabled only at exactly two factors. The factor file field, its
    // browse button and RJcheck are enabled for any count above zero, and the spin position
    // follows the typed count.
    for (const Case& c : {Case{"0", false, false, 0}, Case{"1", false, true, 1}, Case{"2", true, true, 2},
                          Case{"3", false, true, 3}, Case{"31", false, true, 31}}) {
        SCOPED_TRACE(c.typed);
        platform::testing::paste(f.nb_factors2, c.typed);
        EXPECT_EQ(f.inter.enabled(), c.inter_enabled);
        EXPECT_TRUE(f.inter.checked()); // the check mark is left alone
        EXPECT_EQ(f.factors.enabled(), c.factor_controls);
        EXPECT_EQ(f.Browsefactors.enabled(), c.factor_controls);
        EXPECT_EQ(f.RJcheck.enabled(), c.factor_controls);
        EXPECT_EQ(f.nb_factors.position(), c.position);
    }

    // A text that is not a number: the conversion error box, every control as it was.
    platform::testing::paste(f.nb_factors2, "2");
    // The recorder is cleared so that only the box raised by the empty text is counted. The
    // controls keep the state set by "2".
    boxes.clear();
    platform::testing::paste(f.nb_factors2, "");
    EXPECT_EQ(boxes.count(BoxKind::Error), 1);
    EXPECT_TRUE(f.inter.enabled());
    EXPECT_TRUE(f.factors.enabled());
    EXPECT_EQ(f.nb_factors.position(), 2);

    // The arrows move the number and the handler follows.
    platform::testing::paste(f.nb_factors2, "1");
    // The up arrow moves the spin from 1 to 2. The edit text follows, and the change handler
    // enables the interaction box for two factors.
    platform::testing::press_up(f.nb_factors);
    EXPECT_EQ(f.nb_factors2.text(), "2");
    EXPECT_TRUE(f.inter.enabled());
}

TEST_F(WindowTest, PilotCountEnablesThePilotFile)
{
    TForm1& f = *form;
    // An empty pilot count both unchecks and disables the pilot file box. A later nonzero count
    // enables it again but does not check it, and "0" disables it once more.
    f.pilots.set_checked(true);
    platform::testing::paste(f.nb_pilot, "");
    EXPECT_FALSE(f.pilots.checked());
    EXPECT_FALSE(f.pilots.enabled());
    platform::testing::type(f.nb_pilot, "5");
    EXPECT_TRUE(f.pilots.enabled());
    EXPECT_FALSE(f.pilots.checked()); // enabled again, still unchecked
    platform::testing::paste(f.nb_pilot, "0");
    EXPECT_FALSE(f.pilots.enabled());
    // The pasted "12x" skips the key filter and still enables the box.
    platform::testing::paste(f.nb_pilot, "12x");
    EXPECT_TRUE(f.pilots.enabled());
}

TEST_F(WindowTest, ViewerArgumentListFollowsTheFactorsAndTheInteraction)
{
    struct Case {
        const char* name;
        const char* nb_factors;
        bool inter_checked;
        std::vector<std::string> tail; // after the trace file and the factor file
    };
    // The first element of the tail is "1" only for exactly two factors with the interaction
    // checked. The second element is the factor count text.
    const Case cases[] = {
        {"no factor", "0", true, {"0", "0"}},
        {"one factor", "1", true, {"0", "1"}},
        {"two factors with the interaction", "2", true, {"1", "2"}},
        {"two factors without it", "2", false, {"0", "2"}},
        {"three factors, box checked but disabled", "3", true, {"0", "3"}},
        {"three factors, box unchecked", "3", false, {"0", "3"}},
        {"thirty factors", "30", true, {"0", "30"}},
    };
    TForm1& f = *form;
    platform::testing::paste(f.outdir, "/data/runs");
    platform::testing::paste(f.out_file, "output");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::paste(f.nb_factors2, c.nb_factors);
        f.inter.set_checked(c.inter_checked);
        boxes.launches.clear();
        ASSERT_TRUE(platform::testing::click(f.plot));
        ASSERT_EQ(boxes.launches.size(), 1u);
        EXPECT_EQ(boxes.launches[0].program, "tobir_view");
        // The folder "/data/runs" has no trailing slash, yet the trace path gets exactly one "/"
        // between the folder and "output.fst".
        std::vector<std::string> expected{"/data/runs/output.fst", "factors.txt"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(boxes.launches[0].args, expected);
    }
    // Plot results changes no button.
    EXPECT_TRUE(f.plot.enabled());
    EXPECT_TRUE(f.start.enabled());
    EXPECT_FALSE(f.Stop.enabled());
}

TEST_F(WindowTest, QuotesAndBlanksInPathsStayInsideTheirArgument)
{
    TForm1& f = *form;
    // The arguments are compared as a vector, so blanks and quotes must stay inside their own
    // element rather than split or escape it.
    platform::testing::paste(f.outdir, "/data/my \"runs\" folder/");
    platform::testing::paste(f.out_file, "out \"1\"");
    platform::testing::paste(f.factors, "my  \"factor\" file.txt");
    platform::testing::click(f.plot);
    ASSERT_EQ(boxes.launches.size(), 1u);
    // The trailing "1" and "2" come from the default two factors with the interaction checked.
    const std::vector<std::string> expected{"/data/my \"runs\" folder/out \"1\".fst", "my  \"factor\" file.txt", "1", "2"};
    EXPECT_EQ(boxes.launches[0].args, expected);

    // An empty factor text keeps its place, so the digit never becomes the factor file.
    platform::testing::paste(f.factors, "");
    platform::testing::click(f.plot);
    ASSERT_EQ(boxes.launches.size(), 2u);
    // The empty factor text is kept as an empty element in second place.
    EXPECT_EQ(boxes.launches[1].args, (std::vector<std::string>{"/data/my \"runs\" folder/out \"1\".fst", "", "1", "2"}));
}

TEST_F(WindowTest, BrowseButtonsFillTheirFields)
{
    TForm1& f = *form;
    // The queued answers are used in click order, and std::nullopt acts as a cancelled dialog.
    boxes.files = {std::string("/data/runs"), std::nullopt, std::string("/data/in/pops.txt"),
                   std::string("/data/in/env.txt"), std::string("/")};
    platform::testing::click(f.Browseoutdir);
    // "/data/runs" gets one "/" added. The later "/" is left as it is, since it already ends in a
    // slash.
    EXPECT_EQ(f.outdir.text(), "/data/runs/"); // one "/" added
    platform::testing::click(f.Browseoutdir);   // cancelled: nothing changes
    EXPECT_EQ(f.outdir.text(), "/data/runs/");
    platform::testing::click(f.Browsegenotypes);
    EXPECT_EQ(f.genotypes.text(), "/data/in/pops.txt");
    platform::testing::click(f.Browsefactors);
    EXPECT_EQ(f.factors.text(), "/data/in/env.txt");
    platform::testing::click(f.Browseoutdir);
    EXPECT_EQ(f.outdir.text(), "/");

    // Five clicks make five requests, including the cancelled one.
    ASSERT_EQ(boxes.file_requests.size(), 5u);
    EXPECT_EQ(boxes.file_requests[0].kind, platform::FileRequest::Kind::Folder);
    EXPECT_EQ(boxes.file_requests[0].title, "Select output directory:");
    EXPECT_EQ(boxes.file_requests[2].kind, platform::FileRequest::Kind::Open);
    // The request for the genotype file carries an empty filter.
    EXPECT_EQ(boxes.file_requests[2].filter, "");
    // The shared open dialog reopens on the file chosen last.
    EXPECT_EQ(boxes.file_requests[3].initial, "/data/in/pops.txt");
}

TEST_F(WindowTest, StopAsksBeforeItStops)
{
    TForm1& f = *form;
    f.start.set_enabled(false);
    f.Stop.set_enabled(true);
    f.plot.set_enabled(false);

    // A No answer leaves the buttons exactly as set above. The later Yes enables start and plot
    // and disables Stop.
    boxes.answers = {Answer::No};
    platform::testing::click(f.Stop);
    ASSERT_EQ(boxes.count(BoxKind::Question), 1);
    EXPECT_EQ(boxes.last_text(), "Are you sure you want to stop the job ?");
    EXPECT_FALSE(f.start.enabled());
    EXPECT_TRUE(f.Stop.enabled());
    EXPECT_FALSE(f.plot.enabled());

    boxes.answers = {Answer::Yes};
    platform::testing::click(f.Stop);
    EXPECT_TRUE(f.start.enabled());
    EXPECT_FALSE(f.Stop.enabled());
    EXPECT_TRUE(f.plot.enabled());
}

TEST_F(WindowTest, ClosingEnablesStartAndPlot)
{
    TForm1& f = *form;
    // The window is shown first, so the close acts on a visible window.
    f.show_window();
    f.start.set_enabled(false);
    f.Stop.set_enabled(true);
    f.plot.set_enabled(false);
    EXPECT_TRUE(platform::testing::close(f));
    EXPECT_TRUE(f.start.enabled());
    EXPECT_TRUE(f.plot.enabled());
    // Closing enables start and plot but leaves Stop as it was.
    EXPECT_TRUE(f.Stop.enabled()); // unchanged
}

TEST_F(WindowTest, HelpPageShowsTheShippedHelp)
{
    const std::string text = form->help_rich.text();
    // Each expected phrase is traced by name, so a missing one is reported on its own.
    for (const char* part : {"Sample size", "Thinning interval", "Allele-count file", "Factor file", ".fst",
                             "_AccRte.txt", "_prop.txt", "_Verif.txt", ".frq"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(text.find(part), std::string::npos);
    }
    // The help page shows text converted from the rich text, so the name from the font table does
    // not appear in it.
    EXPECT_EQ(text.find("Arial"), std::string::npos); // the font table is not text
    EXPECT_NE(text.find("Sigma \u00b2"), std::string::npos);
}

TEST(WindowHelp, MissingHelpFileShowsTheErrorBoxAndAnEmptyPage)
{
    // The app is created before the recorder, so the recorder replaces the boxes that the app
    // installs.
    application();
    DialogRecorder boxes;
    const FreshFolder empty("no_help");
    InFolder in(empty.path);
    auto form = platform::create_form<TForm1>();
    ASSERT_EQ(boxes.count(BoxKind::Error), 1);
    // The error box names the missing help file.
    EXPECT_NE(boxes.texts(BoxKind::Error)[0].find("help.rtf"), std::string::npos);
    EXPECT_EQ(form->help_rich.text(), "");
    // The window works normally.
    EXPECT_TRUE(form->start.enabled());
    platform::testing::paste(form->nb_factors2, "1");
    EXPECT_FALSE(form->inter.enabled());
}

// A help file that is no page to read is refused as the inputs are: a named pipe (whose open
// would hold the start for ever) or a device is not read, nor a file of an unreasonable size. The
// error box names the problem, the Help page stays empty and the window works.
TEST(WindowHelp, AHelpFileThatIsNoPageShowsTheErrorBoxAndAnEmptyPage)
{
    application();
    struct Case {
        const char* name;
        std::function<void(const fs::path& help)> make;
        std::string box;
    };
    // The box text for a file above the size limit.
    const std::string too_large = "Cannot read file \"help.rtf\": it is larger than 16 MiB.";
    const Case cases[] = {
        {"a named pipe", nullptr, platform::special_file_message("help.rtf")},
        {"a link to /dev/zero", [](const fs::path& help) { fs::create_symlink("/dev/zero", help); },
         platform::special_file_message("help.rtf")},
        {"a file beyond 16 MiB (sparse)",
         [](const fs::path& help) {
             std::ofstream(help) << "{\\rtf1\\ansi Help\\par}";
             // (16 << 20) + 1 is 16,777,217 bytes, one byte beyond 16 MiB.
             fs::resize_file(help, (std::uintmax_t{16} << 20) + 1);
         },
         too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FreshFolder dir("odd_help");
        // The optional pipe lives until the end of the iteration, after the form has tried to read
        // it.
        std::optional<WatchedPipe> pipe;
        if (c.make)
            c.make(dir.path / "help.rtf");
        else
            pipe.emplace(dir.path / "help.rtf");
        InFolder in(dir.path);
        // The recorder is created after the app and before the form, so it records the boxes
        // raised while the form loads its help.
        DialogRecorder boxes;
        auto form = platform::create_form<TForm1>();
        // Exactly one box is expected, with exactly the case's text.
        EXPECT_EQ(boxes.texts(BoxKind::Error), std::vector<std::string>{c.box});
        EXPECT_EQ(form->help_rich.text(), "");
        EXPECT_TRUE(form->start.enabled());
        platform::testing::paste(form->nb_factors2, "1");
        EXPECT_FALSE(form->inter.enabled());
        if (pipe) {
            // waited reports whether the form's start blocked in opening the pipe.
            EXPECT_FALSE(pipe->waited()) << "the start waited in the open of the pipe";
        }
    }
}

// A folder named help.rtf reads as an empty page, without a box, as it always did.
TEST(WindowHelp, AFolderNamedAsTheHelpFileGivesAnEmptyPage)
{
    application();
    const FreshFolder dir("folder_help");
    // A folder, not a file, takes the help file's name.
    fs::create_directory(dir.path / "help.rtf");
    InFolder in(dir.path);
    DialogRecorder boxes;
    auto form = platform::create_form<TForm1>();
    EXPECT_EQ(boxes.count(BoxKind::Error), 0);
    EXPECT_EQ(form->help_rich.text(), "");
}

TEST(WindowHelp, HelpIsReadFromTheCurrentFolder)
{
    application();
    DialogRecorder boxes;
    const FreshFolder dir("own_help");
    // A help file in the current folder is read in place of the shipped one. The rich text "{\b
    // Local} help" reads as "Local help" once the bold group is dropped.
    std::ofstream(dir.path / "help.rtf") << "{\\rtf1\\ansi {\\b Local} help\\par}";
    InFolder in(dir.path);
    auto form = platform::create_form<TForm1>();
    EXPECT_EQ(boxes.count(BoxKind::Error), 0);
    EXPECT_NE(form->help_rich.text().find("Local help"), std::string::npos);
}
