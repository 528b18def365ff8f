// Helpers of the tests that drive the estimation window: a fresh window per test, writing into a
// folder of its own, with its boxes answered by a recorder and its run pumping through a test pump.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

#include <gtest/gtest.h>

#include "estimator/gui_fst.h"
#include "platform/testing.h"

namespace window_test {

namespace fs = std::filesystem;

inline std::string content_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class Pump>
class WindowTest : public ::testing::Test {
protected:
    // Builds the window; its output folder is <temp>/<prefix><pid>/<test name>, made empty.
    void open_window(const std::string& prefix)
    {
        Gui_fst::Initialize();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / (prefix + std::to_string(getpid())) / info->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        form = platform::create_form<TForm1>();
        form->run_pump = &pump;
        boxes.clear(); // the Help page's box, when help.rtf is not in the test's folder
    }
    void TearDown() override
    {
        form.reset();
        Gui_fst::Finalize();
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::remove(dir.parent_path(), ec); // only once the last test's folder is gone
    }

    fs::path out(const std::string& suffix) const { return dir / ("output" + suffix); }
    // A small run on the window fixtures, writing into `dir`: 100 samples, interval 2,
    // burn-in 50, 2 pilot runs of 50, no input-check file.
    void set_small_run()
    {
        const std::string fixture = std::string(TOBIR_TEST_DATA) + "/window/";
        TForm1& f = *form;
        platform::testing::paste(f.genotypes, fixture + "alleles.txt");
        platform::testing::paste(f.factors, fixture + "factors.txt");
        platform::testing::paste(f.outdir, dir.string());
        platform::testing::paste(f.nr_out, "100");
        platform::testing::paste(f.interval, "2");
        platform::testing::paste(f.burnin, "50");
        platform::testing::paste(f.nb_pilot, "2");
        platform::testing::paste(f.pilot_length, "50");
        f.check_input.set_checked(false);
    }
    std::string phase() const { return form->pilot.caption(); }

    platform::testing::DialogRecorder boxes;
    Pump pump;
    fs::path dir;
    std::unique_ptr<TForm1> form;
};

} // namespace window_test
