// One whole estimation run, from the click on Start to the window ready for the next run.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pump.h"

class TForm1;

// Every setting of a run, converted from the window and checked before anything is read,
// written or deleted.
struct RunSettings {
    int32_t nr_out = 0;
    int32_t interval = 0;
    int32_t burnin = 0;
    int32_t nb_iter = 0;
    int32_t nb_pilot = 0;
    int32_t pilot_length = 0;
    int32_t nb_fact = 0;
    int32_t inter_enabled = 0;
    bool rj_enabled = false;
    double scale_alpha = 0;
    double scale_theta = 0;
    double scale_sigma = 0;
    double scale_freq = 0;
    double mean_alpha = 0;
    double var_alpha = 0;
    // Output folder (with a final "/" unless empty) and prefix: they name every file of the run.
    std::string folder;
    std::string prefix;
};

// Reads and checks the settings of the window. Returns the message that names the first
// setting that cannot be used, or "" when every one can (settings is then complete).
std::string read_run_settings(const TForm1& form, RunSettings& settings);

// Runs the chain with the window's settings. 0 when the sampling phase was reached and the Fst
// trace file holds at least one row; 1 otherwise (refused settings or overwrite, rejected inputs,
// a stop during the pilot runs or the burn-in, a file that could not be written before the first
// row, or no row written).
int32_t run_mcmc(platform::MessagePump& app, TForm1& form);
