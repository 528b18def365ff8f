// tobir_convert GENEPOP_FILE: writes GENEPOP_FILE_allele.txt for the estimation program.
#include <iostream>

#include "converter/genepop.h"

int main(int argc, char** argv) { return convert_genepop(argc, argv, std::cout, std::cerr); }
