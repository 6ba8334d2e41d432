/*
 * Hands the command line to cg_main and returns its result.
 */
#include "codegen/front/main.h"

int main(int argc, char **argv) { return cg_main(argc, argv); }
