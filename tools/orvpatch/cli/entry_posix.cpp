// The entry point on POSIX: the arguments are the file system's own UTF-8 already.
#include "cli/orvpatch_main.h"

int main(int argc, char** argv) { return orvpatchMain(argc, argv); }
