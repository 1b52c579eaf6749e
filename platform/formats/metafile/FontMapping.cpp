/*
 * Turns Windows face names and 8-bit text into what Qt can draw with Linux fonts. The functions
 * keep no state between calls. A face name is trimmed and lower-cased, then matched by exact name
 * or by words inside it, giving a family and a separate stretch. Text goes through the decoder
 * that its character set names, or through the western table when there is none. Where spacing
 * comes along, decoding regroups it together with the text, so both stay in step by UTF-16 unit.
 */
#include "formats/metafile/FontMapping.h"

#include <QStringDecoder>

#include <array>
#include <optional>
#include <utility>

namespace mf {
namespace {

// The Symbol encoding from 0x20 to 0xFF; 0 where the code has no character.
constexpr std::array<char16_t, 224> SymbolTable = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C,
    0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039,
    0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6,
    0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3,
    0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F, 0xF8E5,
    0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC,
    0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6,
    0x007B, 0x007C, 0x007D, 0x223C, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x20AC, 0x03D2,
    0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192,
    0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248,
    0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A,
    0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F,
    0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329, 0x00AE,
    0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    0x0000, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB,
    0x23AC, 0x23AD, 0x0000};

// Windows-1252 from 0x80 to 0x9F; the rest of the page is Latin-1.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The Windows code page of a font character set; null for those read byte for byte.
const char* CodePageOf(uint8_t charset)
{
    switch (charset) {
    case 77: return "macintosh";
    case 128: return "Shift_JIS";
    case 129: return "windows-949";
    case 130: return "johab";
    case 134: return "GBK";
    case 136: return "Big5";
    case 161: return "windows-1253";
    case 162: return "windows-1254";
    case 163: return "windows-1258";
    case 177: return "windows-1255";
    case 178: return "windows-1256";
    case 186: return "windows-1257";
    case 204: return "windows-1251";
    case 222: return "windows-874";
    case 238: return "windows-1250";
    case 255: return "IBM437";
    default: return nullptr; // ANSI and default as code page 1252; symbol fonts keep their bytes
    }
}

// Tells whether a byte opens a two-byte character. The ranges differ by set: 0xB1 stands alone in
// set 128, where it lies in the gap between the two ranges, but is a lead byte in set 134.
bool IsLeadByte(uint8_t charset, uint8_t b)
{
    switch (charset) {
    case 128: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 129:
    case 130:
    case 134:
    case 136: return b >= 0x81 && b <= 0xFE;
    default: return false;
    }
}

// Code page 1252, or the bytes themselves for a symbol font.
QString DecodeWestern(const uint8_t* bytes, size_t count, uint8_t charset)
{
    QString out;
    out.reserve(static_cast<qsizetype>(count));
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        // Just 0x80 to 0x9F differ from Latin-1, so the table index stays within 0 to 31. Symbol
        // bytes pass unchanged because SymbolToUnicode does their mapping later.
        if (charset == SYMBOL_CHARSET || b < 0x80 || b >= 0xA0)
            out.append(QChar(char16_t{b}));
        else
            out.append(QChar(Cp1252High[b - 0x80]));
    }
    return out;
}

} // namespace

QString MapFaceName(const QString& face)
{
    static const std::pair<const char*, const char*> table[] = {
        {"arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
        {"ms sans serif", "Liberation Sans"},  {"microsoft sans serif", "Liberation Sans"},
        {"tahoma", "DejaVu Sans"},             {"verdana", "DejaVu Sans"},
        {"segoe ui", "Liberation Sans"},       {"calibri", "Liberation Sans"},
        {"arial narrow", "Liberation Sans"},
        {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
        {"ms serif", "Liberation Serif"},      {"cambria", "Liberation Serif"},
        {"georgia", "DejaVu Serif"},           {"courier new", "Liberation Mono"},
        {"courier", "Liberation Mono"},        {"consolas", "Liberation Mono"},
        {"lucida console", "Liberation Mono"}, {"symbol", "Liberation Serif"},
        {"wingdings", "DejaVu Sans"},          {"system", "Liberation Sans"},
    };
    // The table keys are lower case, so a new entry must be too or it can't match.
    const QString key = face.trimmed().toLower();
    for (const auto& [from, to] : table)
        if (key == QLatin1String(from))
            return QString::fromLatin1(to);
    if (key.isEmpty())
        return QStringLiteral("Liberation Sans");
    // The order of these tests decides mixed names: one with both "mono" and "serif" in it counts
    // as monospaced. "Sans serif" also contains "serif", hence the extra check below.
    if (key.contains(QLatin1String("mono")) || key.contains(QLatin1String("courier")))
        return QStringLiteral("Liberation Mono");
    if (key.contains(QLatin1String("times")) || key.contains(QLatin1String("roman")) ||
        (key.contains(QLatin1String("serif")) && !key.contains(QLatin1String("sans"))))
        return QStringLiteral("Liberation Serif");
    return QStringLiteral("Liberation Sans");
}

// The result goes with the family that MapFaceName picks: "Arial Narrow" becomes Liberation Sans
// at 82 percent. A result of 100 means the family is used as it is.
int FaceStretch(const QString& face)
{
    const QString key = face.trimmed().toLower();
    if (key.contains(QLatin1String("narrow")) || key.contains(QLatin1String("condensed")))
        return 82;
    if (key == QLatin1String("calibri"))
        return 92;
    return 100;
}

bool IsSymbolFace(const QString& face)
{
    return face.trimmed().compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0;
}

// Gives exactly one UTF-16 unit for each unit read, so spacing indexed by unit still fits the
// result.
QString SymbolToUnicode(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        char16_t u = c.unicode();
        // Both input forms fold into one here: U+F061 becomes 0x61, which then reads table entry
        // 0x41.
        if (u >= 0xF020 && u <= 0xF0FF)
            u = static_cast<char16_t>(u - 0xF000);
        if (u >= 0x20 && u <= 0xFF) {
            const char16_t m = SymbolTable[u - 0x20];
            // A code without a table entry keeps its own value instead of vanishing.
            out.append(QChar(m ? m : u));
        } else {
            out.append(QChar(u));
        }
    }
    return out;
}

QString DecodeAnsi(const uint8_t* bytes, size_t count, uint8_t charset)
{
    // Empty spacing turns the regrouping off, leaving the text alone.
    return DecodeAnsi(bytes, count, charset, {}, 0).Text;
}

TAnsiText DecodeAnsi(const uint8_t* bytes, size_t count, uint8_t charset, const std::vector<int32_t>& dx,
                     int32_t extra)
{
    TAnsiText out;
    const char* codePage = CodePageOf(charset);
    std::optional<QStringDecoder> decoder;
    if (codePage) {
        // Stateless, because each character is decoded in a call of its own and a broken one must
        // not leak into the next.
        decoder.emplace(codePage, QStringConverter::Flag::Stateless);
        // A code page this Qt can't decode falls back to the western path, the same as a set that
        // names none.
        if (!decoder->isValid())
            decoder.reset();
    }
    // Spacing shorter than the text is dropped whole, not padded; the text is decoded either way.
    const bool spaced = !dx.empty() && dx.size() >= count;
    if (!decoder) {
        out.Text = DecodeWestern(bytes, count, charset);
        if (spaced)
            for (size_t i = 0; i < count; ++i)
                out.Dx.push_back(dx[i] + extra);
        return out;
    }
    // Character by character, so that a double-byte character's two spacing entries become one.
    for (size_t i = 0; i < count;) {
        // A lead byte at the very end has no partner, so it is taken alone and the read stays
        // inside the buffer.
        const size_t length = IsLeadByte(charset, bytes[i]) && i + 1 < count ? 2 : 1;
        QString piece = (*decoder)(QByteArrayView(reinterpret_cast<const char*>(bytes + i), static_cast<qsizetype>(length)));
        // The replacement character guarantees at least one unit per piece, which the size minus
        // one below relies on.
        if (piece.isEmpty())
            piece = QString(QChar(0xFFFD));
        if (spaced) {
            // Example: two bytes of set 128 with entries 6 and 6 and an extra of 1 give one
            // character with 13. The extra counts once per character, not per byte.
            int32_t sum = extra;
            for (size_t k = 0; k < length; ++k)
                sum += dx[i + k];
            out.Dx.push_back(sum);
            // A character that decodes to a surrogate pair holds its spacing on the first unit and
            // 0 on the second.
            out.Dx.insert(out.Dx.end(), static_cast<size_t>(piece.size()) - 1, 0);
        }
        out.Text += piece;
        i += length;
    }
    return out;
}

} // namespace mf
