// The forms half of the platform: the application object's title and message rules, the boundary
// where escaped exceptions become message boxes, the standard controls' event rules, the image,
// the scroll box and the form reader.
#include "WidgetEvents.h"
#include "base/Boundary.h"
#include "base/Messages.h"
#include "base/SysUtils.h"
#include "base/SystemColors.h"
#include "controls/ExtCtrls.h"
#include "controls/StdCtrls.h"
#include "forms/Dialogs.h"
#include "forms/FormReader.h"
#include "forms/Forms.h"
#include "graphics/Bitmap.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The caller owns the result, and nothing here fills the pixels. A side may be zero: the image
// test passes 40 by 0 to get a picture that counts as empty.
std::unique_ptr<TBitmap> Bitmap(int32_t width, int32_t height)
{
    auto b = std::make_unique<TBitmap>();
    b->SetSize(width, height);
    return b;
}

// A shown form whose message boxes are recorded.
class FormTest : public ::testing::Test {
protected:
    // The hook goes in before the form exists, so an error raised while the form is created, shown
    // or first painted lands in Boxes instead of opening a modal box that would hold up the test.
    void SetUp() override
    {
        Application.Initialize();
        Application.SetMessageBoxHook([this](const TMessageBoxRecord& box) { Boxes.push_back(box); });
        Form = std::make_unique<TForm>(nullptr);
        Form->SetClientSize(400, 300);
        Form->Show();
        Settle();
    }

    // The form goes first, while Boxes is alive and the hook still records. The hook is then
    // removed because its lambda holds this fixture's address and Application outlives the
    // fixture.
    void TearDown() override
    {
        Form.reset();
        Application.SetMessageBoxHook(nullptr);
    }

    // The form is passed as owner even when another control is the parent, so a nested control is
    // still tied to Form. Tests use the returned pointer without deleting it, and must not use it
    // after TearDown resets Form.
    template <class T>
    T* Add(TWinControl* parent = nullptr)
    {
        T* control = new T(Form.get());
        control->SetParent(parent ? parent : Form.get());
        return control;
    }

    std::unique_ptr<TForm> Form;
    std::vector<TMessageBoxRecord> Boxes;
};

// The directory is dropped before the cut, so the dot in "/a.b/plain" does no harm. For
// "/opt/MY.TOOL.bin" the name is "MY.TOOL.bin", the cut leaves "MY", and lowering all but the
// first character gives "My". The first character keeps its case, as "plain" shows.
TEST(ApplicationTitle, IsTheProgramNameCutAtTheFirstDotWithTheRestInLowerCase)
{
    const struct {
        const char* Path;
        const char* Title;
    } rows[] = {
        {"/usr/local/bin/SnipViewDemo", "Snipviewdemo"},
        {"SnipViewDemo.exe", "Snipviewdemo"},
        {"/opt/MY.TOOL.bin", "My"},
        {"/a.b/plain", "plain"},
        {"x", "x"},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(TApplication::TitleFromFileName(r.Path), r.Title) << r.Path;
}

// The rule compares the last character's code with that of the period, 0x2E. A letter, a digit or
// the slash (0x2F) lies above it and gets a period; the closing parenthesis (0x29), the dash
// (0x2D) and the blank (0x20) lie below and do not. An empty message has no last character and
// stays empty.
TEST(ApplicationBoxText, AppendsAPeriodOnlyAfterCharactersAboveIt)
{
    const struct {
        const char* Message;
        const char* Shown;
    } rows[] = {
        {Messages::BorderWidthError, Messages::BorderWidthError},
        {"'5 ' is not a valid integer value", "'5 ' is not a valid integer value."},
        {"Unknown picture file extension (.gif)", "Unknown picture file extension (.gif)"},
        {"JPEG error #42", "JPEG error #42."},
        {"ends in a slash/", "ends in a slash/."},
        {"ends in a dash-", "ends in a dash-"},
        {"ends in a blank ", "ends in a blank "},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(TApplication::BoxText(r.Message), r.Shown) << r.Message;
}

TEST_F(FormTest, ExceptionsFromHandlersAndPaintsBecomeOneErrorBoxEachAndTheProgramGoesOn)
{
    auto* button = Add<TButton>();
    int clicks = 0;
    button->OnClick = [&](TObject*) {
        // Counted before the throw, so two clicks prove that the first exception did not disable
        // the handler.
        ++clicks;
        throw EConvertError("'x' is not a valid integer value");
    };
    Click(button);
    Click(button);
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[0].Caption, Application.Title());
    EXPECT_EQ(Boxes[0].Text, "'x' is not a valid integer value.");
    EXPECT_EQ(Boxes[0].Type, mtError);

    // Throws a plain standard exception rather than one of the platform's own E classes, so the
    // paint path is shown to turn either kind into a box.
    struct Failing : TGraphicControl {
        using TGraphicControl::TGraphicControl;
        void Paint() override { throw std::runtime_error("paint failed"); }
    };
    auto* failing = new Failing(Form.get());
    failing->SetParent(Form.get());
    failing->SetBounds(0, 0, 20, 20);
    // Drops the two boxes from the clicks, so that Boxes[0] below can only come from the paint.
    Boxes.clear();
    failing->Invalidate();
    Settle();
    // Checks for at least one box rather than an exact count, because how often the control gets
    // repainted is not in the test's hands.
    ASSERT_FALSE(Boxes.empty());
    EXPECT_EQ(Boxes[0].Text, "paint failed.");
}

TEST_F(FormTest, MessageBoxOnTheScreenHasTheCaptionAnErrorIconAndOneOkButton)
{
    // With no hook set, ShowException opens a real QMessageBox.
    Application.SetMessageBoxHook(nullptr);
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Must be queued before ShowException, which does not return until the box is closed. The
    // timer fires inside the box's own event loop, reads its properties and accepts it. If no
    // message box is active, the variables keep their initial values and the checks below fail.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            box->accept();
        }
    });
    Application.ShowException(EInvalidGraphic("Unknown picture file extension (.gif)"));
    EXPECT_EQ(title.toStdString(), Application.Title());
    EXPECT_EQ(text.toStdString(), "Unknown picture file extension (.gif)");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, QMessageBox::Ok);
}

TEST_F(FormTest, LeftLineBevelIsAShadowThenAHighlightColumn)
{
    auto* bevel = Add<TBevel>();
    bevel->SetBounds(10, 10, 9, 50);
    bevel->SetShape(bsLeftLine);
    Settle();
    const auto pixels = bevel->ScreenPixels();
    // Top, middle and last row of the 50 pixel height, so the line must run the full length.
    // Columns 2 and 8 are the first after the line and the last of the 9 pixel width, both left in
    // the form's colour.
    for (int32_t y : {0, 25, 49}) {
        EXPECT_EQ(pixels->PixelRGB(0, y), ColorToRGB(clBtnShadow)) << y;
        EXPECT_EQ(pixels->PixelRGB(1, y), ColorToRGB(clBtnHighlight)) << y;
        EXPECT_EQ(pixels->PixelRGB(2, y), ColorToRGB(Form->Color())) << y;
        EXPECT_EQ(pixels->PixelRGB(8, y), ColorToRGB(Form->Color())) << y;
    }
}

TEST_F(FormTest, CheckBoxFiresOnClickOnlyWhenItsStateChanges)
{
    auto* box = Add<TCheckBox>();
    box->SetCaption("Border");
    box->SetAlignment(taLeftJustify);
    std::vector<bool> seen;
    // Records the state as seen from inside the handler, so the new value must be in place before
    // OnClick runs. Four actions give three entries: the second SetChecked(true) changes nothing
    // and is silent.
    box->OnClick = [&](TObject*) { seen.push_back(box->Checked()); };
    box->SetChecked(true);
    box->SetChecked(true);
    box->SetChecked(false);
    Click(box);  // the caption is clickable too: the whole control is the button
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));

    // An exception from OnClick while setting Checked reaches the caller, not a box.
    box->OnClick = [](TObject*) { throw EInvalidArgument("refused"); };
    // The click above left the box checked, so setting it to false is a real change and does reach
    // the handler.
    EXPECT_THROW(box->SetChecked(false), EInvalidArgument);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(FormTest, EditFiresOnChangeForNewTextAndForEveryUserEdit)
{
    auto* edit = Add<TLabeledEdit>();
    edit->SetBounds(100, 40, 60, 21);
    edit->SetLabelPosition(lpLeft);
    edit->EditLabel()->SetCaption("Width");
    std::vector<std::string> seen;
    edit->OnChange = [&](TObject*) { seen.push_back(edit->Text()); };
    edit->SetText("12");
    edit->SetText("12");
    // Moves the caret behind "12", so that the typed 3 is appended and gives "123".
    SendKey(edit->Widget(), Qt::Key_End);
    // Built by hand so that the event carries the text "3" as well as the key code.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
    QApplication::sendEvent(edit->Widget(), &key);
    SendKey(edit->Widget(), Qt::Key_Backspace);
    // The second SetText("12") adds no entry, while the backspace does, although it brings back a
    // text already seen.
    EXPECT_EQ(seen, (std::vector<std::string>{"12", "123", "12"}));

    // The label follows the edit: 3 pixels to its left, centred on it.
    const TLabel* label = edit->EditLabel();
    // The edit's left is 100, less the gap of 3, which gives 97. After the move to 200 the same
    // sum gives 197, and with the label above, the gap is taken from the edit's top: 100 - 3 = 97.
    EXPECT_EQ(label->Left() + label->Width(), 97);
    EXPECT_EQ(label->Top(), 40 + (21 - label->Height()) / 2);
    edit->SetBounds(200, 100, 60, 25);
    EXPECT_EQ(label->Left() + label->Width(), 197);
    EXPECT_EQ(label->Top(), 100 + (25 - label->Height()) / 2);
    edit->SetLabelPosition(lpAbove);
    EXPECT_EQ(label->Left(), 200);
    EXPECT_EQ(label->Top() + label->Height(), 97);
}

TEST_F(FormTest, ColorBoxListsFiftyColoursAndReportsOnlyPicks)
{
    auto* box = Add<TColorBox>();
    ASSERT_EQ(box->ItemCount(), 50);
    const std::vector<TColorEntry>& entries = ColorBoxEntries();
    for (int i = 0; i < box->ItemCount(); ++i) {
        EXPECT_EQ(box->ItemText(i), entries[static_cast<size_t>(i)].Name);
        EXPECT_EQ(box->ItemColor(i), entries[static_cast<size_t>(i)].Color);
    }
    // Fixed names at chosen positions guard the order itself, since the loop above would still
    // pass if the table and the box were reordered together.
    EXPECT_EQ(box->ItemText(0), "clBlack");
    EXPECT_EQ(box->ItemText(15), "clWhite");
    EXPECT_EQ(box->ItemText(16), "clMoneyGreen");
    EXPECT_EQ(box->ItemText(20), "clActiveBorder");
    EXPECT_EQ(box->ItemText(49), "clWindowText");
    EXPECT_EQ(box->ItemColor(24), clBtnFace);

    int changes = 0;
    box->OnChange = [&](TObject*) { ++changes; };
    box->SetSelected(clRed);
    EXPECT_EQ(box->Selected(), clRed);
    EXPECT_EQ(changes, 0);
    // A colour the list lacks is kept as the selection, with no entry current.
    box->SetSelected(0x123456);
    EXPECT_EQ(box->ItemIndex(), -1);
    EXPECT_EQ(box->Selected(), 0x123456);

    // The unlisted colour left no current entry, so a listed one is selected again to give the
    // Down key a known start. The next entry after clRed is clLime, and this one user pick
    // accounts for the single change counted.
    box->SetSelected(clRed);
    box->Widget()->setFocus();
    SendKey(box->Widget(), Qt::Key_Down);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(box->Selected(), clLime);
}

// The list drops 8 entries at a time with a scroll bar, just below the box or, with no room
// there, just above it; at least as wide as the box, the chosen entry in view.
TEST_F(FormTest, ColorBoxDropsEightEntriesBelowOrAboveWithTheChosenOneInView)
{
    auto* box = Add<TColorBox>();
    box->SetBounds(20, 20, 97, 22);
    const QRect screen = Form->Widget()->screen()->availableGeometry();
    struct Row {
        const char* Name;
        int FormTop; // the form's top on the screen
        TColor Chosen;
        bool Below;
    };
    // In the last row the form's top is 120 pixels above the screen's bottom. The box ends at
    // least 42 pixels below that top (20 + 22), which leaves about 78 pixels at most, too few for
    // eight entries, so the list must open upwards.
    const Row rows[] = {
        {"first entry, room below", screen.top() + 50, clBlack, true},
        {"last entry, room below", screen.top() + 50, clWindowText, true},
        {"middle entry, no room below", screen.bottom() - 120, clBtnFace, false},
    };
    auto* combo = static_cast<QComboBox*>(box->Widget());
    for (const Row& r : rows) {
        Form->SetBounds(screen.left() + 40, r.FormTop, Form->Width(), Form->Height());
        box->SetSelected(r.Chosen);
        // Lets the move take effect before the popup opens, since the popup is placed by the box's
        // position on the screen.
        Settle();
        combo->showPopup();
        Settle();
        QAbstractItemView* view = combo->view();
        const QRect list = view->window()->geometry();
        // Mapped to screen coordinates, so it can be compared with the geometry of the popup's
        // top-level window.
        const QRect face(combo->mapToGlobal(QPoint(0, 0)), combo->size());
        int shown = 0;
        // Counts entries whose whole rectangle lies in the viewport; one cut off at the edge adds
        // nothing.
        for (int i = 0; i < combo->count(); ++i)
            shown += view->viewport()->rect().contains(view->visualRect(view->model()->index(i, 0)));
        EXPECT_EQ(shown, 8) << r.Name;
        EXPECT_TRUE(view->verticalScrollBar()->isVisible()) << r.Name;
        EXPECT_GE(list.width(), face.width()) << r.Name;
        // QRect::bottom() is the last row inside the rectangle, so the 1 means touching without a
        // gap: a face with top 100 and height 22 has bottom 121, and a list below it starts at
        // 122.
        if (r.Below)
            EXPECT_EQ(list.top(), face.bottom() + 1) << r.Name;
        else
            EXPECT_EQ(list.bottom(), face.top() - 1) << r.Name;
        const QModelIndex chosen = view->model()->index(box->ItemIndex(), 0);
        EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(chosen))) << r.Name;
        combo->hidePopup();
        Settle();
    }
}

TEST_F(FormTest, ImageTakesThePictureSizeButAnEmptyPictureKeepsIt)
{
    auto* image = Add<TImage>();
    image->SetBounds(5, 6, 105, 105);
    image->SetAutoSize(true);
    EXPECT_EQ(image->Width(), 105);  // nothing to size to yet
    auto bitmap = Bitmap(30, 20);
    bitmap->Canvas().Brush().SetColor(clRed);
    bitmap->Canvas().FillRect(Rect(0, 0, 30, 20));
    image->Picture()->Assign(bitmap.get());
    EXPECT_EQ(Rect(image->Left(), image->Top(), image->Width(), image->Height()), Rect(5, 6, 30, 20));
    // A copy: changing the source does not reach the image.
    bitmap->SetSize(1, 1);
    EXPECT_EQ(image->Picture()->Width(), 30);
    Settle();
    EXPECT_EQ(image->ScreenPixels()->PixelRGB(10, 10), 0xFF0000u);

    // The cast gives the null pointer the type of a graphic, which selects the assignment that
    // clears the picture.
    image->Picture()->Assign(static_cast<const TGraphic*>(nullptr));
    EXPECT_EQ(image->Picture()->Graphic(), nullptr);
    // Changes the bounds while AutoSize is on and the picture is empty. The size must stay 30 by
    // 20 instead of collapsing to nothing.
    image->SetTop(0);
    EXPECT_EQ(Rect(image->Left(), image->Top(), image->Width(), image->Height()), Rect(5, 0, 30, 20));
    // One zero side is enough to count as empty: the width stays 30 and does not become 40.
    auto flat = Bitmap(40, 0);
    image->Picture()->Assign(flat.get());
    EXPECT_EQ(image->Width(), 30);
}

TEST_F(FormTest, ScrollBoxShowsBarsWhenAChildReachesBeyondAndScrollsByMovingIt)
{
    auto* box = Add<TScrollBox>();
    box->SetBounds(10, 10, 200, 150);
    auto* image = Add<TImage>(box);
    // The bottom edge is at -87 + 105 = 18, which is the vertical range expected below. What lies
    // above the box's top adds nothing to the range, so no bar appears.
    image->SetBounds(0, -87, 105, 105);
    image->SetAutoSize(true);
    EXPECT_FALSE(box->HorzScrollBar().IsScrollBarVisible());
    EXPECT_FALSE(box->VertScrollBar().IsScrollBarVisible());
    EXPECT_EQ(box->VertScrollBar().Range(), 18);
    // Taken while no bar is showing, as the measure for the narrowing checked later.
    const int32_t fullWidth = box->ClientWidth();

    // Taller than the box: a vertical bar only, which narrows the client area.
    image->SetTop(0);
    auto tall = Bitmap(100, 400);
    image->Picture()->Assign(tall.get());
    Settle();
    EXPECT_FALSE(box->HorzScrollBar().IsScrollBarVisible());
    EXPECT_TRUE(box->VertScrollBar().IsScrollBarVisible());
    EXPECT_LT(box->ClientWidth(), fullWidth);
    EXPECT_EQ(box->VertScrollBar().Range(), 400);

    box->VertScrollBar().SetPosition(50);
    EXPECT_EQ(image->Top(), -50);
    // Positions are held between 0 and the range less the client height. With a client height of
    // 146, for instance, the limit would be 400 - 146 = 254, and the image's top would be -254.
    box->VertScrollBar().SetPosition(100000);
    EXPECT_EQ(box->VertScrollBar().Position(), 400 - box->ClientHeight());
    EXPECT_EQ(image->Top(), -(400 - box->ClientHeight()));
    box->VertScrollBar().SetPosition(-5);
    EXPECT_EQ(box->VertScrollBar().Position(), 0);
    EXPECT_EQ(image->Top(), 0);

    // A smaller picture shrinks the range and pulls a scrolled position back.
    box->VertScrollBar().SetPosition(200);
    auto small = Bitmap(50, 50);
    image->Picture()->Assign(small.get());
    Settle();
    EXPECT_FALSE(box->VertScrollBar().IsScrollBarVisible());
    EXPECT_EQ(box->VertScrollBar().Position(), 0);
    EXPECT_EQ(image->Top(), 0);
}

TEST_F(FormTest, ShownFormRaisesOnShowOnceAndStillShowsWhenItFails)
{
    TForm form(nullptr);
    int shows = 0;
    // Counts before throwing. The exception reaches the caller of Show, yet the form is already
    // showing, and the second Show does not raise the event again, which keeps the count at 1.
    form.OnShow = [&](TObject*) {
        ++shows;
        throw EInvalidArgument("no show");
    };
    EXPECT_THROW(form.Show(), EInvalidArgument);
    EXPECT_TRUE(form.Showing());
    form.Show();
    EXPECT_EQ(shows, 1);
    form.Close();
    Settle();
    EXPECT_FALSE(form.Showing());
}

TEST(ApplicationRun, ClosingTheMainFormEndsTheMessageLoop)
{
    {
    // A separate application object in a block of its own, so that it is destroyed before the
    // exception handler is pointed back at the global one.
    TApplication app;
    TForm* form = nullptr;
    // CreateForm fills in the pointer passed to it. The first form created becomes the main form,
    // and the second does not replace it.
    app.CreateForm(form);
    ASSERT_EQ(app.MainForm(), form);
    TForm* second = nullptr;
    app.CreateForm(second);
    EXPECT_EQ(app.MainForm(), form);
    bool shown = false;
    form->OnShow = [&](TObject*) { shown = true; };
    // Queued before Run, which blocks until the loop ends. Closing the main form must end it
    // although the second form was not closed.
    QTimer::singleShot(0, [form] { form->Close(); });
    app.Run();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(app.Terminated());
    }
    // The global application shows the boxes again from here on.
    SetExceptionHandler([](const std::exception& e) { Application.ShowException(e); });
}

TEST(FormReader, RefusesWhatItDoesNotKnowWithTheNameOfIt)
{
    const struct {
        const char* Name;
        // Fields left out of a description keep their defaults, so each row holds just the one
        // thing the reader must refuse.
        TStoredForm Description;
        std::string Message;
    } rows[] = {
        {"unknown class", {.Name = "f", .Components = {{.Name = "x", .ClassName = "TNoSuch"}}}, Format(Messages::UnknownClass, "TNoSuch")},
        {"unknown parent",
         {.Name = "f", .Components = {{.Name = "b", .ClassName = "TButton", .Parent = "Nowhere"}}},
         Format(Messages::UnknownParent, "Nowhere", "b")},
        {"unknown property",
         {.Name = "f", .Components = {{.Name = "b", .ClassName = "TButton", .Properties = {{"Colour", "clRed"}}}}},
         Format(Messages::UnknownProperty, "b", "Colour")},
        {"bad value",
         {.Name = "f", .Components = {{.Name = "c", .ClassName = "TCheckBox", .Properties = {{"Checked", "Yes"}}}}},
         Format(Messages::BadValue, "Checked", "Yes")},
        {"unknown handler",
         {.Name = "f", .Components = {{.Name = "b", .ClassName = "TButton", .Events = {{"OnClick", "Gone"}}}}},
         Format(Messages::UnknownHandler, "b", "OnClick", "Gone")},
        {"bad form property", {.Name = "f", .Properties = {{"Width", "wide"}}}, Format(Messages::BadValue, "Width", "wide")},
    };
    for (const auto& r : rows) {
        // A fresh form for each row, so that components created before one refusal cannot affect
        // the next; several rows use the name "b".
        TForm form(nullptr);
        try {
            // The handler table is empty, which is what makes "Gone" unknown.
            ReadForm(form, r.Description, {});
            ADD_FAILURE() << r.Name << ": nothing raised";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), r.Message) << r.Name;
        }
    }
}

TEST(FormReader, AppliesStoredPropertiesWhileLoadingAndEndsLoadingAfterwards)
{
    struct Probe : TLabel {
        using TLabel::TLabel;
        std::vector<std::string>* Log = nullptr;
        // Logs the caption before calling the base, so "Loaded Hi" shows that stored properties
        // are applied before Loaded runs.
        void Loaded() override
        {
            Log->push_back("Loaded " + Caption());
            TLabel::Loaded();
        }
    };
    // Static, so that the registered functions can reach it without a capture and it outlives the
    // test, as nothing here takes the registration back. It is cleared first in case the test runs
    // again in the same process.
    static std::vector<std::string> log;
    log.clear();
    // A class is registered as three functions: one creates the component, one applies a property
    // given as text, and one attaches an event handler. The last two return false for a name they
    // do not know.
    RegisterComponentClass("TProbeLabel", {
        [](TComponent* owner) -> TComponent* {
            auto* p = new Probe(owner);
            // Set before the component is handed over, because Loaded uses the pointer without
            // testing it.
            p->Log = &log;
            return p;
        },
        [](TComponent& c, const std::string& name, const std::string& value) {
            log.push_back(name + (c.IsLoading() ? " while loading" : " outside loading"));
            if (name != "Caption")
                return false;
            static_cast<Probe&>(c).SetCaption(value);
            return true;
        },
        [](TComponent&, const std::string&, TNotifyEvent) { return false; },
    });
    TForm form(nullptr);
    int clicks = 0;
    ReadForm(form,
             {.Name = "f",
              .Properties = {{"Width", "300"}, {"Height", "200"}, {"Caption", "Probe"}},
              .Components = {{.Name = "p", .ClassName = "TProbeLabel", .Bounds = TStoredBounds{1, 2, 3, 4},
                              .Properties = {{"Caption", "Hi"}}},
                             {.Name = "b", .ClassName = "TButton", .Bounds = TStoredBounds{5, 6, 70, 20},
                              .Anchors = akRight | akBottom, .TabOrder = 0, .Events = {{"OnClick", "Hit"}}}}},
             {{"Hit", [&](TObject*) { ++clicks; }}});
    // The bounds are missing from the log because they do not pass through the property function;
    // Caption is the only property it receives.
    EXPECT_EQ(log, (std::vector<std::string>{"Caption while loading", "Loaded Hi"}));
    EXPECT_FALSE(form.IsLoading());
    EXPECT_EQ(form.Caption(), "Probe");
    // The cast gives null both when no such component exists and when it is of another class, and
    // the assertion then stops the test before the pointer is used.
    auto* button = dynamic_cast<TButton*>(form.FindComponent("b"));
    ASSERT_NE(button, nullptr);
    button->Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->Anchors(), akRight | akBottom);
    // The form grows from 300 by 200 to 310 by 220. Anchored right and bottom only, the button
    // keeps its distance to those edges and moves by the same amounts: 5 + 10 = 15 and 6 + 20 =
    // 26.
    form.SetBounds(form.Left(), form.Top(), 310, 220);
    EXPECT_EQ(button->Left(), 15);
    EXPECT_EQ(button->Top(), 26);
}

} // namespace
