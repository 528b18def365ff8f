// Reading the factor file in the viewer: how many factor terms, and the values per population.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/services.h"
#include "view_state.h"

// The Yes/No question; defaults to platform::ask_yes_no. Every answer other than No is Yes.
using AskYesNo = std::function<platform::Answer(const std::string& question)>;

// The fourth argument of the viewer's command line, which the estimation window passes: the
// number of factors of the run, a whole number 0..30 in digits. -1 for any other text.
int32_t run_factors_argument(const std::string& text);

// Fixes nb_terms and inter_flag from the factor file at vs.factor_path or from vs.inter_arg,
// and sizes coef_stats to nb_terms + 1 (unset):
//   run_factors F >= 0 (the window's fourth argument): F terms, or 3 with the interaction when
//                 F = 2 and inter_arg is 1; the file is not read and nothing is asked.
//   else by inter_arg:
//   -1: counts the factor keys of the file (0 when it cannot be read); exactly two
//       keys asks "Did you include interaction ?", and Yes gives 3 terms with the
//       interaction. More than 30 keys: a message, and the file counts no term.
//   0: 2 terms; 1: 3 terms with the interaction; other values: 0 terms. The file is not read.
// A file that is read but is a named pipe, a device or a socket counts as one that cannot be
// read, and sets *special (for the window to say so); a file that is not read is not opened.
void scan_factor_file(ViewState& vs, const AskYesNo& ask = {}, bool* special = nullptr);

// Items and selections of the four choosers that depend on the factor terms.
struct FactorChoosers {
    std::vector<std::string> term_items; // Combo_G1 and Combo_G2: "G1", "G2", ..., "G1*G2"
    int32_t g1_index = -1;               // selection of Combo_G1 (-1: none)
    int32_t g2_index = -1;               // selection of Combo_G2 (-1: none)
    std::vector<std::string> model_items; // Model_only and Model_only2: "All", "1", ...
    int32_t model_index = 0;             // "All"
};

// Reads each population's factor values into vs.factor_table (every slot unset first) and sets
// model_filter := 0. Only keys with a slot are read and offered: the first nb_terms + 1 keys,
// or under the interaction the first two, whose product fills slot 2 ("G1*G2" is offered when
// both were read); with run_factors F at most the first F keys (F = 0: the file is not opened).
// A named pipe, a device or a socket reads as no key and sets *special.
// The model choosers offer "All" and the listed models (listed_models; beyond 11 terms the
// models that the loaded rows visit). The window clears G1_serie and G2_serie and applies the
// returned choosers.
FactorChoosers read_factor_file(ViewState& vs, bool* special = nullptr);
