// How the process's heap gives freed memory back to the system. The compact build frees and
// allocates blocks of megabytes on a dozen threads; a heap that keeps such blocks for reuse
// holds hundreds of MiB it no longer uses. POSIX: heap_release_posix.cpp (glibc's malloc);
// Windows: heap_release_win32.cpp (nothing to do: the heap returns large blocks itself).
#pragma once

namespace heap_release {

// From now on, blocks of a megabyte or more go back to the system when they are freed (at
// some cost in page faults where such blocks come and go often).
void largeBlocksAtOnce();

}  // namespace heap_release
