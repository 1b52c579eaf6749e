// A bounded little-endian cursor over bytes that came from a file, with random access beside it.
#pragma once

#include "base/SysUtils.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace mf {

static_assert(std::endian::native == std::endian::little, "on-disk structs are read in place");

// True when [offset, offset + size) lies inside length bytes, without overflowing.
constexpr bool FitsIn(uint64_t offset, uint64_t size, uint64_t length)
{
    return offset <= length && size <= length - offset;
}

// A read past the end yields zeros and makes the reader failed for good, so a record parser
// reads every field first and checks Failed() once before it acts. A reader given a failure
// message throws EInvalidGraphic with it instead, for a format whose one failure path is that
// exception.
class TByteReader {
public:
    TByteReader() = default;
    TByteReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    TByteReader(const uint8_t* data, size_t size, const char* failure) : FData(data), FSize(size), FFailure(failure) {}

    size_t Size() const { return FSize; }
    size_t Position() const { return FPos; }
    size_t Remaining() const { return FSize - FPos; }
    bool Failed() const { return FFailed; }
    const uint8_t* Data() const { return FData; }

    bool Seek(uint64_t pos)
    {
        if (pos > FSize)
            return Fail();
        FPos = static_cast<size_t>(pos);
        return true;
    }
    bool Skip(uint64_t count)
    {
        if (!FitsIn(FPos, count, FSize))
            return Fail();
        FPos += static_cast<size_t>(count);
        return true;
    }

    template <class T>
    bool Read(T& out)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!FitsIn(FPos, sizeof(T), FSize)) {
            Fail();
            out = T{};
            return false;
        }
        std::memcpy(&out, FData + FPos, sizeof(T));
        FPos += sizeof(T);
        return true;
    }
    template <class T>
    T Get()
    {
        T v{};
        Read(v);
        return v;
    }
    uint8_t U8() { return Get<uint8_t>(); }
    uint16_t U16() { return Get<uint16_t>(); }
    int16_t I16() { return Get<int16_t>(); }
    uint32_t U32() { return Get<uint32_t>(); }
    int32_t I32() { return Get<int32_t>(); }
    float F32() { return Get<float>(); }

    // A reader over [offset, offset + size) of this one's bytes; failed when that is outside.
    TByteReader Sub(uint64_t offset, uint64_t size) const
    {
        if (!FitsIn(offset, size, FSize)) {
            Throw();
            TByteReader bad;
            bad.FFailed = true;
            return bad;
        }
        return TByteReader(FData + offset, static_cast<size_t>(size), FFailure);
    }
    // Pointer to count bytes at the cursor, advancing; null when they are not all there.
    const uint8_t* Take(uint64_t count)
    {
        if (!FitsIn(FPos, count, FSize)) {
            Fail();
            return nullptr;
        }
        const uint8_t* p = FData + FPos;
        FPos += static_cast<size_t>(count);
        return p;
    }

    // Random access, leaving the cursor where it is: whether length bytes at offset are there,
    // and a pointer to them (null when they are not).
    bool Has(uint64_t offset, uint64_t length) const { return FitsIn(offset, length, FSize); }
    const uint8_t* At(uint64_t offset, uint64_t length) const
    {
        if (!Has(offset, length)) {
            Throw();
            return nullptr;
        }
        return FData + offset;
    }
    // The value at offset; zeros when it is not all there.
    template <class T>
    T ReadAt(uint64_t offset) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (const uint8_t* p = At(offset, sizeof(T)))
            std::memcpy(&value, p, sizeof(T));
        return value;
    }
    // For a reader with a failure message: throws unless the condition holds.
    void Require(bool condition) const
    {
        if (!condition)
            Throw();
    }

private:
    bool Fail()
    {
        Throw();
        FFailed = true;
        return false;
    }
    void Throw() const
    {
        if (FFailure)
            throw EInvalidGraphic(FFailure);
    }

    const uint8_t* FData = nullptr;
    size_t FSize = 0;
    size_t FPos = 0;
    bool FFailed = false;
    const char* FFailure = nullptr;
};

} // namespace mf
