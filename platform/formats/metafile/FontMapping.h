// Windows font names and code pages as Linux fonts and Unicode.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mf {

constexpr uint8_t SYMBOL_CHARSET = 2;

// A metric-compatible installed family for a Windows face name.
QString MapFaceName(const QString& face);
// The horizontal stretch (percent) that brings the mapped family to the face's widths, for
// faces whose metric-compatible family is not installed.
int FaceStretch(const QString& face);
// True for faces whose glyphs sit at the code points of the Symbol encoding.
bool IsSymbolFace(const QString& face);
// Symbol-encoded text (bytes, or U+F0xx private-use code points) as the Unicode it depicts.
QString SymbolToUnicode(const QString& text);
// 8-bit text in the Windows code page of the character set: double-byte for the East Asian
// sets, byte for byte for symbol fonts, code page 1252 for the ANSI, default and unknown ones.
QString DecodeAnsi(const uint8_t* bytes, size_t count, uint8_t charset);

// The same text with its spacing, which records give one entry per byte, regrouped to one entry
// per UTF-16 unit: a character takes the sum of its bytes' entries plus extra, its further units 0.
struct TAnsiText {
    QString Text;
    std::vector<int32_t> Dx; // empty when dx is empty or shorter than the text
};
TAnsiText DecodeAnsi(const uint8_t* bytes, size_t count, uint8_t charset, const std::vector<int32_t>& dx,
                     int32_t extra);

} // namespace mf
