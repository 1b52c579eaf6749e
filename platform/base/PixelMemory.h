// Memory for the pixels of pictures. Platform-internal.
//
// Blocks of HugePageBytes or more are mapped on their own, 2 MiB-aligned, rounded up to whole
// huge pages and advised for transparent huge pages: a new picture is then faulted in 2 MiB at a
// time instead of 4 KiB, which is most of what filling it costs. Smaller blocks, and every block
// where the kernel offers no transparent huge pages, come from the ordinary heap through Qt.
// Which path made an image never changes its pixels, its rows or its stride.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

constexpr size_t HugePageBytes = size_t{2} << 20;


// Whether large blocks take the huge-page path now. Off where the kernel's transparent huge pages
// are missing or set to "never", when SNIPVIEW_HUGE_PAGES=0 was in the environment at the first
// allocation, and always in the sanitizer build, whose heap guards the ends of every block and
// sees every leak.
bool HugePixelPages();
// Tests and benchmarks force the ordinary heap (false) or go back to what the machine offers
// (true). Blocks already made stay where they are and are released the way they were made.
void SetHugePixelPages(bool wanted);

// A new image whose pixels are not initialised, of Qt's own stride for the format; a null image
// when memory is exhausted or the size is not one Qt can hold.
QImage NewPixelImage(int32_t width, int32_t height, QImage::Format format);

// The same image with pixels of its own, in pixel memory: shared pixels are copied there, as
// Qt's own detach would copy them onto the heap. Raises EOutOfResources when memory is exhausted.
void DetachPixelImage(QImage& image);

// Has the kernel fault in every page of the image's pixels now, without changing them: run on
// another thread while this one fills the pixels, it takes the faults off the filling thread.
// Only advice; a kernel without it leaves the pages to be faulted in as they are written.
void PopulatePixels(const QImage& image);

// Advises the whole huge pages inside a large buffer of some other kind, about to be filled (a
// file's bytes), where huge pages are offered; the pages at its ends stay as they are.
void AdviseHugePages(void* data, size_t bytes);

// Mapped blocks in use in this process, and their bytes; tests use them to find leaks. The last
// released block of up to 32 MiB is kept mapped for the next block of its size, and not counted.
int64_t MappedPixelBlocks();
int64_t MappedPixelBytes();
