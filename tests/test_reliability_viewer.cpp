// The viewer on a trace file that the estimation program is still writing: the last row may be
// cut anywhere. A load takes the whole rows and nothing else; "Reload (F5)" later sees the rows
// written since.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "test_gui_view_support.h"

using namespace viewwin_test;
using platform::testing::choose;
using platform::testing::click;

namespace {

// Rows as the estimation program writes them: 4 populations, 2 factors and the interaction;
// reals with 8 significant digits, many of them long, so that a cut inside a number changes it.
std::string fst_row(int i)
{
    char text[512];
    const double u = 0.123456789 + 0.0137 * i;
    std::snprintf(text, sizeof text, "%d  %.8g %.8g %.8g %.8g %.8g %.8g %d %.8g %.8g %.8g %.8g\n", 52 + 2 * i,
                  0.2 + u / 10, -1234.5678901 - i, 0.0123456789 + u / 100, 0.234567891, 0.3456789123 - u / 50,
                  0.045678912, 1 + i % 5, -0.56789123 + u, 0.67891234 * u, -0.078912345, -0.12345678 - u);
    return text;
}

// A frequency row: loci of 3 and 2 alleles.
std::string frq_row(int i)
{
    char text[256];
    const double p = 0.2 + 0.0113 * (i % 7);
    std::snprintf(text, sizeof text, "%d 3 %.6g %.6g %.6g 2 %.6g %.6g\n", 52 + 2 * i, p, 0.31234567,
                  1 - p - 0.31234567, 0.4567891 + p / 10, 0.5432109 - p / 10);
    return text;
}

// The numbers of whole rows as the viewer holds them.
std::vector<std::vector<float>> cells_of(const std::string& rows)
{
    std::vector<std::vector<float>> cells;
    std::istringstream lines(rows);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<float> row;
        for (float v; in >> v;)
            row.push_back(v);
        cells.push_back(row);
    }
    return cells;
}

std::vector<std::vector<float>> loaded_cells()
{
    std::vector<std::vector<float>> cells(static_cast<size_t>(view_state.nb_rows));
    for (int32_t r = 0; r < view_state.nb_rows; ++r)
        for (int32_t c = 0; c < view_state.nb_cols; ++c)
            cells[static_cast<size_t>(r)].push_back(view_state.data_columns[c][static_cast<size_t>(r)]);
    return cells;
}

// Appends to the file as the writer does: each piece flushed, the stream kept open.
class Writer {
public:
    explicit Writer(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {}
    void put(const std::string& text)
    {
        out_ << text;
        out_.flush();
        written_ += text;
    }
    const std::string& written() const { return written_; }

private:
    std::ofstream out_;
    std::string written_;
};

// Where a row is cut: the characters of it already written, given its text without the line end.
struct Cut {
    const char* name;
    size_t (*at)(const std::string& content);
    bool crlf_only = false;
};

const Cut cuts[] = {
    {"inside the iteration", [](const std::string&) -> size_t { return 1; }},
    {"after the iteration's two blanks", [](const std::string&) -> size_t { return 4; }},
    {"inside sigma2", [](const std::string&) -> size_t { return 8; }},
    {"after a value, before its blank", [](const std::string& r) { return r.find(' ', 5); }},
    {"inside the last value", [](const std::string& r) { return r.size() - 3; }},
    {"every value, no line end", [](const std::string& r) { return r.size(); }},
    {"the CR of a CR LF line end", [](const std::string& r) { return r.size() + 1; }, true},
};

// The row without its line end ("\n" or "\r\n").
std::string content_of_row(const std::string& row)
{
    return row.substr(0, row.find_first_of("\r\n"));
}

} // namespace

TEST(ReliabilityViewer, AnFstFileBeingWrittenLoadsItsWholeRowsAndReloadSeesTheNewOnes)
{
    const std::string factors = write_file("growing_factors.txt", "[t]= 1 2 3 4\n[h]= 5 6 7 8\n");
    for (const bool crlf : {false, true}) {
        for (const Cut& c : cuts) {
            if (c.crlf_only && !crlf)
                continue;
            SCOPED_TRACE(std::string(c.name) + (crlf ? ", CR LF rows" : ""));
            auto row = [crlf](int i) {
                std::string r = fst_row(i);
                if (crlf)
                    r.insert(r.size() - 1, "\r");
                return r;
            };
            const std::string path = (scratch_dir() / (std::string("growing") + (crlf ? "_crlf" : "") + ".fst")).string();
            Writer w(path);
            std::string whole;
            for (int i = 0; i < 10; ++i)
                whole += row(i);
            w.put(whole);
            const std::string cut_row = row(10);
            const size_t cut = c.at(content_of_row(cut_row));
            w.put(cut_row.substr(0, cut));

            Viewer v;
            TForm3& f = v.start({path, factors, "1"});
            EXPECT_TRUE(v.boxes.boxes.empty()) << v.boxes.last_text();
            ASSERT_EQ(view_state.nb_rows, 10);
            ASSERT_EQ(view_state.nb_cols, 12);
            EXPECT_EQ(loaded_cells(), cells_of(whole));
            // The Summary counted the whole rows only.
            EXPECT_EQ(view_state.model_total, 10);
            choose(f.xi, 11); // the interaction's coefficient, the last column
            const int chosen = f.xi.item_index();

            // The writer finishes the row and goes on; the next row is cut again.
            w.put(cut_row.substr(cut));
            for (int i = 11; i < 25; ++i)
                w.put(row(i));
            const std::string before_next = w.written();
            const std::string next = row(25);
            const size_t next_cut = content_of_row(next).size() - 2;
            w.put(next.substr(0, next_cut));
            ASSERT_TRUE(click(f.Refresh1));
            ASSERT_EQ(view_state.nb_rows, 25);
            EXPECT_EQ(loaded_cells(), cells_of(before_next));
            EXPECT_EQ(view_state.model_total, 25);
            EXPECT_EQ(f.xi.item_index(), chosen);

            // Its end arrives: every row is there.
            w.put(next.substr(next_cut));
            ASSERT_TRUE(click(f.Refresh1));
            ASSERT_EQ(view_state.nb_rows, 26);
            EXPECT_EQ(loaded_cells(), cells_of(w.written()));
        }
    }
}

TEST(ReliabilityViewer, AFrequencyFileBeingWrittenLoadsItsWholeRows)
{
    for (const Cut& c : cuts) {
        if (c.crlf_only)
            continue;
        SCOPED_TRACE(c.name);
        const std::string path = (scratch_dir() / "growing.frq").string();
        Writer w(path);
        std::string whole;
        for (int i = 0; i < 8; ++i)
            whole += frq_row(i);
        w.put(whole);
        const std::string cut_row = frq_row(8);
        const size_t cut = c.at(content_of_row(cut_row));
        w.put(cut_row.substr(0, cut));

        Viewer v;
        TForm3& f = v.start({path});
        EXPECT_TRUE(v.boxes.boxes.empty()) << v.boxes.last_text();
        ASSERT_EQ(view_state.nb_rows, 8);
        ASSERT_EQ(view_state.nb_cols, 8);
        EXPECT_EQ(loaded_cells(), cells_of(whole));
        EXPECT_EQ(view_state.locus_alleles, (std::vector<int32_t>{3, 2}));

        w.put(cut_row.substr(cut));
        w.put(frq_row(9));
        ASSERT_TRUE(click(f.Refresh1));
        ASSERT_EQ(view_state.nb_rows, 10);
        EXPECT_EQ(loaded_cells(), cells_of(w.written()));
    }
}
