// The Windows heap allocates blocks past about 512 KiB with VirtualAlloc and frees them with
// VirtualFree: nothing to set.
#include "os/heap_release.h"

namespace heap_release {

void largeBlocksAtOnce() {}

}  // namespace heap_release
