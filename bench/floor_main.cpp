// The main() of benchmark programs that need no set-up of their own.
#include "FloorTable.h"

int main(int argc, char** argv) { return morvia_bench::RunWithFloorTable(argc, argv); }
