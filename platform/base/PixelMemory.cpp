#include "base/PixelMemory.h"

#include "base/Messages.h"
#include "base/SysUtils.h"

#include <QColorSpace>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include <sys/mman.h>

// Memory mapped past the heap is invisible to the address sanitizer: it guards no end of it and
// reports no leak of it. Its build therefore keeps every block on the heap.
#if defined(__SANITIZE_ADDRESS__)
#define SNIPVIEW_PIXELS_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SNIPVIEW_PIXELS_ON_HEAP 1
#endif
#endif

namespace {

std::atomic<int64_t> LiveBlocks{0};
std::atomic<int64_t> LiveBytes{0};

bool KernelOffersHugePages()
{
    // "always [madvise] never": the mode in brackets; advice is heeded unless it is "never".
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    if (!file || !std::getline(file, modes))
        return false;
    return modes.find('[') != std::string::npos && modes.find("[never]") == std::string::npos;
}

bool EnvironmentAllowsHugePages()
{
    const char* value = std::getenv("SNIPVIEW_HUGE_PAGES");
    return !value || std::strcmp(value, "0") != 0;
}

bool MachineOffersHugePages()
{
#ifdef SNIPVIEW_PIXELS_ON_HEAP
    return false;
#else
    static const bool offered = KernelOffersHugePages();
    return offered;
#endif
}

std::atomic<bool>& Wanted()
{
    static std::atomic<bool> wanted{EnvironmentAllowsHugePages()};
    return wanted;
}

struct TMappedBlock {
    void* Data;
    size_t Bytes;
};

// The last released block of up to 32 MiB waits for the next block of its size. The heap keeps
// blocks below that size for reuse as well; without this, a picture of a few megapixels taken
// again and again would fault in new pages every time where the heap would hand back its own.
constexpr size_t KeptBlockLimit = size_t{32} << 20;
std::mutex KeptMutex;
TMappedBlock* Kept = nullptr;

void Unmap(TMappedBlock* block)
{
    ::munmap(block->Data, block->Bytes);
    delete block;
}

void ReleaseMapped(void* info)
{
    auto* block = static_cast<TMappedBlock*>(info);
    --LiveBlocks;
    LiveBytes -= static_cast<int64_t>(block->Bytes);
    if (block->Bytes <= KeptBlockLimit) {
        std::lock_guard lock(KeptMutex);
        std::swap(block, Kept);
    }
    if (block)
        Unmap(block);
}

TMappedBlock* TakeKept(size_t bytes)
{
    std::lock_guard lock(KeptMutex);
    if (!Kept || Kept->Bytes != bytes)
        return nullptr;
    return std::exchange(Kept, nullptr);
}

// bytes is a whole number of huge pages. The kernel aligns a mapping to 4 KiB only, so one huge
// page more is asked for and the slack on either side given back.
void* MapHugePageAligned(size_t bytes)
{
    const size_t span = bytes + HugePageBytes;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + HugePageBytes - 1) & ~uintptr_t{HugePageBytes - 1};
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const uintptr_t end = start + span;
    if (end > aligned + bytes)
        ::munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    // Only advice: refused, the block works the same on ordinary pages.
    ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

// Qt's own stride: rows padded to 32 bits.
int64_t StrideFor(int32_t width, QImage::Format format)
{
    const int64_t bits = int64_t{width} * QImage::toPixelFormat(format).bitsPerPixel();
    return (bits + 31) / 32 * 4;
}

bool WouldMap(int64_t bytes)
{
    return bytes >= static_cast<int64_t>(HugePageBytes) && HugePixelPages();
}

} // namespace

bool HugePixelPages()
{
    return Wanted().load() && MachineOffersHugePages();
}

void SetHugePixelPages(bool wanted)
{
    Wanted().store(wanted);
}

int64_t MappedPixelBlocks() { return LiveBlocks.load(); }
int64_t MappedPixelBytes() { return LiveBytes.load(); }

QImage NewPixelImage(int32_t width, int32_t height, QImage::Format format)
{
    if (width <= 0 || height <= 0 || format == QImage::Format_Invalid)
        return QImage();
    const int64_t stride = StrideFor(width, format);
    // Both factors are below 2^31, so the product fits.
    const int64_t total = stride * height;
    if (!WouldMap(total))
        return QImage(width, height, format);
    const size_t rounded = (static_cast<size_t>(total) + HugePageBytes - 1) & ~(HugePageBytes - 1);
    TMappedBlock* block = TakeKept(rounded);
    if (!block) {
        block = new (std::nothrow) TMappedBlock{nullptr, rounded};
        if (!block)
            return QImage();
        block->Data = MapHugePageAligned(rounded);
        if (!block->Data) {
            delete block;
            return QImage();
        }
    }
    ++LiveBlocks;
    LiveBytes += static_cast<int64_t>(rounded);
    QImage image(static_cast<uchar*>(block->Data), width, height, static_cast<qsizetype>(stride), format,
                 ReleaseMapped, block);
    // A null image never took the block over.
    if (image.isNull())
        ReleaseMapped(block);
    return image;
}

void AdviseHugePages(void* data, size_t bytes)
{
    if (!data || bytes < HugePageBytes || !HugePixelPages())
        return;
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + HugePageBytes - 1) & ~uintptr_t{HugePageBytes - 1};
    const uintptr_t last = (start + bytes) & ~uintptr_t{HugePageBytes - 1};
    if (first < last)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void PopulatePixels(const QImage& image)
{
    if (image.isNull())
        return;
    // Whole pages inside the pixels only: the pages at the ends may be shared with heap neighbours.
    const uintptr_t page = 4096;
    const auto start = reinterpret_cast<uintptr_t>(image.constBits());
    const uintptr_t first = (start + page - 1) & ~(page - 1);
    const uintptr_t last = (start + static_cast<uintptr_t>(image.sizeInBytes())) & ~(page - 1);
    // In slices: the kernel holds the address space's lock for the whole of one call, and every
    // other thread's mmap, and behind it every page fault, waits that long.
    constexpr uintptr_t slice = uintptr_t{1} << 20;
    for (uintptr_t at = first; at < last; at += slice)
        ::madvise(reinterpret_cast<void*>(at), std::min(slice, last - at), MADV_POPULATE_WRITE);
}

void DetachPixelImage(QImage& image)
{
    if (image.isNull() || image.isDetached())
        return;
    QImage copy;
    if (WouldMap(static_cast<int64_t>(image.sizeInBytes()))) {
        copy = NewPixelImage(image.width(), image.height(), image.format());
        if (!copy.isNull()) {
            const size_t row = static_cast<size_t>(std::min(copy.bytesPerLine(), image.bytesPerLine()));
            if (copy.bytesPerLine() == image.bytesPerLine())
                std::memcpy(copy.bits(), image.constBits(), static_cast<size_t>(image.sizeInBytes()));
            else
                for (int y = 0; y < image.height(); ++y)
                    std::memcpy(copy.scanLine(y), image.constScanLine(y), row);
            // What QImage::copy carries over besides the pixels.
            copy.setColorTable(image.colorTable());
            copy.setDotsPerMeterX(image.dotsPerMeterX());
            copy.setDotsPerMeterY(image.dotsPerMeterY());
            copy.setOffset(image.offset());
            copy.setDevicePixelRatio(image.devicePixelRatio());
            copy.setColorSpace(image.colorSpace());
            for (const QString& key : image.textKeys())
                copy.setText(key, image.text(key));
        }
    } else {
        copy = image.copy();
    }
    if (copy.isNull())
        throw EOutOfResources(Format(Messages::OutOfMemory, static_cast<long long>(image.width()),
                                     static_cast<long long>(image.height())));
    image = std::move(copy);
}
