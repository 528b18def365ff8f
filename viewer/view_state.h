// The viewer's program-wide record of the loaded data file and of its statistics.
// Free of Qt: the window (plotwin2) reads and writes it, the computation files fill it.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <span>
#include <string>
#include <vector>

// A statistic that was never computed holds this value (checked with std::isnan, never shown).
inline constexpr double unset_stat = std::numeric_limits<double>::quiet_NaN();
// A factor value that no line of the factor file supplied.
inline constexpr float unset_factor = std::numeric_limits<float>::quiet_NaN();

// Leaves new floats uninitialised: the loader writes every cell it keeps.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The data columns: nb_cols arrays of nb_rows floats, kept in one block, column after column.
// data_columns[c][r] is column c (0-based), row r (0-based).
class ColumnTable {
public:
    std::span<const float> operator[](int32_t c) const
    {
        return {cells_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(rows_),
                static_cast<std::size_t>(rows_)};
    }
    std::span<float> operator[](int32_t c)
    {
        return {cells_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(rows_),
                static_cast<std::size_t>(rows_)};
    }
    int32_t cols() const { return cols_; }
    int32_t rows() const { return rows_; }
    bool empty() const { return cols_ == 0 || rows_ == 0; }

    // cols x rows cells, not initialised; the previous block is released.
    void assign(int32_t cols, int32_t rows);
    // Keeps the first `rows` rows of every column (rows <= rows()).
    void keep_rows(int32_t rows);
    void clear() { assign(0, 0); }

private:
    std::vector<float, UninitAllocator<float>> cells_;
    int32_t cols_ = 0;
    int32_t rows_ = 0;
};

// Mean, mode and HPDI bounds of one quantity.
struct StatValues {
    double mean = unset_stat;
    double mode = unset_stat;
    double low = unset_stat;
    double high = unset_stat;
    bool is_set() const
    {
        return std::isfinite(mean) && std::isfinite(mode) && std::isfinite(low) && std::isfinite(high);
    }
};

// Four parallel arrays (mean, mode, HPDI low, HPDI high), one slot per quantity.
struct StatArrays {
    std::vector<double> mean, mode, low, high;

    std::size_t size() const { return mean.size(); }
    // n slots, every value unset.
    void assign(std::size_t n);
    void release() { assign(0); }
    StatValues at(std::size_t i) const;
    void set(std::size_t i, const StatValues& s);
    // Slot i exists and holds computed values.
    bool is_set(std::size_t i) const { return i < size() && at(i).is_set(); }
};

struct Rgb {
    uint8_t r, g, b;
};

// Largest number of factor terms: the estimation program's limit (model numbers up to 2^30).
inline constexpr int32_t max_factor_terms = 30;
// Up to this many terms every model 1..2^K is listed (bars, report, help, choosers); beyond,
// only the models that rows visit, so that 2^K is never enumerated.
inline constexpr int32_t max_listed_terms = 11;

// Rows per model number; a model without rows may be absent.
using ModelCounts = std::map<int32_t, double>;

struct ViewState {
    // --- the loaded file (replaced by every load that opens the file)
    ColumnTable data_columns;
    // Fst trace files: the model column as written, one value per row. The float column is
    // exact only up to 2^24; model numbers run up to 2^30. Empty for other files.
    std::vector<double> model_numbers;
    int32_t nb_cols = 0;
    int32_t nb_rows = 0;
    std::string data_ext; // extension of the data path with its dot, lower case

    // --- Fst trace files
    int32_t nb_fst_cols = 0;   // P; kept by loads of other kinds of file
    int32_t nb_terms = 0;      // K: factors, plus G1*G2 under the interaction
    bool inter_flag = false;   // the model set holds the G1*G2 term (then K = 3)
    int32_t inter_arg = -1;    // -1 ask, 0 no, 1 yes, other: no factor term
    int32_t run_factors = -1;  // factors of the run, from the command line (-1: not given)
    int32_t model_filter = 0;  // 0 every row, m > 0 rows of model m only

    // --- statistics of the last Summary computation
    int32_t best_model = 0;    // 0 until a Summary counted a row
    double model_total = 0;    // rows counted into model_counts by the last Summary
    // fst_stats: P slots (slot p-1 = population p). A mean of exactly 0 marks a population
    // without statistics; its mode and bounds are unset.
    StatArrays fst_stats;
    StatArrays coef_stats;     // K+1 slots: 0 the intercept a0, f the coefficient of term f
    StatValues sigma_stats;
    ModelCounts model_counts;  // model number -> rows between the cuts

    // factor_table[p-1][f-1]: value of term f for population p (under the interaction slot 2
    // holds G1 x G2). P rows of K+1 slots; unset_factor where the factor file gave no value.
    std::vector<std::vector<float>> factor_table;

    // --- frequency trace files
    std::vector<int32_t> locus_alleles;

    // --- Details page
    double details_sumsq = 0;
    int32_t details_count = 0;

    // --- window flags and paths
    bool reloading = false;
    int32_t saved_column = 0;
    bool auto_save = false;
    std::string factor_path;

    static constexpr std::array<Rgb, 9> hpdi_colors{{
        {255, 0, 0}, {0, 0, 255}, {255, 255, 0}, {255, 255, 255}, {128, 0, 128},
        {0, 128, 128}, {128, 128, 128}, {0, 255, 0}, {255, 0, 255},
    }};

    // --- guards against work nested inside message pumping
    // Above 0 while a load or a Summary computation is running (it pumps messages). Window
    // commands that load a file, read a factor file or start a Summary are refused meanwhile.
    int32_t busy = 0;
    // Counts the loads that replaced data_columns; lets a Summary tell which load it belongs to.
    uint64_t data_generation = 0;
    // data_generation of the last Summary computation (0: none), and the rows it took: those
    // between summary_begin and summary_end (0-based, end excluded) under summary_filter.
    uint64_t summary_generation = 0;
    int32_t summary_begin = 0;
    int32_t summary_end = 0;
    int32_t summary_filter = 0;
};

// The one instance of the program.
extern ViewState view_state;

// Marks `vs` busy for the lifetime of the guard.
class BusyGuard {
public:
    explicit BusyGuard(ViewState& vs) : vs_(vs) { ++vs_.busy; }
    ~BusyGuard() { --vs_.busy; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    ViewState& vs_;
};

inline bool is_busy(const ViewState& vs) { return vs.busy > 0; }

// Population p (1-based) has Fst statistics from the last Summary computation.
bool fst_has_stats(const ViewState& vs, int32_t p);

// Sets the number of factor terms outside a scan (a drop, the answer No, "Open factor file"):
// nb_terms := k (clamped to 0..30), inter_flag := inter && k == 3, coef_stats sized k+1.
void set_factor_terms(ViewState& vs, int32_t k, bool inter);
