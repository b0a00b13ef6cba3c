// Windows itself finds a file whatever the letter case of its name: nothing to respell.
#include "os/name_case.h"

bool NameCase::resolve(char*, std::size_t) { return false; }
