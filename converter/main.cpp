// tobir_convert GENEPOP_FILE: writes GENEPOP_FILE_allele.txt for the estimation program.
#include <csignal>
#include <iostream>

#include "converter/genepop.h"

int main(int argc, char** argv) {
    // Under a file-size limit a write then fails and is reported, instead of the signal ending
    // the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    return convert_genepop(argc, argv, std::cout, std::cerr);
}
