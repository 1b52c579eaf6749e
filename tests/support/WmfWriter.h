// Builds small classic metafiles in tests, record by record, and reads back the enhanced
// metafile records that a conversion produced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace wmftest {

// A record's parameters as 16-bit words, in file order.
using TWords = std::vector<uint16_t>;

inline void Append(TWords& w, std::initializer_list<int> values)
{
    for (int v : values)
        w.push_back(static_cast<uint16_t>(v));
}
inline void AppendColor(TWords& w, uint32_t colorRef)
{
    w.push_back(static_cast<uint16_t>(colorRef & 0xFFFF));
    w.push_back(static_cast<uint16_t>(colorRef >> 16));
}
// Bytes packed little-endian into words, padded with a zero byte to an even length.
inline void AppendBytes(TWords& w, const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < bytes.size(); i += 2)
        w.push_back(static_cast<uint16_t>(bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0)));
}
inline void AppendString(TWords& w, const std::string& s) { AppendBytes(w, std::vector<uint8_t>(s.begin(), s.end())); }

class TWmfWriter {
public:
    TWmfWriter& Placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch)
    {
        FPlaceable = true;
        FBox[0] = left;
        FBox[1] = top;
        FBox[2] = right;
        FBox[3] = bottom;
        FInch = inch;
        return *this;
    }
    TWmfWriter& Record(uint16_t function, const TWords& params)
    {
        const uint32_t words = static_cast<uint32_t>(3 + params.size());
        Put32(FRecords, words);
        Put16(FRecords, function);
        for (uint16_t p : params)
            Put16(FRecords, p);
        return *this;
    }
    TWmfWriter& Record(uint16_t function, std::initializer_list<int> params)
    {
        TWords w;
        Append(w, params);
        return Record(function, w);
    }
    // Raw bytes appended after the records so far, for damaged records.
    TWmfWriter& RawBytes(const std::vector<uint8_t>& bytes)
    {
        FRecords.insert(FRecords.end(), bytes.begin(), bytes.end());
        return *this;
    }

    std::vector<uint8_t> Bytes(bool withEof = true) const
    {
        std::vector<uint8_t> out;
        if (FPlaceable) {
            Put32(out, 0x9AC6CDD7);
            Put16(out, 0);
            for (int16_t v : FBox)
                Put16(out, static_cast<uint16_t>(v));
            Put16(out, FInch);
            Put32(out, 0);
            uint16_t sum = 0;
            for (size_t i = 0; i < out.size(); i += 2)
                sum ^= static_cast<uint16_t>(out[i] | out[i + 1] << 8);
            Put16(out, sum);
        }
        std::vector<uint8_t> records = FRecords;
        if (withEof) {
            Put32(records, 3);
            Put16(records, 0);
        }
        Put16(out, 1);  // in memory
        Put16(out, 9);  // header words
        Put16(out, 0x300);
        Put32(out, static_cast<uint32_t>((18 + records.size()) / 2));
        Put16(out, 16); // objects
        Put32(out, 0);
        Put16(out, 0);
        out.insert(out.end(), records.begin(), records.end());
        return out;
    }

    static void Put16(std::vector<uint8_t>& out, uint16_t v)
    {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    static void Put32(std::vector<uint8_t>& out, uint32_t v)
    {
        Put16(out, static_cast<uint16_t>(v));
        Put16(out, static_cast<uint16_t>(v >> 16));
    }

private:
    bool FPlaceable = false;
    int16_t FBox[4] = {0, 0, 0, 0};
    uint16_t FInch = 0;
    std::vector<uint8_t> FRecords;
};

// One record of an enhanced metafile: its type and all its bytes, type and size included.
struct TEmfRecord {
    uint32_t Type = 0;
    std::vector<uint8_t> Bytes;

    uint32_t U32(size_t offset) const
    {
        uint32_t v = 0;
        if (offset + 4 <= Bytes.size())
            std::memcpy(&v, Bytes.data() + offset, 4);
        return v;
    }
    int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
    uint16_t U16(size_t offset) const
    {
        uint16_t v = 0;
        if (offset + 2 <= Bytes.size())
            std::memcpy(&v, Bytes.data() + offset, 2);
        return v;
    }
};

// The records in order; stops at a record whose size does not fit.
inline std::vector<TEmfRecord> EmfRecords(const std::vector<uint8_t>& emf)
{
    std::vector<TEmfRecord> out;
    size_t offset = 0;
    while (offset + 8 <= emf.size()) {
        uint32_t type = 0, size = 0;
        std::memcpy(&type, emf.data() + offset, 4);
        std::memcpy(&size, emf.data() + offset + 4, 4);
        if (size < 8 || size % 4 != 0 || size > emf.size() - offset)
            break;
        out.push_back({type, std::vector<uint8_t>(emf.begin() + static_cast<std::ptrdiff_t>(offset),
                                                  emf.begin() + static_cast<std::ptrdiff_t>(offset + size))});
        offset += size;
    }
    return out;
}

} // namespace wmftest
