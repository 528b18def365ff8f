/*
 * Checks the pilot-run tuning that works on the global model_state. It covers the
 * three-significant-digit numbers of the side files, the reset of the acceptance counters, and
 * tune_scales growing or shrinking each proposal scale from the acceptance rates. It also covers
 * pilot sums turned into RJ proposal means and variances, and the prop and AccRte side files.
 * tuning_state sets a known state, rates_in_band fills counters whose rates sit on or inside the
 * band, and each case then changes one count. ServiceRecorder swaps the platform services, so an
 * unopenable file records its message and throws ProgramExit instead of ending the test process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "estimator/model_state.h"
#include "estimator/tuning.h"
#include "platform/services.h"

namespace {

// Two populations, two loci, two factors with the interaction, pilot runs of 100.
void tuning_state(bool inter = true)
{
    ModelState& m = model_state;
    m = ModelState{};
    m.nb_pop = 2;
    m.nb_loci = 2;
    m.nb_fact = 2;
    m.inter_enabled = inter ? 1 : 0;
    // Rates are counts divided by pilot_length, and the frequency count is also divided by
    // nb_loci: 100 iterations and 2 loci here.
    m.pilot_length = 100;
    m.nb_pilot = 10;
    m.acc_alpha = {0.0, 0.0};
    m.acc_theta = {0.0, 0.0};
    m.alpha = {0.0, 0.0, 0.0};
    m.mean_alpha = {0.0, 0.0, 0.0};
    m.var_alpha = {0.1, 0.1, 0.1};
    m.var_a_inter = 0.1;
    m.scale_alpha = 0.5;
    m.scale_theta = 0.7;
    m.scale_sigma = 0.3;
    m.scale_freq = 0.05;
}

// Counts whose rates all lie inside the band, at its edges included.
void rates_in_band()
{
    ModelState& m = model_state;
    // 25 and 45 out of 100 are the band's edges, 0.25 and 0.45, which must count as inside it.
    m.acc_a0 = 25;
    m.acc_a_inter = 45;
    m.acc_alpha = {30, 40};
    // 90 over 2 loci times 100 iterations is 0.45, the upper edge.
    m.acc_freq = 2 * 100 * 0.45;
    m.acc_sigma = 45;
    m.acc_theta = {25, 45};
}

double grown(double s, double by) { return s * by; }
// Multiplies by the long double reciprocal and rounds once to double, which gives the value
// tune_scales must match exactly for EXPECT_EQ to hold.
double shrunk(double s, double by) { return static_cast<double>(s * (1.0L / static_cast<long double>(by))); }

// A temporary folder removed at the end of the test.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        // The random seed and the test name keep each test's folder apart.
        path = std::filesystem::temp_directory_path() /
               ("tobir_chain_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the message box and the program end; the end throws, as the run would stop there.
struct ServiceRecorder {
    std::vector<std::string> messages;
    // The services are copied before the constructor replaces them, and the destructor puts them
    // back so later tests get the real ones.
    platform::Services saved = platform::services();
    ServiceRecorder()
    {
        platform::services().show_message = [this](const std::string& t) { messages.push_back(t); };
        platform::services().show_error = [this](const std::string& t) { messages.push_back(t); };
        // Throwing lets EXPECT_THROW catch the program end at the point where the run would have
        // exited.
        platform::services().end_program = [](int code) { throw platform::ProgramExit(code); };
    }
    ~ServiceRecorder() { platform::services() = saved; }
};

TEST(SideNumbers, ThreeSignificantDigitsWithTheirZeros)
{
    struct Case {
        double value;
        const char* text;
    };
    // Trailing zeros are kept: 0.5 gives 0.500 and 0 gives 0.00. 1234 and 0.0000123 go to exponent
    // form, while 0.0001234 stays fixed as 0.000123.
    const Case cases[] = {
        {0.5, "0.500"},     {1.2, "1.20"},     {0.0, "0.00"},      {0.0000123, "1.23e-05"},
        {1234.0, "1.23e+03"}, {1.0, "1.00"}, {0.123456, "0.123"}, {0.0001234, "0.000123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_side_number(c.value), c.text);
    }
}

TEST(Acceptance, ResetZeroesEveryCounter)
{
    tuning_state();
    rates_in_band();
    // rates_in_band leaves acc_rj alone, so it is set here to see it cleared as well.
    model_state.acc_rj = 9;
    reset_acceptance();
    const ModelState& m = model_state;
    // The counters are never negative here, so a zero sum means each one is zero.
    EXPECT_EQ(m.acc_a0 + m.acc_a_inter + m.acc_freq + m.acc_rj + m.acc_sigma, 0.0);
    EXPECT_EQ(m.acc_alpha, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(m.acc_theta, (std::vector<double>{0.0, 0.0}));
}

TEST(TuneScales, ShrinkFactorsAreTheExtendedReciprocals)
{
    // Pins the long double reciprocals that shrunk multiplies by, so a difference in long double
    // precision shows up here first.
    EXPECT_EQ(0.83333333333333336416L, 1.0L / static_cast<long double>(1.2));
    EXPECT_EQ(0.90909090909090901748L, 1.0L / static_cast<long double>(1.1));
}

TEST(TuneScales, GrowAndShrinkFromTheRates)
{
    struct Scales {
        double alpha, theta, sigma, freq;
    };
    struct Case {
        const char* name;
        bool inter;
        std::function<void(ModelState&)> counts;
        std::function<Scales(Scales)> expected;
    };
    const Case cases[] = {
        {"every rate in the band, edges included", true, [](ModelState&) {}, [](Scales s) { return s; }},
        {"one theta above, one below: both apply", true,
         [](ModelState& m) { m.acc_theta = {50, 20}; },
         [](Scales s) {
             // The theta rates are 0.5, above the band, and 0.2, below it. Both act on the one
             // shared scale_theta, growing first and then shrinking, and that order fixes the
             // exact double.
             s.theta = shrunk(grown(s.theta, 1.2), 1.2);
             return s;
         }},
        {"one coefficient above", true, [](ModelState& m) { m.acc_alpha[1] = 46; },
         [](Scales s) {
             // One coefficient at 0.46 is enough to grow scale_alpha by 1.2.
             s.alpha = grown(s.alpha, 1.2);
             return s;
         }},
        {"a0 below", true, [](ModelState& m) { m.acc_a0 = 24; },
         [](Scales s) {
             // scale_alpha is shared, so a0 at 0.24 shrinks it as a coefficient would.
             s.alpha = shrunk(s.alpha, 1.2);
             return s;
         }},
        {"a_inter below with the interaction", true, [](ModelState& m) { m.acc_a_inter = 0; },
         [](Scales s) {
             s.alpha = shrunk(s.alpha, 1.2);
             return s;
         }},
        {"a_inter not counted without the interaction", false, [](ModelState& m) { m.acc_a_inter = 0; },
         [](Scales s) { return s; }},
        {"frequencies: divided by loci times length", true, [](ModelState& m) { m.acc_freq = 60; },
         [](Scales s) { return s; }},
        {"frequencies above", true, [](ModelState& m) { m.acc_freq = 91; },
         [](Scales s) {
             // 91 / (2 × 100) is 0.455, above the band, so the frequency scale grows by 1.1 rather
             // than 1.2. The earlier count of 60 gives 0.30 only because it is also divided by the
             // loci, which keeps it inside the band.
             s.freq = grown(s.freq, 1.1);
             return s;
         }},
        {"frequencies below", true, [](ModelState& m) { m.acc_freq = 49; },
         [](Scales s) {
             // 49 / 200 is 0.245, just below the band.
             s.freq = shrunk(s.freq, 1.1);
             return s;
         }},
        {"sigma above", true, [](ModelState& m) { m.acc_sigma = 46; },
         [](Scales s) {
             s.sigma = grown(s.sigma, 1.2);
             return s;
         }},
        {"sigma below", true, [](ModelState& m) { m.acc_sigma = 3; },
         [](Scales s) {
             s.sigma = shrunk(s.sigma, 1.2);
             return s;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tuning_state(c.inter);
        rates_in_band();
        c.counts(model_state);
        const Scales before{model_state.scale_alpha, model_state.scale_theta, model_state.scale_sigma,
                            model_state.scale_freq};
        tune_scales();
        const Scales want = c.expected(before);
        EXPECT_EQ(model_state.scale_alpha, want.alpha);
        EXPECT_EQ(model_state.scale_theta, want.theta);
        EXPECT_EQ(model_state.scale_sigma, want.sigma);
        EXPECT_EQ(model_state.scale_freq, want.freq);
        // tune_scales also zeroes the counters it read, ready for the next pilot run.
        EXPECT_EQ(model_state.acc_theta[0] + model_state.acc_a0 + model_state.acc_freq, 0.0);
    }
}

// Pilot runs that keep raising a wide scale stop it at the largest double: no scale and no side
// file ever holds inf.
TEST(TuneScales, AGrownScaleStaysFinite)
{
    constexpr double largest = std::numeric_limits<double>::max();
    tuning_state();
    ModelState& m = model_state;
    // Every rate here is 1.0, above the band, so each run grows every scale. 1e308 grown by 1.2
    // would pass the largest double on the fourth run, and within twenty runs every scale reaches
    // the cap.
    m.scale_alpha = m.scale_theta = m.scale_sigma = m.scale_freq = 1e308;
    for (int run = 0; run < 20; ++run) {
        m.acc_a0 = m.acc_a_inter = 100;
        m.acc_alpha = {100, 100};
        m.acc_freq = 200;
        m.acc_sigma = 100;
        m.acc_theta = {100, 100};
        tune_scales();
    }
    EXPECT_EQ(m.scale_alpha, largest);
    EXPECT_EQ(m.scale_theta, largest);
    EXPECT_EQ(m.scale_sigma, largest);
    EXPECT_EQ(m.scale_freq, largest);
    // a rate above and one below: held, then shrunk
    m.acc_theta = {100, 0};
    rates_in_band();
    // rates_in_band put acc_theta back in the band, so one high and one low theta rate are set
    // again. The growth is held at the largest double, and then the shrink applies.
    m.acc_theta = {100, 0};
    tune_scales();
    EXPECT_EQ(m.scale_theta, shrunk(largest, 1.2));
    std::ostringstream prop;
    PilotSums sums;
    start_pilot_sums(sums);
    // scale_freq is still the largest double, which prints as 1.80e+308 with three significant
    // digits.
    write_prop_lines(prop, sums);
    EXPECT_NE(prop.str().find("Variance of allele freq proposal: 1.80e+308\n"), std::string::npos) << prop.str();
    EXPECT_EQ(prop.str().find("inf"), std::string::npos) << prop.str();
}

// Six pilot iterations (2 runs of 3): a_inter moves, alpha_1 moves, alpha_2 never does.
void run_pilot_sums(PilotSums& sums)
{
    ModelState& m = model_state;
    m.nb_pilot = 2;
    m.pilot_length = 3;
    // The sums start from these zeroed means. After the six values below, mean_a_inter holds their
    // total, 6.0.
    m.mean_a_inter = 0.0;
    m.mean_alpha = {0.0, 0.0, 0.0};
    start_pilot_sums(sums);
    const double inter[] = {0.5, 1.5, 1.0, 1.0, 0.5, 1.5};
    for (int i = 0; i < 6; ++i) {
        m.a_inter = m.inter_enabled ? inter[i] : 0.0;
        // alpha_1 takes the values 1 to 6 (sum 21, squares 91), while alpha_2 stays at 0.5
        // throughout.
        m.alpha = {1.0 + i, 0.5, 0.0};
        add_pilot_sums(sums);
    }
}

TEST(JumpProposals, MeanAndPopulationVarianceOfThePilots)
{
    tuning_state();
    PilotSums sums;
    run_pilot_sums(sums);
    EXPECT_EQ(model_state.mean_a_inter, 6.0);
    EXPECT_EQ(sums.sumsq_alpha[0], 91.0);
    set_rj_proposals(sums);
    const ModelState& m = model_state;
    // This is the population variance over 6 values: four of them lie 0.5 from 1.0, giving 4 ×
    // 0.25 / 6 = 1/6.
    EXPECT_EQ(m.mean_a_inter, 1.0);
    EXPECT_NEAR(m.var_a_inter, 1.0 / 6.0, 1e-15);
    EXPECT_EQ(m.mean_alpha[0], 3.5);
    // 91/6 minus 3.5 squared is 35/12, about 2.92.
    EXPECT_NEAR(m.var_alpha[0], 35.0 / 12.0, 1e-14);
    // alpha_2 never moved: its variance comes out 0 and the typed 0.1 is kept
    EXPECT_EQ(m.mean_alpha[1], 0.5);
    EXPECT_EQ(m.var_alpha[1], 0.1);
    // typed_var_alpha flags the coefficient whose typed variance was kept, and pilot_var_alpha
    // keeps the 0 for the file's note.
    EXPECT_EQ(sums.typed_var_alpha, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(sums.pilot_var_alpha[1], 0.0);
    EXPECT_FALSE(sums.typed_var_a_inter);
}

TEST(JumpProposals, WithoutTheInteractionItsProposalStaysUnused)
{
    tuning_state(false);
    PilotSums sums;
    run_pilot_sums(sums);
    set_rj_proposals(sums);
    EXPECT_EQ(model_state.mean_a_inter, 0.0);
    // var_a_inter was 0.1 from tuning_state, and with the interaction off it is set to 0 rather
    // than kept.
    EXPECT_EQ(model_state.var_a_inter, 0.0);
    EXPECT_FALSE(sums.typed_var_a_inter);
}

TEST(ProposalFile, LinesAndNumberFormat)
{
    tuning_state();
    PilotSums sums;
    run_pilot_sums(sums);
    set_rj_proposals(sums);
    ModelState& m = model_state;
    m.scale_alpha = 0.5;
    m.scale_theta = 1234.0;
    m.scale_sigma = 0.0000123;
    m.scale_freq = 1.2;
    TempDir dir;
    const auto path = dir.path / "run_prop.txt";
    write_prop_file(path.string(), sums);
    // Scales, means and variances print with three significant digits, and alpha_2's line adds the
    // fallback note with the pilot value.
    EXPECT_EQ(read_file(path),
              "Variance of alpha proposal: 0.500\n"
              "Variance of fst proposal: 1.23e+03\n"
              "Variance of sigma proposal: 1.23e-05\n"
              "Variance of allele freq proposal: 1.20\n"
              "Mean and variance alpha_1 RJ proposal: 3.50 , 2.92\n"
              "Mean and variance alpha_2 RJ proposal: 0.500 , 0.100 (typed variance kept: the pilot samples gave 0.00)\n"
              "Mean and variance alpha_inter RJ proposal: 1.00 , 0.167\n"
              "\n");

    // a fallback of the interaction is noted on its line
    std::ostringstream out;
    sums.typed_var_a_inter = true;
    // write_prop_lines only reads the flag and the pilot value, so a fallback can be staged by
    // hand; the negative value prints as -1.50e-17.
    sums.pilot_var_a_inter = -1.5e-17;
    m.var_a_inter = 0.1;
    m.nb_fact = 0;
    write_prop_lines(out, sums);
    EXPECT_NE(out.str().find("Mean and variance alpha_inter RJ proposal: 1.00 , 0.100 (typed variance kept: "
                             "the pilot samples gave -1.50e-17)\n"),
              std::string::npos);
}

TEST(RateFile, HeaderAndLineOfTwoPopulationsAndTheInteraction)
{
    tuning_state();
    ModelState& m = model_state;
    m.acc_freq = 3000;
    m.acc_rj = 250;
    m.acc_sigma = 1500;
    m.acc_theta = {2000, 1750};
    m.acc_a0 = 2250;
    m.acc_alpha = {1000, 500};
    m.acc_a_inter = 1234;
    TempDir dir;
    const auto path = dir.path / "run_AccRte.txt";
    {
        // The scope closes the file before it is read back.
        OutputFile file;
        open_rate_file(file, path.string());
        // Rates divide by the 5000 given: 1234/5000 is 0.2468, printed as 0.247, and 3000
        // frequency moves over 2 loci give 0.300.
        write_rate_line(file, 5000);
    }
    EXPECT_EQ(read_file(path),
              "    P    RJ  Sigma Theta_1 Theta_2   a0   a_1  a_2  a_inter\n"
              "   0.300 0.0500  0.300  0.400   0.350   0.450  0.200  0.100  0.247  \n");
}

TEST(RateFile, WithoutFactors)
{
    tuning_state(false);
    ModelState& m = model_state;
    m.nb_fact = 0;
    m.acc_alpha.clear();
    m.nb_pop = 1;
    m.nb_loci = 1;
    m.acc_theta = {1.0};
    m.acc_freq = 1.0;
    m.acc_a0 = 2.0;
    std::ostringstream out;
    write_rate_header(out);
    write_rate_line(out, 4);
    // With one population, one locus and 4 iterations, 1/4 gives 0.250 for both theta and
    // frequencies, and a0 at 2/4 gives 0.500. With no factors the header has no a_ columns.
    EXPECT_EQ(out.str(), "    P    RJ  Sigma Theta_1   a0 \n   0.250 0.00  0.00  0.250   0.500  \n");
}

TEST(SideFiles, UnwritablePathEndsTheProgram)
{
    tuning_state();
    ServiceRecorder recorder;
    PilotSums sums;
    start_pilot_sums(sums);
    // A folder that does not exist makes each open fail, which reports a message and ends the
    // program.
    const std::string missing = "/nonexistent-folder-of-tobir/x";
    OutputFile rate;
    EXPECT_THROW(open_rate_file(rate, missing + "_AccRte.txt"), platform::ProgramExit);
    EXPECT_THROW(write_prop_file(missing + "_prop.txt", sums), platform::ProgramExit);
    // Each failing open records its message once before throwing.
    EXPECT_EQ(recorder.messages, (std::vector<std::string>{"Could not open file", "Could not open file"}));
}

} // namespace
