// Every input the fuzzers once broke a reader with, kept in tests/data/fuzz-regressions/ and named
// for its fault: each must load or be refused with the platform's exception, and draw without harm.
// Findings not fixed yet wait in open/ and are reported as skipped; the fix moves them up a folder.
#include "base/SysUtils.h"
#include "graphics/Bitmap.h"
#include "graphics/Picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> RegressionInputs()
{
    std::vector<std::string> files;
    const fs::path dir = fs::path(SNIPVIEW_SOURCE_DIR) / "tests" / "data" / "fuzz-regressions";
    if (fs::is_directory(dir))
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().extension() != ".md")
                files.push_back(fs::relative(entry.path(), dir).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Pictures beyond this are within the readers' limits but take seconds and a gigabyte to draw;
// for them the test checks the load only.
constexpr int64_t DrawPixels = int64_t{1} << 24;

class FuzzRegression : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzRegression, LoadsOrIsRefusedAndDrawsWithoutHarm)
{
    const fs::path file = fs::path(SNIPVIEW_SOURCE_DIR) / "tests" / "data" / "fuzz-regressions" / GetParam();
    if (GetParam().rfind("open/", 0) == 0)
        GTEST_SKIP() << "open finding, not fixed yet: " << GetParam();
    const int64_t bitmapsBefore = TBitmap::LiveCount();
    {
        TPicture picture;
        try {
            picture.LoadFromFile(file.string());
        } catch (const Exception& e) {
            EXPECT_EQ(picture.Graphic(), nullptr) << "refused with \"" << e.what() << "\" but kept a graphic";
        }
        const int64_t w = picture.Width();
        const int64_t h = picture.Height();
        if (picture.Graphic() != nullptr && w > 0 && h > 0 && w * h <= DrawPixels) {
            // A picture may still fail when its pixels are decoded; that is a refusal too.
            try {
                TBitmap natural;
                natural.SetHeight(static_cast<int32_t>(h));
                natural.SetWidth(static_cast<int32_t>(w));
                natural.Canvas().Draw(0, 0, picture.Graphic());
                // The fuzz targets' scaled size, where some of the findings only show.
                TBitmap small;
                small.SetSize(37, 23);
                small.Canvas().StretchDraw(Rect(0, 0, 37, 23), picture.Graphic());
            } catch (const Exception&) {
            }
        }
    }
    EXPECT_EQ(TBitmap::LiveCount(), bitmapsBefore);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, ::testing::ValuesIn(RegressionInputs()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
