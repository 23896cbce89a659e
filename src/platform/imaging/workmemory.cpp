#include "platform/imaging/workmemory.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace Imaging {

void keepPhotoMemoryInHugePages()
{
#if defined(__GLIBC__)
    // Room for a 100-megapixel photo twice over (source and result, 4 bytes
    // a pixel); only address space until pages are touched.
    constexpr std::size_t Region = std::size_t(1) << 30;
    constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
    // Above the region's size, so that the region itself comes from the heap.
    constexpr int Threshold = int(Region + Region / 2);
    if (mallopt(M_MMAP_THRESHOLD, Threshold) != 1 || mallopt(M_TRIM_THRESHOLD, Threshold) != 1)
        return;
    // Grow the heap once and mark that range; freed, it stays in the heap
    // (trim threshold) and later photo buffers are carved from it.
    void *block = std::malloc(Region);
    if (!block)
        return;
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + HugePage - 1) & ~(HugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + Region) & ~(HugePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    std::free(block);
#endif
}

} // namespace Imaging
