// Every fixed message the platform and the control raise, in one place.
#pragma once

namespace Messages {
// Texts with placeholders are printf formats for Format, so the type and order of the arguments
// must match them: %s takes a char pointer such as text.c_str(), %lld a long long. A mismatch is
// undefined behaviour. StrToInt("12a") yields: '12a' is not a valid integer value.
inline constexpr const char* InvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* UnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* FileOpenError = "Cannot open file \"%s\". %s";
inline constexpr const char* FileReadError = "Cannot read file \"%s\". %s";
inline constexpr const char* InvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* InvalidIcon = "Icon image is not valid";
inline constexpr const char* InvalidMetafile = "Metafile is not valid";
inline constexpr const char* JPEGError = "JPEG error #%d";
// CheckPictureSize passes width, height and the cap in force. At the default cap, 20000 by 20000
// is 400000000 pixels, over the 268435456 allowed.
inline constexpr const char* PictureTooLarge = "Picture is too large to show: %lld by %lld pixels (at most %lld pixels)";
// Takes the refused cap, then MaxPicturePixels; a cap of 0 reads "0 is outside 1 to 268435456
// pixels".
inline constexpr const char* PictureSizeCapOutOfRange = "Picture size cap %lld is outside 1 to %lld pixels";
inline constexpr const char* OutOfMemory = "Not enough memory for a picture of %lld by %lld pixels";
inline constexpr const char* Aborted = "Operation aborted";
inline constexpr const char* UnreadablePicture = "Cannot read picture file \"%s\": %s";
inline constexpr const char* CannotAssignJPEG = "Cannot assign a graphic of another class to a JPEG image";
inline constexpr const char* CannotAssignIcon = "Cannot assign a graphic of another class to an icon";
inline constexpr const char* CannotAssignMetafile = "Cannot assign a graphic of another class to a metafile";

// The form reader's.
inline constexpr const char* UnknownClass = "Class %s not found";
inline constexpr const char* UnknownParent = "Parent %s of %s not found";
inline constexpr const char* UnknownProperty = "Error reading %s.%s: Property does not exist";
inline constexpr const char* BadValue = "Error reading %s: Invalid property value '%s'";
// Three strings, the handler last; swapping them would still compile and only garble the text.
inline constexpr const char* UnknownHandler = "Error reading %s.%s: Handler %s not found";

// The crop control's.
inline constexpr const char* BorderWidthError = "Border width should have value between three and ten.";
// The wording admits 1, 3 and 5.
inline constexpr const char* ToolWidthError = "Crop tool width must have odd value between one and five.";
inline constexpr const char* VectorGraphicError = "This component does not support vector graphic.";
// By this wording 0 is a valid value meaning no fixed ratio, while negative numbers, infinities
// and NaN are not.
inline constexpr const char* AspectRatioError = "Aspect ratio must be 0 (free) or a positive finite number.";
inline constexpr const char* MinimumCropSizeError = "Minimum crop size must not be negative.";
inline constexpr const char* NoPictureError = "There is no picture to crop.";
} // namespace Messages
