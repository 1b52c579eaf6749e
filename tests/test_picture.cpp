// The picture container: its registered formats and dialog filter, loading by extension with the
// failure paths that keep the old graphic, Assign, and the change notifications.
#include "base/SysUtils.h"
#include "graphics/Bitmap.h"
#include "graphics/Icon.h"
#include "graphics/JPEGImage.h"
#include "graphics/Metafile.h"
#include "graphics/Picture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class PictureFiles : public ::testing::Test {
protected:
    // The process id keeps parallel runs apart, and the first removal clears what an earlier run
    // with the same id left behind. Parameterized suite and test names contain slashes, so the
    // folder can be several levels deep, which is why create_directories is used.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Folder = fs::temp_directory_path() /
                 ("picture-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        fs::remove_all(Folder);
        fs::create_directories(Folder);
    }
    void TearDown() override { fs::remove_all(Folder); }

    // The stream is closed by its destructor on return, so the bytes are on disk before the caller
    // loads the returned path.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const fs::path path = Folder / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    fs::path Folder;
};

// A 2 by 1 bitmap file, 24 bits per pixel: blue then red.
std::vector<uint8_t> TinyBmp()
{
    // Pixel data starts at 54, after the 14-byte file header and the 40-byte info header. Two
    // pixels of 3 bytes make 6, padded to 8 because bitmap rows are multiples of four bytes, which
    // gives the file size 62. The channels are stored as blue, green, red, so FF 00 00 is blue and
    // 00 00 FF is red.
    std::vector<uint8_t> b = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                              40,  0,   0,  0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                              8,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,
                              0xFF, 0,  0,  0, 0, 0xFF, 0, 0};
    static_assert(14 + 40 + 8 == 62);
    return b;
}

std::string TestData(const std::string& relative) { return std::string(SNIPVIEW_SOURCE_DIR) + "/tests/data/" + relative; }

TEST(PictureFormats, RegisteredInOrderWithTheirDescriptions)
{
    std::vector<std::string> seen;
    for (const TFileFormat& f : TPicture::FileFormats())
        seen.push_back(f.Extension + "=" + f.Description);
    EXPECT_EQ(seen, (std::vector<std::string>{"wmf=Metafiles", "emf=Enhanced Metafiles", "ico=Icons", "bmp=Bitmaps",
                                              "jpeg=JPEG Image File", "jpg=JPEG Image File"}));
}

TEST(PictureFormats, EachExtensionMakesItsClass)
{
    const auto& formats = TPicture::FileFormats();
    // A fatal check, since the lines below index the list up to 5.
    ASSERT_EQ(formats.size(), 6u);
    EXPECT_NE(dynamic_cast<TMetafile*>(formats[0].Create().get()), nullptr);
    EXPECT_NE(dynamic_cast<TMetafile*>(formats[1].Create().get()), nullptr);
    EXPECT_NE(dynamic_cast<TIcon*>(formats[2].Create().get()), nullptr);
    EXPECT_NE(dynamic_cast<TBitmap*>(formats[3].Create().get()), nullptr);
    EXPECT_NE(dynamic_cast<TJPEGImage*>(formats[4].Create().get()), nullptr);
    EXPECT_NE(dynamic_cast<TJPEGImage*>(formats[5].Create().get()), nullptr);
}

TEST(PictureFormats, DialogFilterRunsFromTheLastRegisteredToTheFirst)
{
    // Each entry is a description and its mask, separated by a bar. The first entry joins all the
    // masks with semicolons, in the same reversed order as the single entries that follow.
    EXPECT_EQ(GraphicFilter(),
              "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf"
              "|JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp"
              "|Icons (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf");
}

TEST_F(PictureFiles, LoadPicksTheClassByExtensionWithoutRegardToCase)
{
    TPicture picture;
    int changes = 0;
    picture.SetOnChange([&](TPicture* sender) {
        EXPECT_EQ(sender, &picture);
        ++changes;
    });
    picture.LoadFromFile(Write("tiny.BMP", TinyBmp()));
    EXPECT_EQ(changes, 1);
    auto* bitmap = dynamic_cast<TBitmap*>(picture.Graphic());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(picture.Width(), 2);
    EXPECT_EQ(picture.Height(), 1);
    // PixelRGB has red in the high byte and blue in the low one, the reverse of the byte order in
    // the file.
    EXPECT_EQ(bitmap->PixelRGB(0, 0), 0x0000FFu);
    EXPECT_EQ(bitmap->PixelRGB(1, 0), 0xFF0000u);

    // The second load goes into a picture that already holds a bitmap, so the graphic's class has
    // to change along with its content.
    picture.LoadFromFile(TestData("jpeg/colour-444.jpg"));
    EXPECT_EQ(changes, 2);
    EXPECT_NE(dynamic_cast<TJPEGImage*>(picture.Graphic()), nullptr);
}

struct LoadFailure {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    const char* file;             // inside the test's folder
    std::vector<uint8_t> bytes;   // the file's content when it is created
    // When false nothing is written and the load meets a path that does not exist; when true with
    // no bytes the file exists but is empty.
    bool create;
    std::string message;          // %PATH% stands for the file's path; a trailing '*' matches any rest
};

class PictureLoadFailure : public PictureFiles, public ::testing::WithParamInterface<LoadFailure> {};

// Every failed load raises the graphic's or the platform's own message and leaves the old
// graphic in place, without a change notification.
TEST_P(PictureLoadFailure, KeepsTheOldGraphicAndReportsNothing)
{
    const LoadFailure& c = GetParam();
    TPicture picture;
    picture.LoadFromFile(Write("old.bmp", TinyBmp()));
    const TGraphic* old = picture.Graphic();
    int changes = 0;
    // Installed after the first load, so that only the failing load could raise the count.
    picture.SetOnChange([&](TPicture*) { ++changes; });

    const std::string path = (Folder / c.file).string();
    if (c.create)
        Write(c.file, c.bytes);
    std::string expected = c.message;
    // The folder is known only at run time, so the table carries a placeholder; 6 is the length of
    // %PATH%, and only its first occurrence is replaced.
    const size_t slot = expected.find("%PATH%");
    if (slot != std::string::npos)
        expected.replace(slot, 6, path);
    try {
        picture.LoadFromFile(path);
        FAIL() << "loaded " << path;
    } catch (const Exception& e) {
        // The star itself is dropped from both sides: "JPEG error #*" has 13 characters, so the
        // first 12 of the message are compared and the number after # may be anything.
        if (!expected.empty() && expected.back() == '*')
            EXPECT_EQ(e.Message().substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1));
        else
            EXPECT_EQ(e.Message(), expected);
    }
    // Comparing the pointer shows that the very same object is still held, not an equal copy made
    // again after the failure.
    EXPECT_EQ(picture.Graphic(), old);
    EXPECT_EQ(picture.Width(), 2);
    EXPECT_EQ(changes, 0);
}

// The extension alone decides which class reads the file: a valid bitmap named .ico is refused as
// an icon. A dot in a folder's name does not count, so folder.bmp/picture has no extension and is
// reported as (.), just like README.
INSTANTIATE_TEST_SUITE_P(
    Picture, PictureLoadFailure,
    ::testing::Values(
        // The extension is refused before the file is opened: the file does not exist.
        LoadFailure{"UnregisteredExtension", "photo.gif", {}, false, "Unknown picture file extension (.gif)"},
        LoadFailure{"ExtensionKeepsItsCase", "photo.GiF", {}, false, "Unknown picture file extension (.GiF)"},
        LoadFailure{"NoExtension", "README", {}, true, "Unknown picture file extension (.)"},
        LoadFailure{"DotInFolderOnly", "folder.bmp/picture", {}, false, "Unknown picture file extension (.)"},
        LoadFailure{"MissingFile", "missing.bmp", {}, false,
                    std::string("Cannot open file \"%PATH%\". ") + std::strerror(ENOENT)},
        LoadFailure{"DamagedBitmap", "damaged.bmp", {'B', 'M', 1, 2, 3}, true, "Bitmap image is not valid"},
        LoadFailure{"EmptyBitmap", "empty.bmp", {}, true, "Bitmap image is not valid"},
        LoadFailure{"DamagedIcon", "damaged.ico", {0, 0, 1, 0, 1, 0, 16, 16}, true, "Icon image is not valid"},
        LoadFailure{"BitmapNamedIcon", "bitmap.ico", TinyBmp(), true, "Icon image is not valid"},
        LoadFailure{"DamagedJpeg", "damaged.jpg", {0xFF, 0xD8, 0xFF}, true, "JPEG error #*"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PictureFiles, FolderNamedLikeAPictureCannotBeOpened)
{
    // Linux lets a folder be opened for reading and gives EISDIR only when it is read, yet the
    // load must still end in EFOpenError with that error's text.
    fs::create_directories(Folder / "album.bmp");
    TPicture picture;
    const std::string path = (Folder / "album.bmp").string();
    try {
        picture.LoadFromFile(path);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + path + "\". " + std::strerror(EISDIR));
    }
    EXPECT_EQ(picture.Graphic(), nullptr);
}

// The message names the full path even when the caller gave a relative one.
TEST_F(PictureFiles, OpenErrorNamesTheFullPath)
{
    const fs::path before = fs::current_path();
    fs::current_path(Folder);
    TPicture picture;
    std::string message;
    try {
        picture.LoadFromFile("missing.bmp");
    } catch (const EFOpenError& e) {
        message = e.Message();
    }
    // The working directory belongs to the whole process, so it is put back before the check and
    // before TearDown removes the folder. If nothing was thrown, the message is still empty and
    // the comparison fails.
    fs::current_path(before);
    EXPECT_EQ(message, "Cannot open file \"" + (Folder / "missing.bmp").string() + "\". " + std::strerror(ENOENT));
}

TEST(PictureAssign, CopiesOrEmptiesAndAlwaysNotifies)
{
    TPicture picture;
    int changes = 0;
    picture.SetOnChange([&](TPicture*) { ++changes; });

    TBitmap bitmap;
    bitmap.SetHeight(2);
    bitmap.SetWidth(3);
    TPicture source;
    source.Assign(&bitmap);
    picture.Assign(&source);
    EXPECT_EQ(changes, 1);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_NE(picture.Graphic(), source.Graphic()) << "the picture holds a copy";
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Height(), 2);
    // The copy does not follow its source.
    bitmap.SetWidth(7);
    // Both the bitmap first assigned and the copy inside the source picture are resized, so
    // sharing with either one would show up as a width other than 3.
    static_cast<TBitmap*>(source.Graphic())->SetWidth(9);
    EXPECT_EQ(picture.Width(), 3);

    TPicture empty;
    picture.Assign(&empty);
    EXPECT_EQ(picture.Graphic(), nullptr);
    EXPECT_EQ(changes, 2);
    // The casts give nullptr a type, so that a null picture and a null graphic are each tried;
    // both leave the picture empty.
    picture.Assign(static_cast<const TPicture*>(nullptr));
    EXPECT_EQ(changes, 3) << "emptying an empty picture still reports a change";
    picture.Assign(static_cast<const TGraphic*>(nullptr));
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);

    // The bitmap was widened to 7 above, so a width of 7 proves that the present state was taken.
    picture.SetGraphic(&bitmap);
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(picture.Width(), 7);
    // Emptying the target before copying from the source would lose the graphic here, as both are
    // the same object.
    picture.Assign(&picture);
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(picture.Width(), 7) << "assigning a picture to itself keeps its graphic";
}

TEST(PictureAssign, GraphicChangesReachThePictureUntilTheGraphicIsReplaced)
{
    TPicture picture;
    TBitmap bitmap;
    bitmap.SetHeight(2);
    bitmap.SetWidth(2);
    picture.Assign(&bitmap);
    int changes = 0;
    picture.SetOnChange([&](TPicture*) { ++changes; });

    // This is the picture's own copy; the local bitmap is a separate object, so changes have to be
    // made through this pointer to reach the handler.
    TGraphic* held = picture.Graphic();
    held->SetTransparent(true);
    EXPECT_EQ(changes, 1);
    // Setting the value it already has is no change and must not notify. The nested case below
    // relies on this to come to an end.
    held->SetTransparent(true);
    EXPECT_EQ(changes, 1);
    static_cast<TBitmap*>(held)->SetWidth(5);
    EXPECT_EQ(changes, 2);

    // Back to false, so that setting true further down is a real change.
    held->SetTransparent(false);
    EXPECT_EQ(changes, 3);
    // A change inside the handler (as the control makes the graphic non-transparent) nests.
    int depth = 0, deepest = 0;
    picture.SetOnChange([&](TPicture* sender) {
        ++changes;
        deepest = std::max(deepest, ++depth);
        sender->Graphic()->SetTransparent(false);
        --depth;
    });
    // The count goes from 3 to 4 in the outer handler, whose reset to false calls the handler
    // again at depth 2 and makes it 5. That inner call sets false once more, which changes
    // nothing, so the nesting stops there.
    held->SetTransparent(true);
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(deepest, 2);
    EXPECT_FALSE(held->Transparent());
}

TEST(PictureAssign, CopiesKeepTheirClass)
{
    TIcon icon;
    TPicture picture;
    // Assign must make a copy of the object's actual class, an icon here and a metafile below,
    // though neither has had an image loaded.
    picture.Assign(&icon);
    EXPECT_NE(dynamic_cast<TIcon*>(picture.Graphic()), nullptr);
    EXPECT_TRUE(picture.Graphic()->Transparent()) << "an icon stays transparent";
    TMetafile metafile;
    picture.Assign(&metafile);
    EXPECT_NE(dynamic_cast<TMetafile*>(picture.Graphic()), nullptr);
}

} // namespace
