// TBitmap itself: sizes and their limit, the white of a new bitmap, change reports, the 8-bit
// form and its palette, copies, transparency and the count of live bitmaps.
#include "BitmapSheets.h"
#include "base/SysUtils.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Graphic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Each side is kept while the other is still 0, but the bitmap counts as empty until both are set.
// The pixel checks run only after the second setter, when there is an image to read.
TEST(Bitmap, HeightThenWidthGivesAWhiteImage)
{
    TBitmap bitmap;
    EXPECT_TRUE(bitmap.Empty());
    bitmap.SetHeight(3);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Height(), 3);
    bitmap.SetWidth(4);
    EXPECT_FALSE(bitmap.Empty());
    EXPECT_EQ(bitmap.Width(), 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(bitmap.PixelRGB(x, y), 0xFFFFFFu);
    EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
    EXPECT_EQ(bitmap.Palette(), 0u);
    EXPECT_FALSE(bitmap.Transparent());
}

// However the first drawing reaches a new bitmap, what it leaves untouched is white.
TEST(Bitmap, NewBitmapIsWhiteWhereTheFirstDrawingDoesNotReach)
{
    // From the values checked further on, the pixel at (x, y) is 0x00xxyy, so (2, 1) is 0x000201.
    // None of these small colours is white, which lets a test tell drawn pixels from untouched
    // ones.
    auto picture = Numbered(3, 3);
    // Each way of drawing gets its own 6 by 5 bitmap that nothing has read or drawn on, because
    // the first use is what is under test. Reading a pixel beforehand would spoil the case.
    const auto fresh = [] {
        auto b = std::make_unique<TBitmap>();
        b->SetHeight(5);
        b->SetWidth(6);
        return b;
    };
    // Checks both directions: pixels inside the half-open rectangle must have changed, and the
    // rest must be white. An empty rectangle has no inside, so it demands white everywhere.
    const auto whiteOutside = [](const TBitmap& b, const TRect& drawn) {
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                const bool inside = x >= drawn.Left && x < drawn.Right && y >= drawn.Top && y < drawn.Bottom;
                if (inside)
                    EXPECT_NE(b.PixelRGB(x, y), 0xFFFFFFu) << x << "," << y;
                else
                    EXPECT_EQ(b.PixelRGB(x, y), 0xFFFFFFu) << x << "," << y;
            }
    };
    auto drawn = fresh();
    // The 3 by 3 picture would cover x 4 to 6 and y -1 to 1. Clipped to the 6 by 5 bitmap, that
    // leaves x 4 to 5 and y 0 to 1.
    drawn->Canvas().Draw(4, -1, picture.get());
    whiteOutside(*drawn, Rect(4, 0, 6, 2));
    auto stretched = fresh();
    stretched->Canvas().StretchDraw(Rect(1, 1, 3, 5), picture.get());
    whiteOutside(*stretched, Rect(1, 1, 3, 5));
    auto copied = fresh();
    // The source rectangle starts at 1 and runs past the 3 by 3 picture, so only its pixels 1 and
    // 2 exist on either axis. Just 2 by 2 pixels of the 4 by 4 target are drawn.
    copied->Canvas().CopyRect(Rect(0, 0, 4, 4), picture->Canvas(), Rect(1, 1, 5, 5));
    whiteOutside(*copied, Rect(0, 0, 2, 2));
    auto shared = fresh();
    TBitmap copy;
    // The copy is taken while the source is still undrawn, then widened. It must be white over its
    // full new width, and stay so once the source is drawn on.
    copy.Assign(*shared);
    copy.SetWidth(8);
    whiteOutside(copy, TRect{});
    shared->Canvas().Draw(0, 0, picture.get());
    whiteOutside(*shared, Rect(0, 0, 3, 3));
    whiteOutside(copy, TRect{});
    // Drawn before its first use, a transparent picture leaves white behind its key colour.
    auto keyed = Numbered(2, 2);
    keyed->SetTransparent(true);
    auto behind = fresh();
    behind->Canvas().Draw(0, 0, keyed.get());
    EXPECT_EQ(behind->PixelRGB(0, 1), 0xFFFFFFu);
    EXPECT_EQ(behind->PixelRGB(1, 1), 0x000101u);
}

// The size goes from 3 by 3 to 5 by 3 to 5 by 2: column 2 survives, while column 3 is new and so
// white.
TEST(Bitmap, ResizingKeepsWhatFitsAndWhitensTheRest)
{
    auto bitmap = Numbered(3, 3);
    bitmap->SetWidth(5);
    bitmap->SetHeight(2);
    EXPECT_EQ(bitmap->PixelRGB(2, 1), 0x000201u);
    EXPECT_EQ(bitmap->PixelRGB(3, 1), 0xFFFFFFu);
    bitmap->SetHeight(0);
    EXPECT_TRUE(bitmap->Empty());
    // The width is still 5, so the height alone brings an image back. Pixel (0, 0) was black
    // before, so white shows that the old pixels did not return.
    bitmap->SetHeight(2);
    EXPECT_EQ(bitmap->PixelRGB(0, 0), 0xFFFFFFu) << "a bitmap emptied and sized again starts white";
    // A negative side is taken as 0 rather than raising.
    bitmap->SetWidth(-4);
    EXPECT_EQ(bitmap->Width(), 0);
}

// A size the desktop could not hold raises before anything changes, as a rebuild of the
// thumbnail for a huge picture would meet it.
TEST(Bitmap, SizeBeyondTheLimitRaisesAndKeepsTheOldImage)
{
    auto bitmap = Numbered(2, 2);
    int changes = 0;
    bitmap->SetOnChange([&](TGraphic*) { ++changes; });
    EXPECT_THROW(bitmap->SetWidth(static_cast<int32_t>(MaxPictureSide) + 1), EInvalidGraphic);
    // 32768 by 16384 is 536,870,912 pixels, asked for in one call that sets both sides.
    EXPECT_THROW(bitmap->SetSize(1 << 15, 1 << 14), EInvalidGraphic);
    EXPECT_EQ(bitmap->Width(), 2);
    EXPECT_EQ(bitmap->Height(), 2);
    EXPECT_EQ(bitmap->PixelRGB(1, 1), 0x000101u);
    EXPECT_EQ(changes, 0);

    TBitmap tall;
    tall.SetHeight(100000); // nothing to allocate while the width is 0
    // The height was accepted only because there was no area yet; the check comes when the width
    // makes it 100000 by 1. The failed call must leave the width at 0.
    EXPECT_THROW(tall.SetWidth(1), EInvalidGraphic);
    EXPECT_TRUE(tall.Empty());
}

// The handler runs once for each setter call that alters a value. Setting the height counts even
// though the bitmap is still empty, which is why the two sides bring the count from 2 to 4.
TEST(Bitmap, ChangesAreReported)
{
    TBitmap bitmap;
    int changes = 0;
    bitmap.SetOnChange([&](TGraphic*) { ++changes; });
    bitmap.SetTransparent(true);
    EXPECT_EQ(changes, 1);
    bitmap.SetTransparent(true);
    EXPECT_EQ(changes, 1) << "the same value reports nothing";
    bitmap.SetTransparent(false);
    EXPECT_EQ(changes, 2);
    bitmap.SetHeight(2);
    bitmap.SetWidth(2);
    EXPECT_EQ(changes, 4);
    bitmap.SetWidth(2);
    EXPECT_EQ(changes, 4);
}

TEST(Bitmap, EightBitFormIndexesItsPalette)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetHeight(2);
    bitmap.SetWidth(3);
    EXPECT_EQ(bitmap.PixelRGB(0, 0), 0xFFFFFFu) << "a new 8-bit bitmap is white too";
    // The entries are 0xRRGGBB and a pixel's byte is its position in this list, so index 2 shows
    // 0x708090.
    bitmap.SetPaletteColors({0x102030, 0x405060, 0x708090});
    EXPECT_EQ(bitmap.PaletteColors(), (std::vector<uint32_t>{0x102030, 0x405060, 0x708090}));
    EXPECT_NE(bitmap.Palette(), 0u);
    const uint8_t indexes[2][3] = {{0, 1, 2}, {2, 1, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            bitmap.ScanLine8(y)[x] = indexes[y][x];
    EXPECT_EQ(bitmap.PixelRGB(2, 0), 0x708090u);

    // Drawn, it shows its palette's colours.
    auto sheet = Sheet(3, 2);
    sheet->Canvas().Draw(0, 0, &bitmap);
    EXPECT_EQ(sheet->PixelRGB(0, 0), 0x102030u);
    EXPECT_EQ(sheet->PixelRGB(1, 1), 0x405060u);
    EXPECT_EQ(sheet->PixelRGB(2, 1), 0x102030u);

    // Drawing on it turns it into the display format with the same colours.
    bitmap.Canvas().SetPixel(0, 1, clWhite);
    // One pixel drawn through the canvas converts the whole bitmap: the palette is gone, and (0,
    // 0), which held index 0, now holds 0x102030 itself.
    EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
    EXPECT_EQ(bitmap.Palette(), 0u);
    EXPECT_EQ(bitmap.PixelRGB(0, 0), 0x102030u);
    EXPECT_EQ(bitmap.PixelRGB(0, 1), 0xFFFFFFu);
}

// Independence is tried both ways round, and by both routes to the pixels: the canvas writes to
// the copy, then a scan line writes to the original after it was cloned.
TEST(Bitmap, AssignCopiesAndCopiesStayIndependent)
{
    auto original = Numbered(4, 3);
    TBitmap copy;
    copy.Assign(*original);
    EXPECT_EQ(copy.Width(), 4);
    EXPECT_EQ(copy.Height(), 3);
    copy.Canvas().SetPixel(1, 1, clWhite);
    EXPECT_EQ(copy.PixelRGB(1, 1), 0xFFFFFFu);
    EXPECT_EQ(original->PixelRGB(1, 1), 0x000101u) << "writing to a copy leaves the original alone";
    const std::unique_ptr<TGraphic> clone = original->Clone();
    EXPECT_EQ(clone->Width(), 4);
    original->ScanLine32(0)[0] = 0xFFABCDEFu;
    EXPECT_EQ(static_cast<TBitmap&>(*clone).PixelRGB(0, 0), 0x000000u);
}

TEST(Bitmap, TransparentBitmapLeavesItsKeyColourUndrawn)
{
    auto picture = Numbered(2, 2);
    // The bottom-left pixel names the transparent colour.
    picture->ScanLine32(0)[1] = picture->ConstScanLine32(1)[0];
    // The top-right pixel now matches the bottom-left one, so the key colour occurs twice. Both
    // places must show the paper, which proves that the colour is skipped and not just the corner
    // that names it.
    picture->SetTransparent(true);
    auto sheet = Sheet(2, 2);
    sheet->Canvas().Draw(0, 0, picture.get());
    EXPECT_EQ(sheet->PixelRGB(0, 0), 0x000000u);
    EXPECT_EQ(sheet->PixelRGB(1, 0), Rgb(Paper));
    EXPECT_EQ(sheet->PixelRGB(0, 1), Rgb(Paper));
    EXPECT_EQ(sheet->PixelRGB(1, 1), 0x000101u);
}

TEST(Bitmap, LiveCountFollowsCreationAndRelease)
{
    // Counts are compared with this starting value, so bitmaps alive elsewhere in the program do
    // not upset the test. The inner scope releases both a local and a heap bitmap before the last
    // check.
    const int64_t before = TBitmap::LiveCount();
    {
        TBitmap a;
        auto b = std::make_unique<TBitmap>();
        EXPECT_EQ(TBitmap::LiveCount(), before + 2);
    }
    EXPECT_EQ(TBitmap::LiveCount(), before);
}

} // namespace
