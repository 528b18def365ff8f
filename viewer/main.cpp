/*
 * Hands the command-line arguments to viewer_main and returns its exit code.
 */
#include "plotwin2.h"

int main(int argc, char** argv) { return viewer_main(argc, argv); }
