/*
 * Holds what picture classes share: a process-wide size limit, the reading of whole files and
 * streams into memory, and the change notice. Loading gathers all the bytes before LoadFromBytes
 * sees them, so a file that cannot be read leaves the graphic untouched.
 */
#include "Graphic.h"

#include "Messages.h"
#include "PixelMemory.h"
#include "SysUtils.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <istream>
#include <iterator>

namespace {

// Relaxed access is enough, as no other data is published along with this number.
std::atomic<int64_t> SizeCap{MaxPicturePixels};

} // namespace

int64_t PictureSizeCap() { return SizeCap.load(std::memory_order_relaxed); }

void SetPictureSizeCap(int64_t pixels)
{
    if (pixels < 1 || pixels > MaxPicturePixels)
        throw EInvalidArgument(Format(Messages::PictureSizeCapOutOfRange, static_cast<long long>(pixels),
                                      static_cast<long long>(MaxPicturePixels)));
    SizeCap.store(pixels, std::memory_order_relaxed);
}

void CheckPictureSize(int64_t width, int64_t height)
{
    const int64_t cap = PictureSizeCap();
    // The sides are tested first, so the product is formed just from sides between 0 and
    // MaxPictureSide. A side of 0 passes.
    if (width < 0 || height < 0 || width > MaxPictureSide || height > MaxPictureSide || width * height > cap)
        throw EInvalidGraphic(Format(Messages::PictureTooLarge, static_cast<long long>(width),
                                     static_cast<long long>(height), static_cast<long long>(cap)));
}

std::vector<uint8_t> ReadFileBytes(const std::string& fileName)
{
    // The message names the full path, as the user would look for the file.
    std::error_code ignored;
    const std::string fullPath = std::filesystem::absolute(fileName, ignored).string();
    const auto openError = [&](int error) {
        return EFOpenError(Format(Messages::FileOpenError, fullPath.c_str(), std::strerror(error)));
    };
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw openError(errno);
    // Closes the descriptor on every way out, the throws below included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw openError(errno);
    // Opening a directory for reading succeeds, so it has to be turned away here to be reported as
    // an open error.
    if (S_ISDIR(info.st_mode))
        throw openError(EISDIR);
    std::vector<uint8_t> bytes;
    if (S_ISREG(info.st_mode)) {
        // The size is a hint for the reservation; the loop reads until the end, so a file that
        // grows meanwhile still fits.
        bytes.reserve(static_cast<size_t>(info.st_size));
        // Written once from start to end: on huge pages most of its faults go away.
        AdviseHugePages(bytes.data(), bytes.capacity());
    }
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            // A signal came before any byte was read, so nothing is lost by trying again.
            if (errno == EINTR)
                continue;
            throw EReadError(Format(Messages::FileReadError, fullPath.c_str(), std::strerror(errno)));
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

std::vector<uint8_t> ReadStreamBytes(std::istream& stream)
{
    // Takes raw characters from the stream's current position to its end, white space included.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void TGraphic::SetTransparent(bool value)
{
    // Setting the same value again sends no change notice.
    if (value == FTransparent)
        return;
    FTransparent = value;
    Changed();
}

void TGraphic::LoadFromFile(const std::string& fileName)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(fileName);
    LoadFromBytes(bytes.data(), bytes.size());
}

void TGraphic::LoadFromStream(std::istream& stream)
{
    const std::vector<uint8_t> bytes = ReadStreamBytes(stream);
    LoadFromBytes(bytes.data(), bytes.size());
}

void TGraphic::Changed()
{
    if (FOnChange)
        FOnChange(this);
}
