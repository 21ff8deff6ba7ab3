// The entry point of `kestrin`.
#include "main/process.h"

int main(int argc, char** argv) { return kestrin::run_process(argc, argv); }
