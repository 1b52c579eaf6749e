// Every fixed message the platform raises, in one place.
#pragma once

namespace Messages {
// The placeholders are printf-style, so the arguments must match them in number, order and type.
inline constexpr const char* InvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* UnknownExtension = "Unknown picture file extension (.%s)";
// The file name fills the first placeholder and the reason for the failure the second.
inline constexpr const char* FileOpenError = "Cannot open file \"%s\". %s";
inline constexpr const char* FileReadError = "Cannot read file \"%s\". %s";
inline constexpr const char* InvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* InvalidIcon = "Icon image is not valid";
inline constexpr const char* InvalidMetafile = "Metafile is not valid";
inline constexpr const char* JPEGError = "JPEG error #%d";
// Width, height and limit, in that order. %lld expects long long, while int64_t is plain long on
// some platforms and needs a cast there.
inline constexpr const char* PictureTooLarge = "Picture is too large to show: %lld by %lld pixels (at most %lld pixels)";
inline constexpr const char* PictureSizeCapOutOfRange = "Picture size cap %lld is outside 1 to %lld pixels";
inline constexpr const char* OutOfMemory = "Not enough memory for a picture of %lld by %lld pixels";
} // namespace Messages
