// glibc raises its threshold for mapping a block on its own up to 32 MiB as blocks are freed,
// and then keeps freed blocks below it in each thread's arena: 0ad's 3.3 GB archive built with
// 717 MiB of anonymous memory with the threshold fixed, 1,121 MiB without. A fixed threshold
// also stops the adjustment.
#include "os/heap_release.h"

#include <cstdlib>  // defines __GLIBC__ on glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace heap_release {

void largeBlocksAtOnce() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

}  // namespace heap_release
