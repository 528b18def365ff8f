// Whole roads: a small run in the estimation window, with 0 to 3 factors and with or without
// the interaction, then the viewer program started on its files with the very arguments the
// window launches it with. The viewer writes <prefix>_res.txt beside the trace file, and the
// report's numbers agree with the trace file's rows, also when the factor file holds more keys
// than the run used.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include "estimator/gui_fst.h"
#include "platform/app.h"
#include "platform/shell.h"
#include "platform/testing.h"

namespace fs = std::filesystem;
using platform::testing::DialogRecorder;
using platform::testing::click;
using platform::testing::paste;

namespace {

const std::string fixture = std::string(TOBIR_TEST_DATA) + "/reliability/";

std::string content_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> words_of(std::string line)
{
    std::replace(line.begin(), line.end(), '[', ' ');
    std::replace(line.begin(), line.end(), ']', ' ');
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Half a unit of the last digit that a number of the report shows ("0.123", "300.", "3.75e+03").
double half_unit(const std::string& text)
{
    const size_t e = text.find_first_of("eE");
    const std::string mantissa = text.substr(0, e);
    const size_t point = mantissa.find('.');
    const int decimals = point == std::string::npos ? 0 : int(mantissa.size() - point - 1);
    const int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
    return 0.5 * std::pow(10.0, exponent - decimals);
}

// A number of the report agrees with the value it stands for, to its printed precision.
::testing::AssertionResult shows(const std::string& text, double value)
{
    const double printed = std::stod(text);
    const double slack = half_unit(text) * (1 + 1e-9) + 1e-12 * std::fabs(value);
    if (std::fabs(printed - value) <= slack) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" shows " << value;
}

double mean_of(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v) s += x;
    return s / double(v.size());
}

// The trace rows as the viewer holds them (32-bit floats).
struct Trace {
    std::vector<std::vector<double>> rows;
    std::vector<double> column(size_t c, int model = 0) const
    {
        std::vector<double> v;
        for (const auto& r : rows)
            if (model == 0 || int(r[model_column]) == model) v.push_back(r[c]);
        return v;
    }
    size_t model_column = 0;
};

Trace read_trace(const fs::path& path, size_t populations)
{
    Trace t;
    t.model_column = 3 + populations;
    for (const std::string& line : lines_of(content_of(path))) {
        std::istringstream in(line);
        std::vector<double> row;
        for (float v; in >> v;) row.push_back(double(v));
        t.rows.push_back(row);
    }
    return t;
}

class QuietProcess {
public:
    ~QuietProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

// One road: the run, the launch, the viewer process and its report.
struct Road {
    const char* name;
    const char* factor_file; // in the fixture folder
    int factors;             // F, typed into the window
    bool inter;              // "Add interaction" (counts only for two factors)
};

// The factor values of the fixture's files, per key (the first two keys of both files agree).
const double key_values[5][4] = {
    {12.5, 14.0, 9.25, 11.0}, {300, 1250, 720, 40}, {800, 650, 1200, 300}, {5, 12, 3, 8}, {4.5, 3.0, 6.5, 5.0}};

// Terms of model m, from the highest term down (model 5 under the interaction: 3, 2, 1).
std::vector<int> terms_of(int m, int K, bool inter)
{
    std::vector<int> terms;
    const int pattern = inter && m == 5 ? 8 : m;
    for (int f = K; f >= 1; --f)
        if (((pattern - 1) >> (f - 1)) & 1) terms.push_back(f);
    return terms;
}

std::string term_name(int f, bool inter) { return inter && f == 3 ? "G1*G2" : "G" + std::to_string(f); }

std::string term_list(int m, int K, bool inter)
{
    std::string s = "(Constant";
    for (int f : terms_of(m, K, inter)) s += ", " + term_name(f, inter);
    return s + ")";
}

void travel(const Road& road)
{
    const fs::path dir =
        fs::temp_directory_path() / ("tobir_reliab_road_" + std::to_string(getpid()) + "_" + road.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Cleanup {
        fs::path dir;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{dir};

    // The run: 4 populations, reversible jumps.
    const std::string factor_file = fixture + road.factor_file;
    DialogRecorder boxes;
    auto form = platform::create_form<TForm1>();
    TForm1& f = *form;
    platform::NullPump pump;
    f.run_pump = &pump;
    paste(f.genotypes, fixture + "alleles.txt");
    paste(f.factors, factor_file);
    paste(f.outdir, dir.string());
    paste(f.nb_factors2, std::to_string(road.factors));
    f.inter.set_checked(road.inter);
    f.RJcheck.set_checked(true);
    f.check_input.set_checked(false);
    paste(f.nr_out, "400");
    paste(f.interval, "2");
    paste(f.burnin, "100");
    paste(f.nb_pilot, "2");
    paste(f.pilot_length, "100");
    boxes.clear();
    ASSERT_TRUE(click(f.start));
    ASSERT_EQ(f.last_run_result(), 0);
    ASSERT_TRUE(boxes.texts().empty()) << boxes.last_text();

    // The viewer as the window launched it.
    const bool inter = road.inter && road.factors == 2;
    const int K = road.factors + (inter ? 1 : 0);
    const fs::path fst = dir / "output.fst";
    ASSERT_EQ(boxes.launches.size(), 1u);
    const platform::testing::Launch launch = boxes.launches[0];
    EXPECT_EQ(launch.program, "tobir_view");
    EXPECT_EQ(launch.args, f.viewer_arguments());
    EXPECT_EQ(launch.args,
              (std::vector<std::string>{fst.string(), factor_file, inter ? "1" : "0", std::to_string(road.factors)}));

    const fs::path report = dir / "output_res.txt";
    ASSERT_FALSE(fs::exists(report));
    QuietProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    viewer.process.setProcessEnvironment(env);
    viewer.process.setWorkingDirectory(QString::fromStdString(dir.string()));
    QStringList args;
    for (const std::string& a : launch.args) args << QString::fromStdString(a);
    // The launch looks first beside the running program, where the build puts every program.
    const std::string program =
        platform::find_program_in(QCoreApplication::applicationDirPath().toStdString(), launch.program);
    ASSERT_EQ(fs::path(program), fs::path(TOBIR_BIN_DIR) / "tobir_view");
    viewer.process.start(QString::fromStdString(program), args);
    ASSERT_TRUE(viewer.process.waitForStarted(10000));

    // The report is complete once its last line, sigma², has its line end. A question of the
    // viewer would keep it from ever being written.
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until && viewer.process.state() == QProcess::Running) {
        text = content_of(report);
        const size_t last = text.rfind("\nsigma\xC2\xB2 ");
        if (last != std::string::npos && text.back() == '\n') break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const bool still_running = viewer.process.state() == QProcess::Running;
    viewer.process.kill();
    viewer.process.waitForFinished(5000);
    ASSERT_TRUE(still_running) << "the viewer ended: " << viewer.process.readAllStandardError().toStdString();
    ASSERT_NE(text.rfind("\nsigma\xC2\xB2 "), std::string::npos) << "no whole report after 60 s: " << text;

    // What the report must show, from the trace file itself.
    constexpr size_t P = 4;
    const int nb_models = inter ? 5 : 1 << K;
    const Trace trace = read_trace(fst, P);
    const size_t n = trace.rows.size();
    ASSERT_EQ(n, 399u); // the burn-in is a multiple of the interval
    for (const auto& r : trace.rows) ASSERT_EQ(r.size(), 3 + P + 1 + 1 + size_t(K));
    std::map<int, double> counts;
    for (double m : trace.column(trace.model_column)) counts[int(m)] += 1;
    for (const auto& [model, count] : counts) ASSERT_TRUE(model >= 1 && model <= nb_models) << model;
    int best = 1;
    for (int m = 1; m <= nb_models; ++m)
        if (counts[m] > counts[best]) best = m;

    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 2 + P + 1 + size_t(nb_models) + 1 + size_t(K) + 1 + 1 + 1 + 2 +
                                terms_of(best, K, inter).size() + 1)
        << text;
    size_t at = 0;
    EXPECT_EQ(lines[at++], "       Fst statistics:                    Factors: ");
    std::string labels = "       mean    mode        95% HPDI       ";
    for (int t = 1; t <= K; ++t) labels += inter && t == 3 ? "G1*G2" : "G" + std::to_string(t) + "      ";
    EXPECT_EQ(lines[at++], labels);

    // Populations: the Fst mean, an interval within the sampled values, the factor values of
    // the first F keys (and their product under the interaction).
    for (size_t p = 1; p <= P; ++p) {
        SCOPED_TRACE("population " + std::to_string(p));
        const std::vector<std::string> w = words_of(lines[at++]);
        ASSERT_EQ(w.size(), 6u + size_t(K)) << lines[at - 1];
        EXPECT_EQ(w[0], "Pop" + std::to_string(p));
        const std::vector<double> fst_p = trace.column(2 + p);
        EXPECT_TRUE(shows(w[1], mean_of(fst_p)));
        const double lowest = *std::min_element(fst_p.begin(), fst_p.end());
        const double highest = *std::max_element(fst_p.begin(), fst_p.end());
        EXPECT_LE(std::stod(w[3]), std::stod(w[5]));
        EXPECT_GE(std::stod(w[3]) + half_unit(w[3]), lowest);
        EXPECT_LE(std::stod(w[5]) - half_unit(w[5]), highest);
        EXPECT_EQ(w[4], ";");
        for (int t = 1; t <= K; ++t) {
            const double value = inter && t == 3 ? double(float(key_values[0][p - 1]) * float(key_values[1][p - 1]))
                                                 : key_values[t - 1][p - 1];
            EXPECT_TRUE(shows(w[5 + size_t(t)], value)) << "term " << t;
        }
    }
    EXPECT_EQ(lines[at++], "");

    // Models: the share of the rows of each, summing to 1 to the printed precision.
    double sum = 0, sum_slack = 0;
    for (int m = 1; m <= nb_models; ++m) {
        SCOPED_TRACE("model " + std::to_string(m));
        const std::string& line = lines[at++];
        const std::string head = "P(model=" + std::to_string(m) + ")= ";
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        const std::vector<std::string> w = words_of(line.substr(head.size()));
        ASSERT_GE(w.size(), 2u);
        EXPECT_TRUE(shows(w[0], counts[m] / double(n)));
        EXPECT_TRUE(line.ends_with(" " + term_list(m, K, inter))) << line;
        sum += std::stod(w[0]);
        sum_slack += half_unit(w[0]);
    }
    EXPECT_NEAR(sum, 1.0, sum_slack * (1 + 1e-9));
    EXPECT_EQ(lines[at++], "");

    // Terms: each is in the models whose pattern holds it (under the interaction G1 is in
    // models 2, 4 and 5, G2 in 3, 4 and 5, the interaction in 5).
    for (int t = 1; t <= K; ++t) {
        double probability = 0;
        for (int m = 1; m <= nb_models; ++m) {
            const std::vector<int> in = terms_of(m, K, inter);
            if (std::find(in.begin(), in.end(), t) != in.end()) probability += counts[m] / double(n);
        }
        const std::string head = "P(" + term_name(t, inter) + ")= ";
        const std::string& line = lines[at++];
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        EXPECT_TRUE(shows(words_of(line.substr(head.size()))[0], probability)) << line;
    }
    EXPECT_EQ(lines[at++], "");
    EXPECT_EQ(lines[at++], "Highest probaility model: " + std::to_string(best) + " " + term_list(best, K, inter));
    EXPECT_EQ(lines[at++], "");
    EXPECT_EQ(lines[at++], "       mean    mode        95% HPDI ");

    // The best model's coefficients and sigma², over its own rows.
    struct Coefficient {
        std::string head;
        size_t column;
    };
    std::vector<Coefficient> coefficients{{"a0", 4 + P}};
    for (int t : terms_of(best, K, inter)) coefficients.push_back({"a" + std::to_string(t), 4 + P + size_t(t)});
    coefficients.push_back({"sigma\xC2\xB2", 1});
    for (const Coefficient& c : coefficients) {
        SCOPED_TRACE(c.head);
        const std::vector<std::string> w = words_of(lines[at++]);
        ASSERT_GE(w.size(), 6u) << lines[at - 1];
        EXPECT_EQ(w[0], c.head);
        EXPECT_TRUE(shows(w[1], mean_of(trace.column(c.column, best))));
    }
    EXPECT_EQ(at, lines.size());
}

} // namespace

TEST(ReliabilityRoad, ARunThenTheViewerOnItsFilesWritesAReportThatAgreesWithTheTrace)
{
    Gui_fst::Initialize();
    struct Finalize {
        ~Finalize() { Gui_fst::Finalize(); }
    } finalize;
    // factors5.txt holds five keys; the runs use the first F of them, and so must the viewer.
    const Road roads[] = {
        {"two_factors_interaction", "factors.txt", 2, true},
        {"no_factor", "factors5.txt", 0, true},
        {"one_factor", "factors5.txt", 1, true},
        {"two_factors", "factors5.txt", 2, false},
        {"two_factors_interaction_of_five", "factors5.txt", 2, true},
        {"three_factors", "factors5.txt", 3, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        travel(road);
    }
}
