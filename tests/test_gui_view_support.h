// Helpers of the viewer window tests: scratch files, trace-file builders, a window with its
// boxes answered, and a pump that can act in the middle of a load or a Summary.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/app.h"
#include "platform/pump.h"
#include "platform/testing.h"
#include "test_view_util.h"
#include "viewer/plotwin2.h"
#include "viewer/view_state.h"

namespace viewwin_test {

using view_test::read_file;
using view_test::scratch_dir;
using view_test::write_file;

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

inline std::string fixture(const std::string& name)
{
    return std::string(TOBIR_TEST_DATA) + "/viewer_window/" + name;
}

// One row of an Fst trace file.
struct FstRow {
    double sigma2 = 1;
    std::vector<double> fst;  // one per population
    int model = 1;
    double a0 = 0;
    std::vector<double> coef; // one per factor term
};

inline std::string fst_text(const std::vector<FstRow>& rows)
{
    std::ostringstream out;
    out.precision(8);
    int it = 0;
    for (const FstRow& r : rows) {
        out << (it += 10) << ' ' << r.sigma2 << ' ' << -100.5;
        for (double f : r.fst)
            out << ' ' << f;
        out << ' ' << r.model << ' ' << r.a0;
        for (double c : r.coef)
            out << ' ' << c;
        out << '\n';
    }
    return out.str();
}

// A single column of a plain table.
inline std::string column_text(const std::vector<double>& values)
{
    std::ostringstream out;
    out.precision(10);
    for (double v : values)
        out << v << '\n';
    return out.str();
}

// Runs `action` once, from inside the next message pumping.
class ActingPump final : public platform::MessagePump {
public:
    std::function<void()> action;
    int calls = 0;
    void process_messages() override
    {
        ++calls;
        if (action) {
            auto a = std::move(action);
            action = nullptr;
            a();
        }
    }
};

// A window over a fresh view_state, with every box and dialog answered by `boxes`.
struct Viewer {
    platform::testing::DialogRecorder boxes;
    ActingPump pump;
    std::unique_ptr<TForm3> form;

    Viewer() { view_state = ViewState{}; }
    ~Viewer()
    {
        form.reset();
        view_state = ViewState{};
    }
    TForm3& start(const std::vector<std::string>& args)
    {
        form = platform::create_form<TForm3>(args, &pump);
        return *form;
    }
    std::vector<std::string> questions() const { return boxes.texts(platform::testing::BoxKind::Question); }
    std::vector<std::string> errors() const { return boxes.texts(platform::testing::BoxKind::Error); }
};

} // namespace viewwin_test
