#include "formats/JpegDcPreview.h"

#include "base/ParallelRows.h"
#include "base/PictureLimits.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int FastBits = 10;
constexpr int SkipBits = 11;
constexpr int MaxBlocksInMcu = 10;

// One Huffman table: codes up to FastBits long by one look-up, longer ones by the canonical limits.
struct THuffman {
    bool Defined = false;
    // (length << 8) | symbol; 0 for a code longer than FastBits.
    std::array<uint16_t, 1 << FastBits> Fast{};
    std::array<int32_t, 17> MaxCode{};
    std::array<int32_t, 17> Offset{};
    std::array<uint8_t, 256> Values{};
    // For AC tables: (bits of the code and its value) | (coefficients it moves on, 64 for an end
    // of block) << 5, for codes up to SkipBits long; 0 for longer ones.
    std::array<uint16_t, 1 << SkipBits> Skip{};
};

// How far an AC symbol moves the coefficient index; 64 ends the block.
inline int AcAdvance(int symbol)
{
    const int size = symbol & 15, run = symbol >> 4;
    return size ? run + 1 : run == 15 ? 16 : 64;
}

// Returns false for a table libjpeg refuses too: one whose codes overflow their lengths.
bool BuildHuffman(THuffman& table, const uint8_t counts[16], const uint8_t* values, int total, bool dc)
{
    table = THuffman{};
    if (dc && std::any_of(values, values + total, [](uint8_t v) { return v > 15; }))
        return false;
    std::copy(values, values + total, table.Values.begin());
    int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = counts[length - 1];
        if (index < total && code + n >= (int32_t{1} << length))
            return false;
        table.Offset[length] = index - code;
        table.MaxCode[length] = n ? code + n - 1 : -1;
        for (int i = 0; i < n; ++i, ++code, ++index) {
            if (length <= FastBits) {
                const int shift = FastBits - length;
                std::fill_n(table.Fast.begin() + (code << shift), 1 << shift,
                            static_cast<uint16_t>(length << 8 | values[index]));
            }
            if (!dc && length <= SkipBits) {
                const int shift = SkipBits - length;
                const int advance = AcAdvance(values[index]);
                std::fill_n(table.Skip.begin() + (code << shift), 1 << shift,
                            static_cast<uint16_t>((length + (values[index] & 15)) | advance << 5));
            }
        }
        code <<= 1;
    }
    table.Defined = true;
    return true;
}

// The entropy-coded bytes with the stuffing taken out, and zeros after them.
struct TBits {
    std::unique_ptr<uint8_t[]> Bytes;
    size_t Length = 0;
    size_t Padded = 0;
};

// Tops up a buffer of fewer than 32 bits, top first, with the four bytes at next (zeros past size).
inline void FillBits(const uint8_t* data, uint64_t size, uint64_t& next, uint64_t& buffer, int& count)
{
    uint32_t word = 0;
    if (next + 4 <= size) {
        std::memcpy(&word, data + next, 4);
        word = __builtin_bswap32(word);
    }
    buffer |= static_cast<uint64_t>(word) << (32 - count);
    next += 4;
    count += 32;
}

// Reads from any bit of the bytes; past them, zeros. At least 32 bits wait in Buffer, top first,
// after each Ensure.
struct TReader {
    explicit TReader(const TBits& bits) : Data(bits.Bytes.get()), Size(bits.Padded) {}

    void Seek(uint64_t pos)
    {
        Next = pos >> 3;
        Buffer = 0;
        Count = 0;
        Fill();
        Skip(static_cast<int>(pos & 7));
        Ensure();
    }
    uint64_t Pos() const { return Next * 8 - static_cast<uint64_t>(Count); }
    void Ensure()
    {
        if (Count < 32)
            Fill();
    }
    void Skip(int bits)
    {
        Buffer <<= bits;
        Count -= bits;
    }

    const uint8_t* Data;
    uint64_t Size;
    uint64_t Next = 0;
    uint64_t Buffer = 0;
    int Count = 0;

private:
    void Fill() { FillBits(Data, Size, Next, Buffer, Count); }
};

// Decodes the code at the top of window; its length in bits, 0 for none.
inline int Decode(const THuffman& table, uint64_t window, int& symbol)
{
    const uint16_t fast = table.Fast[window >> (64 - FastBits)];
    if (fast) {
        symbol = fast & 0xFF;
        return fast >> 8;
    }
    const uint32_t top = static_cast<uint32_t>(window >> 48);
    for (int length = FastBits + 1; length <= 16; ++length) {
        const int32_t code = static_cast<int32_t>(top >> (16 - length));
        if (code <= table.MaxCode[length]) {
            symbol = table.Values[static_cast<size_t>(table.Offset[length] + code) & 0xFF];
            return length;
        }
    }
    return 0;
}

struct TBlockKind {
    const THuffman* Dc;
    const THuffman* Ac;
    int Component;
    int X, Y;
};

// One block: its DC difference, the reader moved past it. False on a code no table holds.
// Coefficients beyond the 64th end the block, as libjpeg takes them; the AC terms are only skipped.
// The reader's state is worked on in locals, which the compiler keeps in registers.
inline bool DecodeBlock(TReader& reader, const TBlockKind& kind, int32_t& diff)
{
    uint64_t buffer = reader.Buffer, next = reader.Next;
    int count = reader.Count;
    const uint8_t* const data = reader.Data;
    const uint64_t size = reader.Size;
    const auto ensure = [&] {
        if (count < 32)
            FillBits(data, size, next, buffer, count);
    };
    const auto skip = [&](int bits) {
        buffer <<= bits;
        count -= bits;
    };
    const auto done = [&](bool ok) {
        reader.Buffer = buffer;
        reader.Next = next;
        reader.Count = count;
        reader.Ensure();
        return ok;
    };
    int symbol;
    int length = Decode(*kind.Dc, buffer, symbol);
    if (!length)
        return done(false);
    diff = 0;
    if (symbol) {
        const uint32_t raw = static_cast<uint32_t>((buffer << length) >> (64 - symbol));
        diff = raw < (1u << (symbol - 1)) ? static_cast<int32_t>(raw) - (1 << symbol) + 1 : static_cast<int32_t>(raw);
    }
    skip(length + symbol);
    const THuffman& ac = *kind.Ac;
    for (int k = 1; k < 64;) {
        ensure();
        const uint16_t entry = ac.Skip[buffer >> (64 - SkipBits)];
        if (entry) {
            skip(entry & 31);
            k += entry >> 5;
            continue;
        }
        length = Decode(ac, buffer, symbol);
        if (!length)
            return done(false);
        skip(length + (symbol & 15));
        k += AcAdvance(symbol);
    }
    return done(true);
}

struct TRecord {
    uint32_t Pos;
    int16_t Diff;
    uint8_t Index;
};

// A piece's records, in its share of one block of memory for all pieces (a mapping of memory
// waits while the kernel faults in the picture's pages beside, so the preview makes few), in a
// vector of their own only if they outgrow it.
class TRecords {
public:
    void Place(TRecord* share, size_t capacity)
    {
        FData = share;
        FCapacity = capacity;
    }
    size_t size() const { return FSize; }
    const TRecord& operator[](size_t i) const { return FData[i]; }
    void push_back(const TRecord& record)
    {
        if (FSize == FCapacity)
            Grow();
        FData[FSize++] = record;
    }

private:
    void Grow()
    {
        std::vector<TRecord> grown(std::max<size_t>(FCapacity * 2, 64));
        std::copy(FData, FData + FSize, grown.begin());
        FOwn.swap(grown);
        FData = FOwn.data();
        FCapacity = FOwn.size();
    }

    TRecord* FData = nullptr;
    size_t FSize = 0, FCapacity = 0;
    std::vector<TRecord> FOwn;
};

// A piece of one segment's bits, decoded from its start in a guessed state (the first block of
// an MCU) up to the first block starting past its end.
struct TPiece {
    uint64_t Start = 0, End = 0;
    size_t Segment = 0;
    TRecords Records;
    // Record counts at which a code failed and the decoding began again a bit further on.
    std::vector<size_t> Breaks;
    uint64_t EndPos = 0;
    int EndIndex = 0;
    bool EndValid = false;
    // The previous piece's decoding run on until it met this piece's records at SyncIndex; what
    // it decoded on the way.
    std::vector<TRecord> Lead;
    size_t SyncIndex = 0;
    bool Synced = false;
    // What of the lead and the records the segment takes, the first block's number in it, and the
    // DC predictors: what the blocks taken add to them, and what they start from.
    size_t LeadTaken = 0, From = 0, Taken = 0;
    uint64_t FirstBlock = 0;
    std::array<uint32_t, 4> Sum{}, Predictor{};
};

struct TSegment {
    uint64_t Start = 0, End = 0;
    int64_t FirstMcu = 0, Mcus = 0;
    size_t FirstPiece = 0, Pieces = 0;
};

struct TComponent {
    int Id = 0, H = 1, V = 1, Quant = 0;
    int Dc = 0, Ac = 0;
    int BlocksWide = 0, BlocksHigh = 0;
    uint8_t* Plane = nullptr;
};

class TDcDecoder {
public:
    TDcDecoder(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

    QImage Run()
    {
        if (!ReadHeaders() || int64_t{FWidth} * FHeight > PictureSizeCap() || !Lay() || !Unstuff())
            return {};
        Cut();
        size_t samples = 0;
        for (const TComponent& c : FComponents)
            samples += static_cast<size_t>(c.BlocksWide) * static_cast<size_t>(c.BlocksHigh);
        FPlanes.assign(samples, 128);
        samples = 0;
        for (TComponent& c : FComponents) {
            c.Plane = FPlanes.data() + samples;
            samples += static_cast<size_t>(c.BlocksWide) * static_cast<size_t>(c.BlocksHigh);
        }
        std::atomic<bool> failed{false};
        // The pieces are decoded, run into each other, their sums taken and their samples written,
        // each step on all the pool's threads; the segments' small bookkeeping comes between.
        ForEach(FPieces.size(), [&](size_t i) { DecodePiece(FPieces[i]); });
        ForEach(FPieces.size(), [&](size_t i) {
            if (!Join(i))
                failed = true;
        });
        if (failed || !std::all_of(FSegments.begin(), FSegments.end(), [&](const TSegment& s) { return Take(s); }))
            return {};
        ForEach(FPieces.size(), [&](size_t i) { Add(FPieces[i]); });
        for (const TSegment& segment : FSegments) {
            std::array<uint32_t, 4> predictor{};
            for (size_t k = 0; k < segment.Pieces; ++k) {
                TPiece& piece = FPieces[segment.FirstPiece + k];
                piece.Predictor = predictor;
                for (size_t c = 0; c < predictor.size(); ++c)
                    predictor[c] += piece.Sum[c];
            }
        }
        ForEach(FPieces.size(), [&](size_t i) { Place(FPieces[i]); });
        return Convert();
    }

private:
    // --- Headers

    bool ReadHeaders()
    {
        if (FSize < 4 || FData[0] != 0xFF || FData[1] != 0xD8)
            return false;
        size_t pos = 2;
        for (;;) {
            if (pos >= FSize || FData[pos] != 0xFF)
                return false;
            while (pos < FSize && FData[pos] == 0xFF)
                ++pos;
            if (pos + 2 >= FSize)
                return false;
            const uint8_t marker = FData[pos++];
            if (marker == 0xD8 || marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
                return false;
            const size_t length = static_cast<size_t>(FData[pos] << 8 | FData[pos + 1]);
            if (length < 2 || length > FSize - pos)
                return false;
            const uint8_t* body = FData + pos + 2;
            const size_t n = length - 2;
            pos += length;
            switch (marker) {
            case 0xC0:
            case 0xC1:
                if (!ReadFrame(body, n))
                    return false;
                break;
            case 0xC4:
                if (!ReadHuffman(body, n))
                    return false;
                break;
            case 0xDB:
                if (!ReadQuant(body, n))
                    return false;
                break;
            case 0xDD:
                if (n < 2)
                    return false;
                FRestart = body[0] << 8 | body[1];
                break;
            case 0xE0:
                if (n >= 14 && std::memcmp(body, "JFIF", 5) == 0)
                    FJfif = true;
                break;
            case 0xEE:
                if (n >= 12 && std::memcmp(body, "Adobe", 5) == 0) {
                    FAdobe = true;
                    FAdobeTransform = body[11];
                }
                break;
            case 0xDA:
                if (!ReadScan(body, n))
                    return false;
                FScanStart = pos;
                return true;
            default:
                // Every other frame type is one this reader leaves to libjpeg.
                if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                    return false;
                break;
            }
        }
    }

    bool ReadFrame(const uint8_t* p, size_t n)
    {
        if (FFrame || n < 6 || p[0] != 8)
            return false;
        FFrame = true;
        FHeight = p[1] << 8 | p[2];
        FWidth = p[3] << 8 | p[4];
        const int count = p[5];
        if (FWidth == 0 || FHeight == 0 || (count != 1 && count != 3) || n < 6 + 3 * static_cast<size_t>(count))
            return false;
        for (int i = 0; i < count; ++i) {
            TComponent c;
            c.Id = p[6 + 3 * i];
            c.H = p[7 + 3 * i] >> 4;
            c.V = p[7 + 3 * i] & 15;
            c.Quant = p[8 + 3 * i];
            if (c.H < 1 || c.H > 4 || c.V < 1 || c.V > 4 || c.Quant > 3)
                return false;
            for (const TComponent& other : FComponents)
                if (other.Id == c.Id)
                    return false;
            FComponents.push_back(c);
        }
        return true;
    }

    bool ReadHuffman(const uint8_t* p, size_t n)
    {
        while (n > 0) {
            if (n < 17)
                return false;
            const int kind = p[0] >> 4, slot = p[0] & 15;
            if (kind > 1 || slot > 3)
                return false;
            int total = 0;
            for (int i = 0; i < 16; ++i)
                total += p[1 + i];
            if (total > 256 || n < 17 + static_cast<size_t>(total))
                return false;
            if (!BuildHuffman(kind ? FAc[slot] : FDc[slot], p + 1, p + 17, total, kind == 0))
                return false;
            p += 17 + total;
            n -= 17 + static_cast<size_t>(total);
        }
        return true;
    }

    bool ReadQuant(const uint8_t* p, size_t n)
    {
        while (n > 0) {
            const int precision = p[0] >> 4, slot = p[0] & 15;
            const size_t length = precision ? 129 : 65;
            if (precision > 1 || slot > 3 || n < length)
                return false;
            FQuant[slot] = precision ? (p[1] << 8 | p[2]) : p[1];
            FQuantDefined[slot] = true;
            p += length;
            n -= length;
        }
        return true;
    }

    bool ReadScan(const uint8_t* p, size_t n)
    {
        if (!FFrame || n < 1)
            return false;
        const size_t count = p[0];
        if (count != FComponents.size() || n != 4 + 2 * count)
            return false;
        std::vector<TComponent> ordered;
        for (size_t i = 0; i < count; ++i) {
            const auto found = std::find_if(FComponents.begin(), FComponents.end(),
                                            [&](const TComponent& c) { return c.Id == p[1 + 2 * i]; });
            if (found == FComponents.end())
                return false;
            found->Dc = p[2 + 2 * i] >> 4;
            found->Ac = p[2 + 2 * i] & 15;
            if (found->Dc > 3 || found->Ac > 3 || !FDc[found->Dc].Defined || !FAc[found->Ac].Defined ||
                !FQuantDefined[found->Quant])
                return false;
            ordered.push_back(*found);
        }
        const uint8_t* tail = p + 1 + 2 * count;
        if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0)
            return false;
        // libjpeg's choice of colour space for three components; RGB files are left to it.
        if (count == 3) {
            const bool rgb = FJfif ? false
                             : FAdobe ? FAdobeTransform == 0
                                      : FComponents[0].Id == 'R' && FComponents[1].Id == 'G' && FComponents[2].Id == 'B';
            if (rgb)
                return false;
        }
        FScanOrder.clear();
        for (const TComponent& c : ordered)
            FScanOrder.push_back(static_cast<int>(std::find_if(FComponents.begin(), FComponents.end(), [&](const TComponent& f) {
                                                       return f.Id == c.Id;
                                                   }) - FComponents.begin()));
        return true;
    }

    // --- The entropy-coded data

    // Copies the scan's bytes without their stuffing, cut into segments at the restart markers.
    bool Unstuff()
    {
        std::vector<uint64_t> cuts;
        // Every byte read is written first, so the copy starts uninitialised.
        FBits.Bytes.reset(new uint8_t[FSize - FScanStart + 8]);
        uint8_t* const begin = FBits.Bytes.get();
        uint8_t* out = begin;
        const uint8_t* p = FData + FScanStart;
        const uint8_t* const end = FData + FSize;
        int expected = 0;
        for (;;) {
            const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
            if (!ff)
                return false;
            std::memcpy(out, p, static_cast<size_t>(ff - p));
            out += ff - p;
            p = ff + 1;
            while (p < end && *p == 0xFF)
                ++p;
            if (p == end)
                return false;
            const uint8_t code = *p++;
            if (code == 0) {
                *out++ = 0xFF;
            } else if (code >= 0xD0 && code <= 0xD7) {
                // Markers out of order or more than the intervals: libjpeg's own resynchronising.
                if (code - 0xD0 != expected || static_cast<int64_t>(cuts.size()) + 1 >= FSegmentCount)
                    return false;
                expected = (expected + 1) & 7;
                cuts.push_back(static_cast<uint64_t>(out - begin) * 8);
            } else {
                break;
            }
        }
        FBits.Length = static_cast<size_t>(out - begin);
        FBits.Padded = FBits.Length + 8;
        std::fill(out, out + 8, 0);
        // Bit positions are kept in 32 bits.
        if (FBits.Length >= (size_t{1} << 29))
            return false;
        if (static_cast<int64_t>(cuts.size()) + 1 != FSegmentCount)
            return false;
        FSegments.reserve(cuts.size() + 1);
        uint64_t start = 0;
        for (uint64_t cut : cuts) {
            FSegments.push_back(TSegment{start, cut});
            start = cut;
        }
        FSegments.push_back(TSegment{start, FBits.Length * 8});
        return true;
    }

    // The MCU layout and the number of restart intervals.
    bool Lay()
    {
        int hMax = 1, vMax = 1;
        for (const TComponent& c : FComponents) {
            hMax = std::max(hMax, c.H);
            vMax = std::max(vMax, c.V);
        }
        for (const TComponent& c : FComponents)
            if (hMax % c.H || vMax % c.V)
                return false;
        FHMax = hMax;
        FVMax = vMax;
        const int64_t mcuWide = (FWidth + 8 * hMax - 1) / (8 * hMax);
        const int64_t mcuHigh = (FHeight + 8 * vMax - 1) / (8 * vMax);
        if (FComponents.size() == 1) {
            // A single component is not interleaved: one block per MCU, only the blocks it covers.
            TComponent& c = FComponents[0];
            const int64_t w = (int64_t{FWidth} * c.H + hMax - 1) / hMax, h = (int64_t{FHeight} * c.V + vMax - 1) / vMax;
            c.BlocksWide = static_cast<int>((w + 7) / 8);
            c.BlocksHigh = static_cast<int>((h + 7) / 8);
            FMcusWide = c.BlocksWide;
            FMcus = int64_t{c.BlocksWide} * c.BlocksHigh;
            FKinds.push_back(TBlockKind{&FDc[c.Dc], &FAc[c.Ac], 0, 0, 0});
        } else {
            FMcusWide = mcuWide;
            FMcus = mcuWide * mcuHigh;
            for (int index : FScanOrder) {
                TComponent& c = FComponents[static_cast<size_t>(index)];
                c.BlocksWide = static_cast<int>(mcuWide * c.H);
                c.BlocksHigh = static_cast<int>(mcuHigh * c.V);
                for (int y = 0; y < c.V; ++y)
                    for (int x = 0; x < c.H; ++x)
                        FKinds.push_back(TBlockKind{&FDc[c.Dc], &FAc[c.Ac], index, x, y});
            }
            if (FKinds.size() > MaxBlocksInMcu)
                return false;
        }
        FPerSegment = FRestart ? FRestart : std::max<int64_t>(FMcus, 1);
        FSegmentCount = (FMcus + FPerSegment - 1) / FPerSegment;
        return true;
    }

    // The segments' MCUs and the pieces they are cut into.
    void Cut()
    {
        const int64_t perSegment = FPerSegment;
        // Enough pieces for every thread several times over, none too short to fall into step.
        constexpr uint64_t MinPieceBits = 1 << 17;
        const uint64_t totalBits = FBits.Length * 8;
        const uint64_t wanted = static_cast<uint64_t>(ParallelRowsMaxParts()) * 4;
        FPieces.reserve(FSegments.size() + static_cast<size_t>(wanted));
        for (size_t s = 0; s < FSegments.size(); ++s) {
            TSegment& segment = FSegments[s];
            segment.FirstMcu = static_cast<int64_t>(s) * perSegment;
            segment.Mcus = std::min(perSegment, FMcus - segment.FirstMcu);
            const uint64_t bits = segment.End - segment.Start;
            uint64_t pieces = 1;
            if (FSegments.size() < wanted && bits > 2 * MinPieceBits)
                pieces = std::clamp<uint64_t>(bits * wanted / std::max<uint64_t>(totalBits, 1), 1, bits / MinPieceBits);
            segment.FirstPiece = FPieces.size();
            segment.Pieces = static_cast<size_t>(pieces);
            for (uint64_t i = 0; i < pieces; ++i) {
                TPiece piece;
                piece.Start = segment.Start + bits * i / pieces;
                piece.End = segment.Start + bits * (i + 1) / pieces;
                piece.Segment = s;
                FPieces.push_back(std::move(piece));
            }
        }
        // Photographs take 50 to 100 bits a block; flat pictures fewer, and their records grow.
        const auto share = [](const TPiece& piece) { return static_cast<size_t>((piece.End - piece.Start) / 32 + 16); };
        size_t total = 0;
        for (const TPiece& piece : FPieces)
            total += share(piece);
        FRecordArena.reset(new TRecord[total]);
        total = 0;
        for (TPiece& piece : FPieces) {
            piece.Records.Place(FRecordArena.get() + total, share(piece));
            total += share(piece);
        }
    }

    // More records than a segment has blocks, twice over, are junk: the piece stops there.
    size_t RecordCap(const TPiece& piece) const
    {
        return static_cast<size_t>(FSegments[piece.Segment].Mcus) * FKinds.size() * 2 + 64;
    }

    void DecodePiece(TPiece& piece) const
    {
        const size_t cap = RecordCap(piece);
        const size_t blocks = FKinds.size();
        TReader reader(FBits);
        reader.Seek(piece.Start);
        size_t index = 0;
        for (uint64_t pos; (pos = reader.Pos()) < piece.End;) {
            if (piece.Records.size() >= cap)
                return;
            int32_t diff;
            if (!DecodeBlock(reader, FKinds[index], diff)) {
                piece.Breaks.push_back(piece.Records.size());
                reader.Seek(pos + 1);
                index = 0;
                continue;
            }
            piece.Records.push_back(TRecord{static_cast<uint32_t>(pos), static_cast<int16_t>(diff), static_cast<uint8_t>(index)});
            index = index + 1 == blocks ? 0 : index + 1;
        }
        piece.EndPos = reader.Pos();
        piece.EndIndex = static_cast<int>(index);
        piece.EndValid = true;
    }

    // Runs piece i's decoding on into piece i + 1 until both are at the same block start.
    bool Join(size_t i)
    {
        const TPiece& piece = FPieces[i];
        const TSegment& segment = FSegments[piece.Segment];
        if (i + 1 >= segment.FirstPiece + segment.Pieces)
            return true;
        TPiece& next = FPieces[i + 1];
        if (!piece.EndValid)
            return false;
        TReader reader(FBits);
        reader.Seek(piece.EndPos);
        int index = piece.EndIndex;
        const int blocks = static_cast<int>(FKinds.size());
        const size_t cap = RecordCap(next);
        size_t j = 0;
        for (;;) {
            const uint64_t pos = reader.Pos();
            while (j < next.Records.size() && next.Records[j].Pos < pos)
                ++j;
            if (j < next.Records.size()) {
                if (next.Records[j].Pos == pos && next.Records[j].Index == index) {
                    next.SyncIndex = j;
                    next.Synced = true;
                    return true;
                }
            } else if (!next.EndValid || pos > next.EndPos) {
                return false;
            } else if (pos == next.EndPos && index == next.EndIndex) {
                next.SyncIndex = j;
                next.Synced = true;
                return true;
            }
            int32_t diff;
            if (next.Lead.size() >= cap || !DecodeBlock(reader, FKinds[static_cast<size_t>(index)], diff))
                return false;
            next.Lead.push_back(TRecord{static_cast<uint32_t>(pos), static_cast<int16_t>(diff), static_cast<uint8_t>(index)});
            index = index + 1 == blocks ? 0 : index + 1;
        }
    }

    // Calls body(i) for every i below count, each taken by the next thread free, so that a thread
    // the machine holds up costs little.
    template <class F>
    void ForEach(size_t count, F body) const
    {
        std::atomic<size_t> next{0};
        const int32_t parts = std::clamp<int32_t>(ParallelRowsMaxParts(), 1, static_cast<int32_t>(std::min<size_t>(count, 64)));
        ParallelRows(parts, parts, [&](int32_t, int32_t) {
            for (size_t i; (i = next++) < count;)
                body(i);
        });
    }

    // Which blocks of its pieces a segment is made of, in order; false where the stream's own
    // decoding meets a code that fails, ends early or runs past the segment.
    bool Take(const TSegment& segment)
    {
        const size_t blocks = FKinds.size();
        const uint64_t needed = static_cast<uint64_t>(segment.Mcus) * blocks;
        uint64_t done = 0;
        uint64_t lastPos = 0;
        for (size_t k = 0; k < segment.Pieces; ++k) {
            TPiece& piece = FPieces[segment.FirstPiece + k];
            piece.FirstBlock = done;
            if (done == needed)
                continue;
            if (k > 0) {
                if (!piece.Synced)
                    return false;
                piece.LeadTaken = static_cast<size_t>(std::min<uint64_t>(piece.Lead.size(), needed - done));
                if (piece.LeadTaken)
                    lastPos = piece.Lead[piece.LeadTaken - 1].Pos;
                done += piece.LeadTaken;
            }
            // A code that failed where this piece's decoding was already the stream's own is
            // corrupt data; one before (while still out of step) or after the last block is not.
            const size_t from = k == 0 ? 0 : piece.SyncIndex;
            const size_t take = static_cast<size_t>(std::min<uint64_t>(piece.Records.size() - from, needed - done));
            const bool more = done + take < needed;
            for (size_t b : piece.Breaks)
                if ((k == 0 ? b >= from : b > from) && (b < from + take || (more && b == from + take)))
                    return false;
            if ((more && !piece.EndValid) || (take && piece.Records[from].Index != done % blocks))
                return false;
            piece.From = from;
            piece.Taken = take;
            if (take)
                lastPos = piece.Records[from + take - 1].Pos;
            done += take;
        }
        if (done != needed)
            return false;
        // The last block must end inside the segment: beyond it libjpeg would read zeros.
        TReader reader(FBits);
        reader.Seek(lastPos);
        int32_t diff;
        return needed == 0 || (DecodeBlock(reader, FKinds[(needed - 1) % blocks], diff) && reader.Pos() <= segment.End);
    }

    // Calls put(diff) for each block a piece gives its segment, in order.
    template <class F>
    static void EachTaken(const TPiece& piece, F put)
    {
        for (size_t r = 0; r < piece.LeadTaken; ++r)
            put(piece.Lead[r].Diff);
        for (size_t r = piece.From; r < piece.From + piece.Taken; ++r)
            put(piece.Records[r].Diff);
    }

    void Add(TPiece& piece) const
    {
        const size_t blocks = FKinds.size();
        size_t index = static_cast<size_t>(piece.FirstBlock % blocks);
        std::array<uint32_t, 4> sum{};
        EachTaken(piece, [&](int32_t diff) {
            sum[static_cast<size_t>(FKinds[index].Component)] += static_cast<uint32_t>(diff);
            index = index + 1 == blocks ? 0 : index + 1;
        });
        piece.Sum = sum;
    }

    // Writes the samples of a piece's blocks, from the predictors the pieces before it leave.
    void Place(TPiece& piece)
    {
        const TSegment& segment = FSegments[piece.Segment];
        const size_t blocks = FKinds.size();
        const bool interleaved = FComponents.size() > 1;
        const int64_t mcu = segment.FirstMcu + static_cast<int64_t>(piece.FirstBlock / blocks);
        size_t index = static_cast<size_t>(piece.FirstBlock % blocks);
        size_t mcuX = static_cast<size_t>(mcu % FMcusWide), mcuY = static_cast<size_t>(mcu / FMcusWide);
        std::array<uint32_t, 4> predictor = piece.Predictor;
        EachTaken(piece, [&](int32_t diff) {
            const TBlockKind& kind = FKinds[index];
            const size_t component = static_cast<size_t>(kind.Component);
            TComponent& c = FComponents[component];
            predictor[component] += static_cast<uint32_t>(diff);
            const int16_t coefficient = static_cast<int16_t>(predictor[component]);
            // libjpeg's 1x1 inverse DCT: the dequantised term over 8, rounded, its range wrapped
            // at 10 bits as its limit table does, then clamped.
            const int32_t scaled = (coefficient * FQuant[static_cast<size_t>(c.Quant)] + 4) >> 3;
            const int32_t wrapped = ((scaled + 512) & 1023) - 512;
            const size_t x = interleaved ? mcuX * static_cast<size_t>(c.H) + static_cast<size_t>(kind.X) : mcuX;
            const size_t y = interleaved ? mcuY * static_cast<size_t>(c.V) + static_cast<size_t>(kind.Y) : mcuY;
            c.Plane[y * static_cast<size_t>(c.BlocksWide) + x] = static_cast<uint8_t>(std::clamp(wrapped + 128, 0, 255));
            if (++index == blocks) {
                index = 0;
                if (++mcuX == static_cast<size_t>(FMcusWide)) {
                    mcuX = 0;
                    ++mcuY;
                }
            }
        });
    }

    // --- The picture

    // Where each pixel of a row finds its sample in one component's plane. Where libjpeg gives a
    // subsampled component twice the samples by a 2x2 inverse DCT rather than by upsampling, the
    // block means are interpolated, which follows what its low AC terms add better than repeating.
    struct TSampling {
        const TComponent* Component;
        bool Smooth;
        std::vector<uint32_t> Column, Neighbour;
    };

    TSampling Sampling(const TComponent& c, int32_t width) const
    {
        TSampling s{&c, FHMax == 2 * c.H && FVMax == 2 * c.V, std::vector<uint32_t>(static_cast<size_t>(width)),
                    std::vector<uint32_t>(static_cast<size_t>(width))};
        const auto clamped = [&](int64_t x) { return static_cast<uint32_t>(std::clamp<int64_t>(x, 0, c.BlocksWide - 1)); };
        for (int32_t x = 0; x < width; ++x) {
            const int64_t bx = int64_t{x} * c.H / FHMax;
            s.Column[static_cast<size_t>(x)] = clamped(bx);
            s.Neighbour[static_cast<size_t>(x)] = clamped(x & 1 ? bx + 1 : bx - 1);
        }
        return s;
    }

    void SampleRow(const TSampling& s, int32_t y, uint8_t* row) const
    {
        const TComponent& c = *s.Component;
        const auto planeRow = [&](int64_t at) {
            return c.Plane + static_cast<size_t>(std::clamp<int64_t>(at, 0, c.BlocksHigh - 1)) * static_cast<size_t>(c.BlocksWide);
        };
        const int64_t by = int64_t{y} * c.V / FVMax;
        const uint8_t* near = planeRow(by);
        const size_t width = s.Column.size();
        if (!s.Smooth) {
            for (size_t x = 0; x < width; ++x)
                row[x] = near[s.Column[x]];
            return;
        }
        const uint8_t* far = planeRow(y & 1 ? by + 1 : by - 1);
        for (size_t x = 0; x < width; ++x)
            row[x] = static_cast<uint8_t>(
                (9 * near[s.Column[x]] + 3 * near[s.Neighbour[x]] + 3 * far[s.Column[x]] + far[s.Neighbour[x]] + 8) >> 4);
    }

    QImage Convert() const
    {
        const int32_t width = (FWidth + 7) / 8, height = (FHeight + 7) / 8;
        QImage image(width, height, QImage::Format_RGB32);
        if (image.isNull())
            return {};
        std::vector<TSampling> samplings;
        for (const TComponent& c : FComponents)
            samplings.push_back(Sampling(c, width));
        const TColourTables& tables = ColourTables();
        const auto limit = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
        constexpr int32_t RowsATask = 16;
        ForEach(static_cast<size_t>((height + RowsATask - 1) / RowsATask), [&](size_t task) {
            std::vector<uint8_t> samples(static_cast<size_t>(width) * 3);
            uint8_t *luma = samples.data(), *cb = luma + width, *cr = cb + width;
            const int32_t first = static_cast<int32_t>(task) * RowsATask;
            for (int32_t y = first; y < std::min(height, first + RowsATask); ++y) {
                auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
                SampleRow(samplings[0], y, luma);
                if (samplings.size() == 1) {
                    for (int32_t x = 0; x < width; ++x)
                        out[x] = 0xFF000000u | 0x010101u * luma[x];
                    continue;
                }
                SampleRow(samplings[1], y, cb);
                SampleRow(samplings[2], y, cr);
                for (int32_t x = 0; x < width; ++x) {
                    const int32_t l = luma[x];
                    const size_t b = cb[x], r = cr[x];
                    out[x] = 0xFF000000u | limit(l + tables.CrR[r]) << 16 | limit(l + ((tables.CbG[b] + tables.CrG[r]) >> 16)) << 8 |
                             limit(l + tables.CbB[b]);
                }
            }
        });
        return image;
    }

    // The JFIF conversion in libjpeg's 16-bit fixed point, so that the colours match its own.
    struct TColourTables {
        std::array<int32_t, 256> CrR, CbB, CrG, CbG;
    };
    static const TColourTables& ColourTables()
    {
        static const TColourTables tables = [] {
            TColourTables t;
            const auto fix = [](double v) { return static_cast<int32_t>(v * 65536 + 0.5); };
            for (int i = 0; i < 256; ++i) {
                const int32_t x = i - 128;
                t.CrR[static_cast<size_t>(i)] = (fix(1.40200) * x + 32768) >> 16;
                t.CbB[static_cast<size_t>(i)] = (fix(1.77200) * x + 32768) >> 16;
                t.CrG[static_cast<size_t>(i)] = -fix(0.71414) * x;
                t.CbG[static_cast<size_t>(i)] = -fix(0.34414) * x + 32768;
            }
            return t;
        }();
        return tables;
    }

    const uint8_t* FData;
    size_t FSize;
    bool FFrame = false, FJfif = false, FAdobe = false;
    int FAdobeTransform = -1;
    int32_t FWidth = 0, FHeight = 0;
    int FRestart = 0;
    int FHMax = 1, FVMax = 1;
    std::vector<TComponent> FComponents;
    std::vector<int> FScanOrder;
    std::array<THuffman, 4> FDc, FAc;
    std::array<int32_t, 4> FQuant{};
    std::array<bool, 4> FQuantDefined{};
    size_t FScanStart = 0;
    TBits FBits;
    std::vector<TSegment> FSegments;
    std::vector<TPiece> FPieces;
    std::unique_ptr<TRecord[]> FRecordArena;
    std::vector<uint8_t> FPlanes;
    std::vector<TBlockKind> FKinds;
    int64_t FMcusWide = 1, FMcus = 0;
    int64_t FPerSegment = 1, FSegmentCount = 1;
};

} // namespace

QImage DecodeJpegDcPreview(const uint8_t* data, size_t size)
{
    if (!data)
        return {};
    return TDcDecoder(data, size).Run();
}
