// A tiny enhanced-metafile writer for tests: records are appended word by word.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace emftest {

// The reference device has 10 pixels per millimetre and the frame covers exactly width x height
// of its pixels, so a picture played into a width x height rectangle maps one logical unit (in
// MM_TEXT) onto one target pixel.
class TEmfWriter {
public:
    TEmfWriter(int32_t width, int32_t height) : FWidth(width), FHeight(height) {}

    // One record: its type and its payload after the type and size words.
    class TRecord {
    public:
        TRecord& U32(uint32_t v) { return Raw(&v, 4); }
        TRecord& I32(int32_t v) { return Raw(&v, 4); }
        TRecord& I16(int16_t v) { return Raw(&v, 2); }
        TRecord& U16(uint16_t v) { return Raw(&v, 2); }
        TRecord& U8(uint8_t v) { return Raw(&v, 1); }
        TRecord& F32(float v) { return Raw(&v, 4); }
        TRecord& Words(std::initializer_list<int32_t> ws)
        {
            for (int32_t w : ws)
                I32(w);
            return *this;
        }
        TRecord& Raw(const void* p, size_t n)
        {
            const auto* b = static_cast<const uint8_t*>(p);
            Bytes.insert(Bytes.end(), b, b + n);
            return *this;
        }
        TRecord& Pad()
        {
            while (Bytes.size() % 4)
                Bytes.push_back(0);
            return *this;
        }
        size_t Size() const { return Bytes.size() + 8; }
        std::vector<uint8_t> Bytes;
    };

    TRecord& Add(uint32_t type)
    {
        FRecords.push_back({type, TRecord()});
        return FRecords.back().second;
    }
    void Add(uint32_t type, std::initializer_list<int32_t> words) { Add(type).Words(words); }

    // The whole file: header, the records, EOF.
    std::vector<uint8_t> Bytes(bool withEof = true) const
    {
        std::vector<uint8_t> out;
        auto put = [&](uint32_t v) {
            const auto* b = reinterpret_cast<const uint8_t*>(&v);
            out.insert(out.end(), b, b + 4);
        };
        put(1);
        put(108);
        for (int32_t v : {0, 0, FWidth - 1, FHeight - 1, 0, 0, FWidth * 10, FHeight * 10})
            put(static_cast<uint32_t>(v));
        put(0x464D4520);
        put(0x10000);
        put(0); // bytes, patched below
        put(static_cast<uint32_t>(FRecords.size() + (withEof ? 2 : 1)));
        put(Handles);
        put(0); // description
        put(0);
        put(0); // palette entries
        for (int32_t v : {1000, 1000, 100, 100})
            put(static_cast<uint32_t>(v));
        put(0); // pixel format
        put(0);
        put(0); // OpenGL
        put(100000);
        put(100000);
        for (const auto& [type, rec] : FRecords) {
            TRecord copy = rec;
            copy.Pad();
            put(type);
            put(static_cast<uint32_t>(copy.Size()));
            out.insert(out.end(), copy.Bytes.begin(), copy.Bytes.end());
        }
        if (withEof)
            for (uint32_t v : {14u, 20u, 0u, 0x10u, 20u})
                put(v);
        const uint32_t size = static_cast<uint32_t>(out.size());
        std::memcpy(out.data() + 48, &size, 4);
        return out;
    }

    uint32_t Handles = 32;

private:
    int32_t FWidth, FHeight;
    std::vector<std::pair<uint32_t, TRecord>> FRecords;
};

// Record types the tests use.
enum : uint32_t {
    EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_SETWINDOWEXTEX = 9, EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12, EMR_SETMAPMODE = 17, EMR_SETBKMODE = 18,
    EMR_SETROP2 = 20, EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25, EMR_OFFSETCLIPRGN = 26,
    EMR_MOVETOEX = 27, EMR_EXCLUDECLIPRECT = 29, EMR_INTERSECTCLIPRECT = 30, EMR_SCALEWINDOWEXTEX = 32,
    EMR_SAVEDC = 33, EMR_RESTOREDC = 34, EMR_SETWORLDTRANSFORM = 35, EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42, EMR_RECTANGLE = 43, EMR_PIE = 47, EMR_LINETO = 54, EMR_SETARCDIRECTION = 57,
    EMR_BEGINPATH = 59, EMR_ENDPATH = 60, EMR_FILLPATH = 62, EMR_SELECTCLIPPATH = 67, EMR_COMMENT = 70,
    EMR_EXTSELECTCLIPRGN = 75, EMR_BITBLT = 76, EMR_STRETCHDIBITS = 81, EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84, EMR_POLYGON16 = 86, EMR_POLYPOLYGON16 = 91, EMR_EXTCREATEPEN = 95,
    EMR_POLYBEZIERTO = 5, EMR_POLYLINETO = 6, EMR_SETPOLYFILLMODE = 19, EMR_ANGLEARC = 41, EMR_ARCTO = 55,
    EMR_POLYDRAW = 56, EMR_SETMITERLIMIT = 58, EMR_CLOSEFIGURE = 61, EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64, EMR_POLYBEZIERTO16 = 88, EMR_POLYLINETO16 = 89, EMR_POLYDRAW16 = 92
};

} // namespace emftest
