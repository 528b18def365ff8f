// One whole road: a small run with two factors and the interaction in the estimation window,
// then the viewer program started on its files with the very arguments the window launches it
// with. The viewer writes <prefix>_res.txt beside the trace file, and the report's numbers
// agree with the trace file's rows.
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

} // namespace

TEST(ReliabilityRoad, ARunThenTheViewerOnItsFilesWritesAReportThatAgreesWithTheTrace)
{
    Gui_fst::Initialize();
    const fs::path dir = fs::temp_directory_path() / ("tobir_reliab_road_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Cleanup {
        fs::path dir;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(dir, ec);
            Gui_fst::Finalize();
        }
    } cleanup{dir};

    // The run: 4 populations, 2 factors with the interaction, reversible jumps.
    DialogRecorder boxes;
    auto form = platform::create_form<TForm1>();
    TForm1& f = *form;
    platform::NullPump pump;
    f.run_pump = &pump;
    paste(f.genotypes, fixture + "alleles.txt");
    paste(f.factors, fixture + "factors.txt");
    paste(f.outdir, dir.string());
    paste(f.nb_factors2, "2");
    f.inter.set_checked(true);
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
    const fs::path fst = dir / "output.fst";
    ASSERT_EQ(boxes.launches.size(), 1u);
    const platform::testing::Launch launch = boxes.launches[0];
    EXPECT_EQ(launch.program, "tobir_view");
    EXPECT_EQ(launch.args, f.viewer_arguments());
    EXPECT_EQ(launch.args, (std::vector<std::string>{fst.string(), fixture + "factors.txt", "1", "2"}));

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

    // The report is complete once its last line, sigma², has its line end.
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
    const Trace trace = read_trace(fst, P);
    const size_t n = trace.rows.size();
    ASSERT_EQ(n, 399u); // the burn-in is a multiple of the interval
    for (const auto& r : trace.rows) ASSERT_EQ(r.size(), 3 + P + 1 + 1 + 3);
    std::map<int, double> counts;
    for (double m : trace.column(trace.model_column)) counts[int(m)] += 1;
    for (const auto& [model, count] : counts) ASSERT_TRUE(model >= 1 && model <= 5) << model;
    int best = 1;
    for (int m = 1; m <= 5; ++m)
        if (counts[m] > counts[best]) best = m;

    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 2 + P + 1 + 5 + 1 + 3 + 1 + 1 + 1 + 2 + 1 + (best == 1 ? 0 : best == 5 ? 3 : best == 4 ? 2 : 1))
        << text;
    size_t at = 0;
    EXPECT_EQ(lines[at++], "       Fst statistics:                    Factors: ");
    EXPECT_EQ(lines[at++], "       mean    mode        95% HPDI       G1      G2      G1*G2");

    // Populations: the Fst mean, an interval within the sampled values, the factor values.
    const double g1[P] = {12.5, 14.0, 9.25, 11.0};
    const double g2[P] = {300, 1250, 720, 40};
    for (size_t p = 1; p <= P; ++p) {
        SCOPED_TRACE("population " + std::to_string(p));
        const std::vector<std::string> w = words_of(lines[at++]);
        ASSERT_EQ(w.size(), 9u) << lines[at - 1];
        EXPECT_EQ(w[0], "Pop" + std::to_string(p));
        const std::vector<double> fst_p = trace.column(2 + p);
        EXPECT_TRUE(shows(w[1], mean_of(fst_p)));
        const double lowest = *std::min_element(fst_p.begin(), fst_p.end());
        const double highest = *std::max_element(fst_p.begin(), fst_p.end());
        EXPECT_LE(std::stod(w[3]), std::stod(w[5]));
        EXPECT_GE(std::stod(w[3]) + half_unit(w[3]), lowest);
        EXPECT_LE(std::stod(w[5]) - half_unit(w[5]), highest);
        EXPECT_EQ(w[4], ";");
        EXPECT_TRUE(shows(w[6], g1[p - 1]));
        EXPECT_TRUE(shows(w[7], g2[p - 1]));
        EXPECT_TRUE(shows(w[8], double(float(g1[p - 1]) * float(g2[p - 1]))));
    }
    EXPECT_EQ(lines[at++], "");

    // Models: the share of the rows of each, summing to 1 to the printed precision.
    const char* const model_terms[] = {"(Constant)", "(Constant, G1)", "(Constant, G2)", "(Constant, G2, G1)",
                                       "(Constant, G1*G2, G2, G1)"};
    double sum = 0, sum_slack = 0;
    for (int m = 1; m <= 5; ++m) {
        SCOPED_TRACE("model " + std::to_string(m));
        const std::string& line = lines[at++];
        const std::string head = "P(model=" + std::to_string(m) + ")= ";
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        const std::vector<std::string> w = words_of(line.substr(head.size()));
        ASSERT_GE(w.size(), 2u);
        EXPECT_TRUE(shows(w[0], counts[m] / double(n)));
        EXPECT_NE(line.find(model_terms[m - 1]), std::string::npos) << line;
        sum += std::stod(w[0]);
        sum_slack += half_unit(w[0]);
    }
    EXPECT_NEAR(sum, 1.0, sum_slack * (1 + 1e-9));
    EXPECT_EQ(lines[at++], "");

    // Terms: G1 is in models 2, 4 and 5, G2 in 3, 4 and 5, the interaction in 5.
    const struct {
        const char* head;
        double probability;
    } terms[] = {{"P(G1)= ", (counts[2] + counts[4] + counts[5]) / double(n)},
                 {"P(G2)= ", (counts[3] + counts[4] + counts[5]) / double(n)},
                 {"P(G1*G2)= ", counts[5] / double(n)}};
    for (const auto& t : terms) {
        const std::string& line = lines[at++];
        ASSERT_EQ(line.rfind(t.head, 0), 0u) << line;
        EXPECT_TRUE(shows(words_of(line.substr(std::string(t.head).size()))[0], t.probability)) << line;
    }
    EXPECT_EQ(lines[at++], "");
    EXPECT_EQ(lines[at++], "Highest probaility model: " + std::to_string(best) + " " + model_terms[best - 1]);
    EXPECT_EQ(lines[at++], "");
    EXPECT_EQ(lines[at++], "       mean    mode        95% HPDI ");

    // The best model's coefficients and sigma², over its own rows.
    struct Coefficient {
        std::string head;
        size_t column;
    };
    std::vector<Coefficient> coefficients{{"a0", 4 + P}};
    const std::vector<std::vector<int>> best_terms{{}, {1}, {2}, {2, 1}, {3, 2, 1}};
    for (int t : best_terms[size_t(best - 1)]) coefficients.push_back({"a" + std::to_string(t), 4 + P + size_t(t)});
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
