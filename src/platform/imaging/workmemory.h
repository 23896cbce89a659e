#pragma once

namespace Imaging {

// Photo buffers run to hundreds of megabytes, and the kernel hands memory
// out 4 KB per page fault; on virtual machines those faults cost more than
// decoding the photo. This makes the process's large allocations come from
// one heap region that asks for 2 MB pages and is kept between photos
// rather than handed back. Meant for short-lived batch processes
// (ombrelle-cli): the memory stays with the process until it exits.
void keepPhotoMemoryInHugePages();

} // namespace Imaging
