#include "driver/entry.h"

int main(int argc, char** argv) { return plorix::RunProgram(argc, argv); }
