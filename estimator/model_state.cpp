#include "model_state.h"

ModelState model_state;

void release_run_arrays()
{
    ModelState& m = model_state;
    // swap with empties so the memory really goes back
    std::vector<pop_record>().swap(m.pop_data);
    std::vector<freq_record>().swap(m.freq_locus);
    std::vector<double>().swap(m.theta);
    std::vector<double>().swap(m.mu);
    std::vector<double>().swap(m.alpha);
    std::vector<int32_t>().swap(m.alpha_included);
    std::vector<double>().swap(m.acc_alpha);
    std::vector<double>().swap(m.acc_theta);
    std::vector<double>().swap(m.mean_alpha);
    std::vector<double>().swap(m.var_alpha);
}
