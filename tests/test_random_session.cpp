// A long seeded session of everything a user and a host can do to a shown TSnipView, checking the
// control's state invariants after every step. A failure names the seed and the step; rerun with
// SNIPVIEW_SESSION_SEED=<seed> (and SNIPVIEW_SESSION_EVENTS=<count>) to replay it.
#include "CropGeometry.h"
#include "SnipViewSupport.h"
#include "base/Boundary.h"
#include "base/SysUtils.h"
#include "graphics/Icon.h"
#include "graphics/JPEGImage.h"
#include "graphics/Metafile.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path Corpus = SNIPVIEW_CORPUS_DIR;
const fs::path Data = fs::path(SNIPVIEW_SOURCE_DIR) / "tests" / "data";

// Base 0 lets the value be decimal, hexadecimal with 0x or octal with a leading 0, so "010" is 8.
// Only an unset or empty variable gives the fallback.
uint64_t EnvNumber(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    return std::strtoull(text, nullptr, 0);
}

// Small files only, so that a load and its rebuild stay cheap; good and bad ones of every format,
// plus names that no reader accepts.
std::vector<std::string> SessionFiles()
{
    std::vector<std::string> files;
    auto add = [&](const fs::path& dir, size_t limit) {
        // A missing directory adds nothing here; the tests notice it through their minimum file
        // count.
        if (!fs::is_directory(dir))
            return;
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && entry.file_size() <= 40000 && entry.path().extension() != ".md" &&
                entry.path().extension() != ".py" && entry.path().extension() != ".sh")
                found.push_back(entry.path().string());
        // Directory iteration has no fixed order. Sorting before the cut keeps the same files at
        // the same indices, without which a seed would not replay the same session.
        std::sort(found.begin(), found.end());
        if (found.size() > limit)
            found.resize(limit);
        files.insert(files.end(), found.begin(), found.end());
    };
    add(Corpus / "bmp/bmpsuite/g", 12);
    add(Corpus / "bmp/bmpsuite/b", 12);
    add(Data / "ico", 20);
    add(Corpus / "ico/pillow", 8);
    add(Data / "jpeg", 30);
    add(Corpus / "metafile/emf/libemf2svg/emf", 6);
    add(Corpus / "metafile/emf/libemf2svg/emf-corrupted", 6);
    add(Corpus / "metafile/wmf/libwmf", 6);
    add(Corpus / "metafile/wmf/imagemagick", 4);
    // Three kinds of refusal: a path that does not exist, a script that the extension filter above
    // left out, and a directory.
    files.push_back((Data / "no-such-file.bmp").string());
    files.push_back((Data / "jpeg" / "make-fixtures.py").string());
    files.push_back((Data / "jpeg").string() + "/");
    return files;
}

// Bitmaps that a graphic keeps alive of its own.
int64_t OwnBitmaps(const TGraphic* graphic)
{
    // CheckInvariants subtracts this from the live count. A JPEG adds one only once it has a
    // decoded bitmap, so the expected number can change without a new picture.
    if (graphic == nullptr)
        return 0;
    if (dynamic_cast<const TBitmap*>(graphic) != nullptr)
        return 1;
    if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(graphic))
        return jpeg->DecodedBitmap() != nullptr ? 1 : 0;
    return 0;
}

// A graphic without width or height counts as nothing to show, just like no graphic; in both cases
// CheckInvariants demands a scale of 0.
bool PictureShows(const TSnipView& view)
{
    const TGraphic* graphic = view.Picture()->Graphic();
    return graphic != nullptr && graphic->Width() > 0 && graphic->Height() > 0;
}

// The layout is up to date: what a paint's layout update would leave in place.
bool LayoutCurrent(TSnipViewWindow& window)
{
    TSnipView& v = *window.View;
    // A scale of 0 marks a discarded layout, so it is ruled out first; the rectangle is then
    // compared with one computed afresh from the present sizes and border.
    return v.Scale() != 0 &&
           window.State().ImageRect() == CropGeometry::DestRect(v.Picture()->Width(), v.Picture()->Height(),
                                                                v.ClientWidth(), v.ClientHeight(), v.Border(),
                                                                v.BorderWidth());
}

// A grayscale JPEG builds its palette at its first drawing and reports that as a change; when the
// drawing is a layout update outside painting, the change discards the layout it was part of.
bool GrayJpegDecoded(const TGraphic* graphic)
{
    const auto* jpeg = dynamic_cast<const TJPEGImage*>(graphic);
    return jpeg != nullptr && jpeg->Palette() != 0;
}

// Everything a rejected value or a failed load must leave as it was.
struct TSnapshot {
    TRect Bounds, ImageRect, Margins;
    double Scale;
    bool Border, NoFlicker;
    int32_t BorderWidth, ToolWidth;
    TColor ToolColor;
    // Only the address is compared, so putting an equal picture into a new object counts as a
    // change. The snapshot does not own the graphic and never reads through the pointer.
    const TGraphic* Graphic;
    int32_t ThumbWidth, ThumbHeight;

    static TSnapshot Of(TSnipViewWindow& window)
    {
        TSnipView& v = *window.View;
        TSnipViewInspector s = window.State();
        return {Rect(v.Left(), v.Top(), v.Left() + v.Width(), v.Top() + v.Height()), s.ImageRect(), s.ToolMargins(),
                v.Scale(), v.Border(), v.NoFlicker(), v.BorderWidth(), v.ToolWidth(), v.ToolColor(),
                v.Picture()->Graphic(), s.Thumbnail().Width(), s.Thumbnail().Height()};
    }
    // Compares member by member. The scale needs no tolerance, because a value that nobody touched
    // stays exactly equal.
    bool operator==(const TSnapshot&) const = default;
};

// Plays one session on its own window. Run calls Step, which picks an action by weight, describes
// it in FWhat and sets FExpectLaidOut if the layout must now be current; CheckInvariants then
// reads both. The random choices come from FRandom, so their order and number are part of what a
// seed means: an extra draw anywhere changes the rest of the session.
class TSession {
public:
    TSession(uint64_t seed, std::vector<std::string> files, bool cropTools = false)
        : FSeed(seed), FRandom(seed), FFiles(std::move(files)), FCropTools(cropTools)
    {
    }

    // Runs until the first broken invariant; returns its description, empty when all held.
    std::string Run(uint64_t events)
    {
        // Exceptions that arrive here are counted, not treated as failures. The handler holds this
        // session's address, so it is removed again before Run returns.
        SetExceptionHandler([this](const std::exception&) { ++FBoundaryReports; });
        // Taken once the window exists, so bitmaps the control itself keeps are part of the base
        // and only later differences count.
        FBase = TBitmap::LiveCount();
        for (FStep = 0; FStep < events && FFailure.empty(); ++FStep) {
            // CheckInvariants reads these values after the step, so leftovers from the previous
            // one would make it expect the wrong thing.
            FWhat.clear();
            FExpectLaidOut = false;
            const TGraphic* graphic = Window.View->Picture()->Graphic();
            // Noted before the step, so that CheckInvariants can tell whether a gray JPEG was
            // first decoded during it.
            FGrayUndecoded = !GrayJpegDecoded(graphic);
            FGraphicBefore = graphic;
            try {
                Step();
            } catch (const Exception& e) {
                // A platform exception is an allowed outcome of any step that is not checked for
                // it explicitly (a picture that fails while drawn, a bitmap beyond the limits).
                FWhat += std::string(" -> raised \"") + e.what() + "\"";
            } catch (const std::exception& e) {
                // Whatever did not match the clause above ends the session, while a platform
                // exception is only added to the step's description.
                Fail(std::string("escaped a non-platform exception: ") + e.what());
            }
            if (FFailure.empty())
                CheckInvariants();
        }
        SetExceptionHandler(nullptr);
        // Releasing the picture must leave only the control's own thumbnail alive.
        Window.View->SetPicture(nullptr);
        // The base already contains the control's own bitmaps, so the count must match it exactly
        // once the picture is gone.
        if (FFailure.empty() && TBitmap::LiveCount() != FBase)
            Fail("bitmaps alive after clearing: " + std::to_string(TBitmap::LiveCount() - FBase));
        return FFailure;
    }

    uint64_t BoundaryReports() const { return FBoundaryReports; }
    uint64_t DragSteps() const { return FDragSteps; }
    uint64_t CropToolChecks() const { return FCropToolChecks; }
    uint64_t ConstrainedDragSteps() const { return FConstrainedDragSteps; }

    TSnipViewWindow Window;

private:
    // Both ends are included, and lo must not exceed hi. The standard leaves the distribution's
    // algorithm open, so a seed replays the same session only with the same standard library.
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(FRandom); }
    // Uses up one draw: Chance(10) holds for 0 to 9, which is 10 of the 100 values.
    bool Chance(int percent) { return Uniform(0, 99) < percent; }
    const std::string& AnyFile() { return FFiles[static_cast<size_t>(Uniform(0, int(FFiles.size()) - 1))]; }

    // Keeps only the first message, since later ones may just follow from it. The control's state
    // is written out at once, before anything else can alter it, and a non-empty FFailure is what
    // stops Run's loop.
    void Fail(const std::string& message)
    {
        if (!FFailure.empty())
            return;
        std::ostringstream out;
        TSnipView& v = *Window.View;
        const TRect r = Window.State().ImageRect();
        const TRect m = Window.State().ToolMargins();
        out << "seed " << FSeed << " step " << FStep << " (" << FWhat << "): " << message << "\n  control "
            << v.Width() << "x" << v.Height() << " border " << v.Border() << "/" << v.BorderWidth() << " tool width "
            << v.ToolWidth() << " picture " << v.Picture()->Width() << "x" << v.Picture()->Height() << " display ("
            << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ") margins (" << m.Left << ", "
            << m.Top << ", " << m.Right << ", " << m.Bottom << ") scale " << v.Scale();
        FFailure = out.str();
    }

    void Step()
    {
        TSnipView& view = *Window.View;
        // The thresholds below are cumulative, so a weight is the distance to the one before:
        // mouse 30, bounds 10, move 6, properties 12, load 12, assign 4, clearing 3, transparency
        // 2, painting 11 and region 10, together 100.
        const int kind = Uniform(0, 99);
        if (kind < 30)
            return MouseStep();
        if (kind < 40) {
            // Some part of the control stays on the form, so that a repaint reaches it.
            const int32_t left = Uniform(-40, 120), top = Uniform(-40, 120);
            // One draw in ten comes from -5 to 60, mostly below the smallest side of 50 and
            // sometimes negative, to test that the control enforces its minimum.
            const int32_t width = Chance(10) ? Uniform(-5, 60) : Uniform(40, 700);
            const int32_t height = Chance(10) ? Uniform(-5, 60) : Uniform(40, 600);
            FWhat = "SetBounds(" + std::to_string(left) + ", " + std::to_string(top) + ", " + std::to_string(width) +
                    ", " + std::to_string(height) + ")";
            view.SetBounds(left, top, width, height);
            if (view.Width() < 50 || view.Height() < 50)
                Fail("a size below 50 got through");
            return;
        }
        if (kind < 46) {
            // Clamping the step keeps the new position within -40 to 120, the range that the
            // bounds step uses. At Left 115 a draw of 20 is cut to 120 - 115 = 5.
            const int32_t dx = std::clamp(Uniform(-20, 20), -40 - view.Left(), 120 - view.Left());
            const int32_t dy = std::clamp(Uniform(-20, 20), -40 - view.Top(), 120 - view.Top());
            FWhat = "move by " + std::to_string(dx) + ", " + std::to_string(dy);
            const TRect before = Inspect().ToolMargins();
            const double scale = view.Scale();
            const TRect image = Inspect().ImageRect();
            // Must be read before the move. A stale layout may be renewed during the step, so only
            // one that was current is held to the comparison below.
            const bool current = LayoutCurrent(Window);
            view.SetBounds(view.Left() + dx, view.Top() + dy, view.Width(), view.Height());
            // A move keeps the display size, so nothing but the position may change.
            if (current && (view.Scale() != scale || Inspect().ToolMargins() != before ||
                               Inspect().ImageRect().Width() != image.Width() ||
                               Inspect().ImageRect().Height() != image.Height()))
                Fail("a move changed the layout");
            return;
        }
        if (kind < 58)
            return PropertyStep();
        if (kind < 70)
            return LoadStep();
        if (kind < 74)
            return AssignStep();
        if (kind < 77) {
            // One draw picks both text and action; the branch then looks at the first letter. Only
            // SetPicture is expected to leave a finished layout, because a change made through the
            // picture object merely discards the old one.
            FWhat = Chance(50) ? "SetPicture(null)" : "Picture()->Assign(null)";
            if (FWhat[0] == 'S') {
                view.SetPicture(nullptr);
                FExpectLaidOut = true;
            } else {
                view.Picture()->Assign(static_cast<const TPicture*>(nullptr));
            }
            return;
        }
        if (kind < 79) {
            FWhat = "graphic Transparent := true";
            // Without a graphic the step does nothing, but the invariants are still checked after
            // it.
            if (TGraphic* graphic = view.Picture()->Graphic())
                graphic->SetTransparent(true);
            return;
        }
        if (kind < 90)
            return PaintStep();
        RegionStep();
    }

    TSnipViewInspector Inspect() { return Window.State(); }

    void PropertyStep()
    {
        TSnipView& view = *Window.View;
        // FCropTools is tested first, so a plain session does not spend a draw here and its
        // sequence is unaffected by the crop tools.
        if (FCropTools && Chance(45))
            return CropToolStep();
        const int which = Uniform(0, 4);
        if (which == 0) {
            const bool value = Chance(50);
            FWhat = std::string("SetBorder(") + (value ? "true" : "false") + ")";
            // Only a new value runs the layout update.
            FExpectLaidOut = view.Border() != value;
            view.SetBorder(value);
            if (view.Border() != value)
                Fail("Border not stored");
            return;
        }
        if (which == 1) {
            const bool value = Chance(50);
            FWhat = std::string("SetNoFlicker(") + (value ? "true" : "false") + ")";
            view.SetNoFlicker(value);
            if (view.NoFlicker() != value)
                Fail("NoFlicker not stored");
            return;
        }
        if (which == 2) {
            // Half of the values lie in the 24-bit range and half anywhere in int, negative ones
            // included; the setter must store either kind unchanged.
            const TColor value = Chance(50) ? TColor(Uniform(0, 0xFFFFFF)) : TColor(Uniform(INT_MIN, INT_MAX));
            FWhat = "SetToolColor(" + std::to_string(value) + ")";
            view.SetToolColor(value);
            if (view.ToolColor() != value)
                Fail("ToolColor not stored");
            return;
        }
        // The list straddles both rules and adds the extremes of int: 5 suits either property, 4
        // only the border, 1 only the tool, and 11 neither.
        static const int32_t widths[] = {INT_MIN, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, INT_MAX};
        const int32_t value = widths[Uniform(0, int(std::size(widths)) - 1)];
        const bool border = which == 3;
        const bool valid = border ? value >= 3 && value <= 10 : value == 1 || value == 3 || value == 5;
        FWhat = std::string(border ? "SetBorderWidth(" : "SetToolWidth(") + std::to_string(value) + ")";
        const TSnapshot before = TSnapshot::Of(Window);
        // Has to be worked out before the setter runs. Storing the same border width again brings
        // no layout update, so none may be expected then.
        const bool changes = (border ? view.BorderWidth() : view.ToolWidth()) != value;
        bool raised = false;
        try {
            if (border)
                view.SetBorderWidth(value);
            else
                view.SetToolWidth(value);
        } catch (const EInvalidArgument&) {
            // Only this type counts as a refusal. Another platform exception leaves the step and
            // is noted by Run, and the checks below are skipped.
            raised = true;
        }
        if (valid) {
            if (raised)
                Fail("a valid width was refused");
            else if ((border ? view.BorderWidth() : view.ToolWidth()) != value)
                Fail("a valid width was not stored");
            FExpectLaidOut = border && changes;
        } else if (!raised) {
            Fail("an invalid width was accepted");
        } else if (!(TSnapshot::Of(Window) == before)) {
            // A refusal has to come before any side effect: position, layout, properties, graphic
            // and thumbnail size must equal the snapshot taken before the call.
            Fail("a refused width changed the state");
        }
    }

    // AspectRatio and MinimumCropSize, good and bad values, and the two drawing switches.
    void CropToolStep()
    {
        TSnipView& view = *Window.View;
        const int which = Uniform(0, 3);
        // Two of the four choices are plain switches that take either value, so they need no
        // snapshot and no handling of refusals.
        if (which >= 2) {
            const bool value = Chance(50);
            FWhat = std::string(which == 2 ? "SetGuides(" : "SetShadeOutside(") + (value ? "true" : "false") + ")";
            which == 2 ? view.SetGuides(value) : view.SetShadeOutside(value);
            if ((which == 2 ? view.Guides() : view.ShadeOutside()) != value)
                Fail("a drawing switch not stored");
            return;
        }
        const TSnapshot before = TSnapshot::Of(Window);
        bool raised = false;
        bool valid = true;
        if (which == 0) {
            static const double ratios[] = {0, 1, 4.0 / 3.0, 16.0 / 9.0, 1.5, 0.5625, 0.25, 7.5, -1, -0.0,
                                            std::numeric_limits<double>::infinity(),
                                            std::numeric_limits<double>::quiet_NaN()};
            const double value = ratios[Uniform(0, int(std::size(ratios)) - 1)];
            // NaN fails the first comparison and infinity needs the second. -0.0 passes, since it
            // equals 0, and for the same reason the check of the stored value accepts either zero.
            valid = value >= 0 && !std::isinf(value);
            FWhat = "SetAspectRatio(" + std::to_string(value) + ")";
            try {
                view.SetAspectRatio(value);
            } catch (const EInvalidArgument&) {
                raised = true;
            }
            if (valid && !raised && view.AspectRatio() != value)
                Fail("a valid ratio not stored");
        } else {
            // Each side is negative in 15 of 100 cases, so about 28 of 100 pairs are invalid.
            // Braces evaluate from left to right, which fixes the order of the draws for a seed.
            const TSize value{Chance(15) ? Uniform(-5, -1) : Uniform(0, 400), Chance(15) ? Uniform(-5, -1) : Uniform(0, 400)};
            valid = value.Width >= 0 && value.Height >= 0;
            FWhat = "SetMinimumCropSize(" + std::to_string(value.Width) + ", " + std::to_string(value.Height) + ")";
            try {
                view.SetMinimumCropSize(value);
            } catch (const EInvalidArgument&) {
                raised = true;
            }
            if (valid && !raised && !(view.MinimumCropSize() == value))
                Fail("a valid minimum not stored");
        }
        // An accepted value may move the crop lines, so the snapshot is compared only after a
        // refusal.
        if (valid && raised)
            Fail("a valid value was refused");
        else if (!valid && !raised)
            Fail("an invalid value was accepted");
        else if (!valid && !(TSnapshot::Of(Window) == before))
            Fail("a refused value changed the state");
    }

    // While a ratio or a minimum is set and the picture is laid out, the lines stay in order inside
    // the display rectangle and the region keeps the ratio rule.
    void CheckCropTools()
    {
        TSnipView& view = *Window.View;
        // A ratio of 0 and a minimum of 0 by 0 mean that no rule is set; then the lines are not
        // checked here at all.
        const bool constrained = view.AspectRatio() > 0 || view.MinimumCropSize().Width > 0 ||
                                 view.MinimumCropSize().Height > 0;
        // A scale of 0 means no layout and a negative one a flat picture inside the border.
        // Neither gives a region whose ratio could be judged, and a stale layout would be measured
        // against the wrong rectangle.
        if (!constrained || view.Scale() <= 0 || !PictureShows(view) || !LayoutCurrent(Window))
            return;
        const TRect image = Inspect().ImageRect();
        const TRect m = Inspect().ToolMargins();
        if (image.Width() <= 0 || image.Height() <= 0)
            return;
        // Margins are distances from the edges, so the lines cross when two opposite ones add up
        // to more than the side: in a width of 100, 60 and 40 just meet and 60 and 41 have
        // crossed. The sums are 64-bit so that large margins cannot overflow.
        if (m.Left < 0 || m.Top < 0 || m.Right < 0 || m.Bottom < 0 || int64_t{m.Left} + m.Right > image.Width() ||
            int64_t{m.Top} + m.Bottom > image.Height())
            return Fail("constrained lines outside the display or crossed");
        // Counted only past the guards above, so the figure tells how often the rules were really
        // tested; the crop tool test demands a minimum of it.
        ++FCropToolChecks;
        if (Inspect().Dragging())
            ++FConstrainedDragSteps;
        // The ratio is judged on the region in the source picture, not on the display lines, and
        // the scale is passed on because the region was derived through it.
        const TRect region = CropGeometry::SourceRegion(image, m, view.Scale());
        if (!CropGeometry::RatioHeld(region, view.AspectRatio(), view.Scale()))
            return Fail("region " + std::to_string(region.Width()) + "x" + std::to_string(region.Height()) +
                        " breaks the ratio " + std::to_string(view.AspectRatio()));
    }

    // Through the picture object, as the demo loads files; a failure keeps everything.
    void LoadStep()
    {
        TSnipView& view = *Window.View;
        const std::string& file = AnyFile();
        FWhat = "Picture()->LoadFromFile(" + file + ")";
        const TSnapshot before = TSnapshot::Of(Window);
        try {
            view.Picture()->LoadFromFile(file);
        } catch (const Exception& e) {
            FWhat += std::string(" -> refused \"") + e.what() + "\"";
            // A file may fail at the start or deep inside its data, and the picture shown before
            // must survive either way. The early return skips the checks for a discarded layout,
            // which hold only after a successful load.
            if (!(TSnapshot::Of(Window) == before))
                Fail("a refused file changed the state");
            return;
        }
        // The layout is discarded until the next layout update.
        if (view.Scale() != 0 || Inspect().ImageRect() != TRect{} || Inspect().Thumbnail().Width() != 0 ||
            Inspect().Thumbnail().Height() != 0)
            Fail("a picture change kept the old layout");
        // GetRegion must answer null here and not lay out the picture by itself; RegionStep
        // likewise demands that it leaves the state alone.
        if (view.GetRegion() != nullptr)
            Fail("a region before the layout caught up");
    }

    // Through SetPicture, which refuses metafiles and lays out at once.
    void AssignStep()
    {
        TSnipView& view = *Window.View;
        const std::string& file = AnyFile();
        FWhat = "SetPicture(" + file + ")";
        // Lives only for this step, while the control's picture is used and painted by later ones.
        // A file refused here never reached the control, so there is no state to compare.
        TPicture source;
        try {
            source.LoadFromFile(file);
        } catch (const Exception& e) {
            FWhat += std::string(" -> file refused \"") + e.what() + "\"";
            return;
        }
        const TSnapshot before = TSnapshot::Of(Window);
        // Decides which outcome is right: a metafile must be refused with the state intact, and
        // other graphics may be accepted or may raise.
        const bool vector = dynamic_cast<const TMetafile*>(source.Graphic()) != nullptr;
        try {
            view.SetPicture(&source);
        } catch (const EInvalidGraphic& e) {
            if (vector && !(TSnapshot::Of(Window) == before))
                Fail("a refused metafile changed the state");
            FWhat += std::string(" -> raised \"") + e.what() + "\"";
            return;
        }
        if (vector)
            Fail("a metafile was accepted by SetPicture");
        // Reached only when SetPicture returned, so an exception leaves the flag false and no
        // finished layout is demanded.
        FExpectLaidOut = true;
    }

    void PaintStep()
    {
        TSnipView& view = *Window.View;
        // Covers both ways to a paint: directly within the call, or later through the event queue,
        // which Settle lets run.
        if (Chance(50)) {
            FWhat = "Repaint";
            view.Repaint();
        } else {
            FWhat = "Invalidate and process events";
            view.Invalidate();
            Window.Settle();
        }
        FExpectLaidOut = true;
    }

    void RegionStep()
    {
        TSnipView& view = *Window.View;
        FWhat = "GetRegion";
        // The comparison stands after the catch, so asking for a region must leave the state alone
        // even when drawing the picture fails.
        const TSnapshot before = TSnapshot::Of(Window);
        std::unique_ptr<TBitmap> region;
        try {
            region = view.GetRegion();
        } catch (const Exception& e) {
            FWhat += std::string(" -> raised \"") + e.what() + "\"";
        }
        if (!(TSnapshot::Of(Window) == before))
            Fail("GetRegion changed the state");
        if (view.Scale() == 0) {
            if (region)
                Fail("a region while Scale is 0");
            return;
        }
        if (!region)
            return; // raised: drawing the picture failed
        const TRect source = CropGeometry::SourceRegion(Inspect().ImageRect(), Inspect().ToolMargins(), view.Scale());
        // Crossed lines can give a source rectangle of negative size, for which the bitmap must be
        // empty: a source width of -3 expects a width of 0.
        if (region->Width() != std::max(0, source.Width()) || region->Height() != std::max(0, source.Height()))
            Fail("region " + std::to_string(region->Width()) + "x" + std::to_string(region->Height()) +
                 " for a source of " + std::to_string(source.Width()) + "x" + std::to_string(source.Height()));
    }

    // Real Qt mouse events, inside the control and around it, of every button, with the held
    // buttons tracked as a user's hand would, now and then deliberately out of step.
    void MouseStep()
    {
        TSnipView& view = *Window.View;
        // One coordinate in five may fall up to 80 pixels outside. The inner range cannot be
        // empty, because the control's sides are at least 50.
        int x = Chance(80) ? Uniform(0, view.Width() - 1) : Uniform(-80, view.Width() + 80);
        int y = Chance(80) ? Uniform(0, view.Height() - 1) : Uniform(-80, view.Height() + 80);
        // Half the time near a crop line, so that drags start as often as clicks miss.
        const TRect image = Inspect().ImageRect();
        const TRect margins = Inspect().ToolMargins();
        // Crop lines lie inward from the display edges by their margins: a display from 10 to 210
        // with margins 20 and 30 has them at x = 30 and x = 180. The offset of up to 3 pixels
        // lands on a line or just beside it.
        if (Chance(25))
            x = (Chance(50) ? image.Left + margins.Left : image.Right - margins.Right) + Uniform(-3, 3);
        if (Chance(25))
            y = (Chance(50) ? image.Top + margins.Top : image.Bottom - margins.Bottom) + Uniform(-3, 3);
        // The left button is listed twice and so comes up in 2 of 5 draws, against 1 for each of
        // the others.
        static const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton,
                                                  Qt::BackButton};
        const Qt::MouseButton button = buttons[Uniform(0, int(std::size(buttons)) - 1)];
        const int kind = Uniform(0, 9);
        const double scale = view.Scale();
        // A mouse event may repaint, which brings a stale layout up to date.
        const bool current = LayoutCurrent(Window);
        std::ostringstream what;
        if (kind < 6) {
            what << "mouse move to " << x << ", " << y;
            // Moves are 6 of 10 events. As in Qt's own events, a move names no button of its own
            // and only carries the held ones.
            SendMouse(view, QEvent::MouseMove, x, y, Qt::NoButton, FHeld);
        } else if (kind < 8) {
            // The held set is updated before sending, because Qt's buttons() already includes the
            // button on a press and no longer includes it on a release.
            FHeld |= button;
            what << "press " << int(button) << " at " << x << ", " << y;
            SendMouse(view, QEvent::MouseButtonPress, x, y, button, FHeld);
        } else {
            FHeld &= ~Qt::MouseButtons(button);
            // Now and then the other held buttons vanish too without a release of their own, as
            // when the window system loses one, and the control has to cope.
            if (Chance(10))
                FHeld = Qt::NoButton;
            what << "release " << int(button) << " at " << x << ", " << y;
            SendMouse(view, QEvent::MouseButtonRelease, x, y, button, FHeld);
        }
        FWhat = what.str();
        if (Inspect().Dragging())
            ++FDragSteps;
        // Crop margins may change through a drag, so they are not compared; scale and display
        // rectangle may not.
        if (current && (view.Scale() != scale || Inspect().ImageRect() != image))
            Fail("the mouse changed the layout");
    }

    void CheckInvariants()
    {
        TSnipView& view = *Window.View;
        TSnipViewInspector state = Inspect();
        const TRect image = state.ImageRect();
        const TBitmap& thumb = state.Thumbnail();
        // An empty thumbnail is allowed whatever the rectangle, but only with both sides 0; a
        // thumbnail with a single zero side still has to match.
        const bool thumbEmpty = thumb.Width() == 0 && thumb.Height() == 0;
        // The display rectangle can have negative sides while a bitmap cannot, so a width of -4
        // calls for a thumbnail 4 wide. Widening to 64 bits first keeps the absolute value in
        // range.
        if (!thumbEmpty && (int64_t{thumb.Width()} != std::abs(int64_t{image.Width()}) ||
                            int64_t{thumb.Height()} != std::abs(int64_t{image.Height()})))
            return Fail("thumbnail " + std::to_string(thumb.Width()) + "x" + std::to_string(thumb.Height()) +
                        " for a display rectangle of " + std::to_string(image.Width()) + "x" +
                        std::to_string(image.Height()));
        const double scale = view.Scale();
        if (!PictureShows(view) && scale != 0)
            return Fail("Scale " + std::to_string(scale) + " without a picture to show");
        // A picture is never enlarged; a flat or tiny picture inside the border gives a negative scale.
        if (scale > 1)
            return Fail("Scale " + std::to_string(scale) + " enlarges the picture");
        const TGraphic* graphic = view.Picture()->Graphic();
        // True if the graphic is a gray JPEG that got its palette during this step, either because
        // it had none before or because it is a new object. Its layout may rightly be gone again,
        // so the next check is skipped.
        const bool discardedByDecode = GrayJpegDecoded(graphic) && (FGrayUndecoded || graphic != FGraphicBefore);
        // Right after a layout update the display rectangle and the scale are those of the
        // geometry; that scale can be 0, or negative, for a flat picture inside the border.
        if (FExpectLaidOut && PictureShows(view) && !discardedByDecode && FWhat.find("raised") == std::string::npos) {
            const int32_t pw = view.Picture()->Width(), ph = view.Picture()->Height();
            if (image != CropGeometry::DestRect(pw, ph, view.ClientWidth(), view.ClientHeight(), view.Border(),
                                                view.BorderWidth()))
                return Fail("the display rectangle is not the layout's after a layout update");
            // Exact equality is intended: the same geometry function with the same input must give
            // the same double.
            if (scale != CropGeometry::FitScale(image, pw, ph))
                return Fail("Scale is not the layout's after a layout update");
        }
        // Holds after failed paints as well, so the mark has to be taken back when drawing raises.
        if (state.Drawing())
            return Fail("still marked as painting");
        // With a base of 1 and a bitmap as picture, 2 are alive and 2 - 1 - 1 = 0. A positive rest
        // is a leaked bitmap, a negative one a bitmap missing from the control or its picture.
        const int64_t alive = TBitmap::LiveCount() - FBase - OwnBitmaps(view.Picture()->Graphic());
        if (alive != 0)
            return Fail("TBitmap::LiveCount off its base by " + std::to_string(alive));
        if (FCropTools)
            CheckCropTools();
    }

    uint64_t FSeed;
    std::mt19937_64 FRandom;
    std::vector<std::string> FFiles;
    int64_t FBase = 0;
    uint64_t FStep = 0;
    // The running step in words. It goes into failure messages and is also searched by
    // CheckInvariants, so its text has an effect on the checks.
    std::string FWhat;
    // Empty as long as every check has held; the first message stays and ends the session.
    std::string FFailure;
    bool FExpectLaidOut = false;
    bool FGrayUndecoded = false;
    // Used only to compare addresses after the step, since the step may have destroyed the object.
    const TGraphic* FGraphicBefore = nullptr;
    // The buttons the simulated hand holds, carried from step to step; the control may believe
    // otherwise after a lost release.
    Qt::MouseButtons FHeld = Qt::NoButton;
    uint64_t FBoundaryReports = 0;
    uint64_t FDragSteps = 0;
    bool FCropTools = false;
    uint64_t FCropToolChecks = 0;
    uint64_t FConstrainedDragSteps = 0;
};

// A seed from the environment replaces the whole default list, so that a replay runs just the
// session that failed.
std::vector<uint64_t> Seeds()
{
    if (const char* text = std::getenv("SNIPVIEW_SESSION_SEED"); text != nullptr && *text != '\0')
        return {std::strtoull(text, nullptr, 0)};
    return {20261222, 1, 424242};
}

class RandomSession : public ::testing::TestWithParam<uint64_t> {};

TEST_P(RandomSession, InvariantsHoldAfterEveryStep)
{
    // About 100000 events over the default seeds; SNIPVIEW_SESSION_EVENTS sets the count per seed.
    const uint64_t events = EnvNumber("SNIPVIEW_SESSION_EVENTS", 34000);
    const std::vector<std::string> files = SessionFiles();
    // The three unreadable names are in the list even without any samples, so checking for an
    // empty list would not do; too few files would leave the load steps with little but refusals.
    ASSERT_GT(files.size(), 40u) << "the sample pictures are missing";
    TSession session(GetParam(), files);
    const std::string failure = session.Run(events);
    EXPECT_EQ(failure, "");
    std::printf("seed %llu: %llu events, %llu mouse events during drags, %llu exceptions reported at the Qt "
                "boundary\n",
                static_cast<unsigned long long>(GetParam()), static_cast<unsigned long long>(events),
                static_cast<unsigned long long>(session.DragSteps()),
                static_cast<unsigned long long>(session.BoundaryReports()));
}

// The same session with the crop tools among the properties, their invariants checked as well.
TEST_P(RandomSession, CropToolInvariantsHoldAfterEveryStep)
{
    const uint64_t events = EnvNumber("SNIPVIEW_SESSION_EVENTS", 12000);
    const std::vector<std::string> files = SessionFiles();
    ASSERT_GT(files.size(), 40u) << "the sample pictures are missing";
    // The last argument turns on both the extra property steps and CheckCropTools after every
    // step.
    TSession session(GetParam(), files, true);
    EXPECT_EQ(session.Run(events), "");
    // Guards against a session that passes without testing much: with the default 12000 events,
    // more than 600 steps must have got as far as the ratio check.
    EXPECT_GT(session.CropToolChecks(), events / 20) << "the constrained layouts were too rare to test";
    std::printf("seed %llu: %llu constrained layouts checked, %llu of them during drags\n",
                static_cast<unsigned long long>(GetParam()), static_cast<unsigned long long>(session.CropToolChecks()),
                static_cast<unsigned long long>(session.ConstrainedDragSteps()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSession, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                             // Puts the seed into the test's name, so a failing session can be
                             // picked by a filter; a number with this prefix stays within the
                             // characters GoogleTest allows.
                             return "seed_" + std::to_string(info.param);
                         });

} // namespace
