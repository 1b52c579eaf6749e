// The demo's main form, driven as a user drives it: real key presses into the edits, clicks on the
// buttons, picks in the colour list, and the open dialog led to a chosen file.
#include "WidgetEvents.h"
#include "base/Messages.h"
#include "base/SystemColors.h"
#include "forms/Forms.h"
#include "graphics/Bitmap.h"
#include "graphics/Metafile.h"
#include "uSnipViewDemo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

// --- Events -----------------------------------------------------------------------------------

void Wait(int milliseconds)
{
    // Handles events in slices of at most 10 ms until the time is up, so timers and repaints go on
    // during the wait. A plain sleep would hold them back until afterwards.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One key press per character; for printable ASCII, Qt's key code is the upper-case character.
void Type(QWidget* target, const std::string& text)
{
    // The cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char may hold. An 'a' is sent as key 0x41 with the text "a", while digits, blanks and
    // '$' keep their own code.
    for (char c : text)
        SendKey(target, std::toupper(static_cast<unsigned char>(c)), Qt::NoModifier, QString(QChar(c)));
}

// Selecting the whole text and deleting it takes the edit to "" in one change. Erasing character
// by character would pass through shorter texts, and the form reacts to each of those.
void Empty(QWidget* edit)
{
    SendKey(edit, Qt::Key_A, Qt::ControlModifier);
    SendKey(edit, Qt::Key_Delete);
}

// The text arrives as one change, whereas Type makes a change per character. Tests use the
// difference to skip half-typed values. The application's clipboard is overwritten.
void Paste(QWidget* edit, const QString& text)
{
    QApplication::clipboard()->setText(text);
    SendKey(edit, Qt::Key_V, Qt::ControlModifier);
}

// Opens the colour list and clicks the entry, as a user picks a colour.
void PickColor(TColorBox* box, const std::string& name)
{
    // The cast is unchecked: it relies on the colour box being built on a QComboBox.
    auto* combo = static_cast<QComboBox*>(box->Widget());
    const int row = combo->findText(QString::fromStdString(name));
    // A fatal assertion in a helper leaves just the helper. The calling test runs on, so its next
    // expectations fail too when the name is not in the list.
    ASSERT_GE(row, 0) << name;
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    const QModelIndex index = view->model()->index(row, 0);
    // The entry must lie inside the visible part of the list, or the click below would land
    // outside the viewport.
    view->scrollTo(index);
    // The list ignores a release that comes within a double-click time of its opening.
    Wait(QApplication::doubleClickInterval() + 50);
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the view
    // around it.
    ClickAt(view->viewport(), view->visualRect(index).center());
    Settle();
}

// --- Files ------------------------------------------------------------------------------------

// A 24-bit bottom-up BMP whose pixel (x, y) is a colour made from x and y.
std::vector<uint8_t> Bmp24(int32_t width, int32_t height)
{
    // BMP rows are padded to a multiple of 4 bytes. A width of 127 needs 381 bytes and gets 384; a
    // width of 40 needs 120 and gets no padding.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * static_cast<uint32_t>(height);
    // 54 bytes are the 14-byte file header and the 40-byte info header. Filling with zeros settles
    // the row padding and the header fields not written below, such as compression, where 0 means
    // uncompressed.
    std::vector<uint8_t> b(54 + imageSize, 0);
    // The format is little-endian, so values are stored byte by byte, independent of the machine's
    // own byte order.
    auto put16 = [&](size_t at, uint32_t v) { b[at] = v & 0xFF; b[at + 1] = (v >> 8) & 0xFF; };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    // Offset of the pixel data, directly behind both headers as a 24-bit image has no palette
    // here.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    // A positive height marks the rows as stored bottom-up, which the row index in the loop below
    // has to match.
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, imageSize);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Row y is stored at height - 1 - y. In a 40 by 30 image with a stride of 120, pixel
            // (0, 0) is at 54 + 29 * 120 = 3534.
            uint8_t* p = &b[54 + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3];
            // Bytes go in the order blue, green, red. Each keeps its low 8 bits, so in a picture
            // 1200 wide x = 300 gives blue 44.
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x + y);
        }
    return b;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Binary mode keeps a 0x0A byte from being expanded on platforms that translate line ends. The
    // stream closes on return, so the file is complete before a test loads it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A literal passed here becomes a std::string first and so ends at its first zero byte. Test
// contents must not contain one.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// --- The form ---------------------------------------------------------------------------------

class DemoForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs. Form is null at that
        // point, which delete accepts.
        ASSERT_TRUE(Files.isValid());
        Application.Initialize();
        // Set before the form exists, so that a message raised during its construction is recorded
        // as well. The hook captures this fixture, so it has to be removed before the fixture
        // dies.
        Application.SetMessageBoxHook([this](const TMessageBoxRecord& box) { Boxes.push_back(box); });
        Form = new TfrmSnipViewDemo(nullptr);
        Form->Show();
        Settle();
    }

    void TearDown() override
    {
        // Whatever a test changed of the desktop goes back, also when it stopped early.
        SetSystemPalette(DefaultSystemPalette());
        // Drivers set by tests may capture the test's locals by reference, and those are gone by
        // now.
        TOpenDialog::SetDriver(nullptr);
        // The form goes while the message hook is still set, so a message raised during its
        // destruction would still be recorded in Boxes.
        delete Form;
        Application.SetMessageBoxHook(nullptr);
    }

    // The path lies in the fixture's temporary directory, which is removed together with the
    // fixture. Nothing is created here, so the result can also name a file that must not exist.
    std::string File(const std::string& name) const { return (Files.path() + "/" + name.c_str()).toStdString(); }

    std::string WriteBmp(const std::string& name, int32_t width, int32_t height) const
    {
        const std::string path = File(name);
        WriteFile(path, Bmp24(width, height));
        return path;
    }

    // Load Image, with the dialog led to the file; then the control lays the picture out.
    void Load(const std::string& path)
    {
        // The driver has to be in place before the click, because the click is what opens the
        // dialog. It is taken away afterwards so that a later dialog is not led to this file
        // again.
        TOpenDialog::SetDriver([path](TOpenDialog& dialog) { dialog.Choose(path); });
        Click(Form->Button1);
        TOpenDialog::SetDriver(nullptr);
        Settle();
    }

    // Gives the texts alone, in the order the messages came, so a test can compare the whole
    // sequence and with it the number of boxes.
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const TMessageBoxRecord& b : Boxes)
            texts.push_back(b.Text);
        return texts;
    }

    QWidget* EditWidget(TLabeledEdit* edit) const { return edit->Widget(); }

    uint32_t ScreenPixel(int32_t x, int32_t y) const
    {
        // Pending layout and painting must be finished first, or the pixel would show the state
        // before the last change.
        Settle();
        return Form->SnipView1->ScreenPixels()->PixelRGB(x, y);
    }

    // Owns the directory for the pictures of one test. Every test gets a new fixture, so file
    // names may repeat between tests.
    QTemporaryDir Files;
    TfrmSnipViewDemo* Form = nullptr;
    // Grows with each message during a test. Tests that check several steps clear it in between,
    // so that index 0 is the newest step's first box.
    std::vector<TMessageBoxRecord> Boxes;
};

TEST_F(DemoForm, StartsWithTheControlsPropertiesInTheEditorsAndNoPicture)
{
    EXPECT_TRUE(Form->chkBorder->Checked());
    EXPECT_EQ(Form->edBorderWidth->Text(), "3");
    EXPECT_TRUE(Form->chkNoFlicker->Checked());
    EXPECT_EQ(Form->cmbToolColor->Selected(), clRed);
    EXPECT_EQ(Form->cmbToolColor->ItemText(Form->cmbToolColor->ItemIndex()), "clRed");
    EXPECT_EQ(Form->edToolWidth->Text(), "3");
    EXPECT_EQ(Form->SnipView1->Picture()->Graphic(), nullptr);
    EXPECT_TRUE(Form->SnipView1->Border());
    EXPECT_TRUE(Form->SnipView1->NoFlicker());
    EXPECT_EQ(Form->SnipView1->ToolWidth(), 3);
    EXPECT_EQ(Form->SnipView1->BorderWidth(), 3);
    EXPECT_EQ(Form->Image2->Picture()->Graphic(), nullptr);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(Form->Caption(), "SnipView Demo");
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_FALSE(Form->Widget()->windowIcon().isNull());

    // Without a picture the four lines frame the control a tenth in from its edges, the left
    // margin's line on the right: x 385 and 39, y 306 and 30.
    const uint32_t red = ColorToRGB(clRed);
    // ColorToRGB brings system colours and fixed colours alike into the form in which pixels are
    // read back.
    const uint32_t face = ColorToRGB(clBtnFace);
    // The lines lie symmetrically: 39 + 385 = 424 is the control's last column and 30 + 306 = 336
    // its last row.
    EXPECT_EQ(ScreenPixel(385, 200), red);
    EXPECT_EQ(ScreenPixel(39, 200), red);
    EXPECT_EQ(ScreenPixel(200, 306), red);
    EXPECT_EQ(ScreenPixel(200, 30), red);
    EXPECT_EQ(ScreenPixel(200, 200), face);
    // The border's light edge is checked at the first pixel and its dark edge at the last one,
    // (425 - 1, 337 - 1).
    EXPECT_EQ(ScreenPixel(0, 0), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(ScreenPixel(424, 336), ColorToRGB(clBtnShadow));
}

TEST_F(DemoForm, ControlsSitWhereTheDescriptionPutsThem)
{
    struct Row {
        const char* Name;
        TRect Bounds; // left, top, width, height
    };
    // Positions count from the parent's corner: chkBorder at 16, 24 lies inside GroupBox1, not
    // near the top of the form.
    const Row rows[] = {
        {"SnipView1", {8, 8, 425, 337}},     {"ScrollBox1", {448, 8, 419, 599}}, {"Image2", {57, -87, 105, 105}},
        {"Button1", {8, 352, 113, 25}},      {"Button2", {128, 352, 75, 25}},    {"Button3", {312, 352, 121, 25}},
        {"GroupBox1", {8, 400, 425, 81}},    {"Bevel1", {136, 16, 9, 50}},       {"Bevel2", {248, 16, 9, 50}},
        {"chkBorder", {16, 24, 97, 17}},     {"edBorderWidth", {80, 48, 33, 21}}, {"chkNoFlicker", {160, 24, 73, 17}},
        {"cmbToolColor", {312, 21, 97, 22}}, {"edToolWidth", {376, 48, 33, 21}},
    };
    for (const Row& r : rows) {
        // The cast yields null both for an unknown name and for a component that is not a control,
        // so one assertion covers the two cases.
        auto* c = dynamic_cast<TControl*>(Form->FindComponent(r.Name));
        ASSERT_NE(c, nullptr) << r.Name;
        EXPECT_EQ(Rect(c->Left(), c->Top(), c->Width(), c->Height()), r.Bounds) << r.Name;
    }
    EXPECT_EQ(Form->ClientWidth(), 888);
    EXPECT_EQ(Form->ClientHeight(), 624);

    // Labels size themselves to their text: the description is ten lines of 13 pixels, the tool
    // colour label keeps its right edge, and each edit's label ends 3 pixels left of the edit,
    // centred on it.
    EXPECT_EQ(Form->Label1->Height(), 130);
    EXPECT_EQ(Form->Label1->Left(), 8);
    // The right edge, 304, ends 8 pixels before the colour box at 312. The left edge is not
    // checked, as it depends on the width of the text.
    EXPECT_EQ(Form->Label2->Left() + Form->Label2->Width(), 304);
    for (TLabeledEdit* edit : {Form->edBorderWidth, Form->edToolWidth}) {
        const TLabel* label = edit->EditLabel();
        EXPECT_EQ(label->Parent(), Form->GroupBox1);
        EXPECT_EQ(label->Left() + label->Width(), edit->Left() - 3);
        // Centred on the edit: 48 + (21 - 13) / 2 = 52. Both edits share the same top and height,
        // so one number serves for both.
        EXPECT_EQ(label->Top(), 52);
        EXPECT_EQ(label->Height(), 13);
    }
    EXPECT_EQ(Form->edBorderWidth->EditLabel()->Caption(), "Border width");
    EXPECT_EQ(Form->edToolWidth->EditLabel()->Caption(), "Tool width");
}

TEST_F(DemoForm, DescriptionIsTenLinesWithTheirTrailingBlanks)
{
    const std::string text = Form->Label1->Caption();
    std::vector<std::string> lines;
    size_t start = 0;
    // Each round takes the text up to the next line break and moves start past its two characters.
    // Two breaks in a row give an empty line.
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    // The last line has no break behind it, so the loop leaves it over. Ten lines therefore mean
    // nine breaks.
    lines.push_back(text.substr(start));
    ASSERT_EQ(lines.size(), 10u);
    // The lines are compared letter for letter, blanks at the end included, so an edit of the
    // caption has to be repeated here.
    EXPECT_EQ(lines[0], "TSnipView component demo.");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Component is designed to help users select a region from an image. The image is displayed ");
    EXPECT_EQ(lines[4], "common mouse action. When ready, call GetRegion method and get the region from original");
    EXPECT_EQ(lines[6], "thumbnail, resizing compoent may cause a slite difference in the region boundaries. ");
    EXPECT_EQ(lines[8], "TImage but it is no TImage descendant. ");
    EXPECT_EQ(lines[9], "Have fun!");
}

TEST_F(DemoForm, FocusMovesThroughButtonsThenTheGroupsEditors)
{
    // Qt reports a focus widget only while one of the application's windows is active.
    Form->Widget()->activateWindow();
    Settle();
    Form->Button1->SetFocus();
    Settle();
    std::vector<std::string> order;
    // The scroll box and the group box are candidates although they are not expected. If one of
    // them took the focus, its name would appear in the failure instead of "?".
    const std::vector<TWinControl*> candidates = {
        Form->Button1,   Form->Button2,       Form->Button3,      Form->chkBorder,  Form->edBorderWidth,
        Form->chkNoFlicker, Form->cmbToolColor, Form->edToolWidth, Form->ScrollBox1, Form->GroupBox1};
    // Eight controls take the focus, and the ninth round shows that Tab wraps from the last one to
    // Button1.
    for (int i = 0; i < 9; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        std::string name = "?";
        for (TWinControl* c : candidates)
            if (c->Widget() == focus)
                name = c->Name();
        order.push_back(name);
        SendKey(focus, Qt::Key_Tab);
        Settle();
    }
    const std::vector<std::string> expected = {"Button1",      "Button2",      "Button3",     "chkBorder", "edBorderWidth",
                                               "chkNoFlicker", "cmbToolColor", "edToolWidth", "Button1"};
    EXPECT_EQ(order, expected);
}

TEST_F(DemoForm, EmptyingTheBorderWidthOrLeavingBlanksChangesNothing)
{
    QWidget* edit = EditWidget(Form->edBorderWidth);
    Empty(edit);
    EXPECT_EQ(Form->edBorderWidth->Text(), "");
    // Three separate changes, so texts of one, two and three blanks are each handled, and none may
    // raise a message.
    Type(edit, "   ");
    EXPECT_EQ(Form->SnipView1->BorderWidth(), 3);
    // The streamed text is evaluated only when the expectation fails, so front() is not reached
    // while the list is empty.
    EXPECT_TRUE(Boxes.empty()) << BoxTexts().front();
}

TEST_F(DemoForm, TypingOneThenZeroReportsOneThenSetsTen)
{
    QWidget* edit = EditWidget(Form->edBorderWidth);
    Empty(edit);
    Type(edit, "1");
    // Fatal, because Boxes[0] is read next. The value is judged after every key, so the "1" on the
    // way to "10" is already refused.
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{Messages::BorderWidthError});
    EXPECT_EQ(Boxes[0].Caption, Application.Title());
    EXPECT_EQ(Boxes[0].Type, mtError);
    EXPECT_EQ(Form->SnipView1->BorderWidth(), 3);
    Type(edit, "0");
    EXPECT_EQ(Form->SnipView1->BorderWidth(), 10);
    // Still the one box from the first key: the finished "10" is taken without a message.
    EXPECT_EQ(Boxes.size(), 1u);
}

TEST_F(DemoForm, PastedHexSetsAtOnceWhileTypedItFirstReportsTheLoneDollar)
{
    QWidget* edit = EditWidget(Form->edBorderWidth);
    Empty(edit);
    Paste(edit, QStringLiteral("$A"));
    // Skipped rather than failed, since the paste then says nothing about how the form reads the
    // text.
    if (Form->edBorderWidth->Text() != "$A")
        GTEST_SKIP() << "this platform's clipboard does not reach the edit";
    // '$' introduces a hexadecimal number, so "$A" is 10. It came in one change, and a lone '$'
    // was never there to be reported.
    EXPECT_EQ(Form->SnipView1->BorderWidth(), 10);
    EXPECT_TRUE(Boxes.empty());

    Empty(edit);
    // Emptying the edit leaves the width at 10. It is set back to 3 so that the 10 expected at the
    // end can come only from the typed text.
    Form->SnipView1->SetBorderWidth(3);
    Type(edit, "$");
    // No message came before this one, as checked after the paste, so the whole list is the
    // complaint about the lone '$'.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"'$' is not a valid integer value."});
    Type(edit, "A");
    EXPECT_EQ(Form->SnipView1->BorderWidth(), 10);
}

TEST_F(DemoForm, ToolWidthAcceptsLeadingBlanksButReportsTrailingOnesAndEvenWidths)
{
    QWidget* edit = EditWidget(Form->edToolWidth);
    Empty(edit);
    // The blank comes first as a text of its own and changes nothing; then " 5" is read as 5.
    Type(edit, " 5");
    EXPECT_EQ(Form->SnipView1->ToolWidth(), 5);
    EXPECT_TRUE(Boxes.empty());

    // On the way to "5 " the lone 5 is applied first; the whole text with its blank is refused.
    Form->SnipView1->SetToolWidth(1);
    // The width was just set to 1, so the 5 expected below must come from this typing and cannot
    // be left over from " 5".
    Empty(edit);
    Type(edit, "5 ");
    EXPECT_EQ(Form->SnipView1->ToolWidth(), 5);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"'5 ' is not a valid integer value."});

    // The message about "5 " is dropped, so the comparison below sees just what the 2 causes.
    Boxes.clear();
    Empty(edit);
    Type(edit, "2");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Messages::ToolWidthError});
    EXPECT_EQ(Form->SnipView1->ToolWidth(), 5);
}

TEST_F(DemoForm, CheckBoxesSwitchBorderAndNoFlicker)
{
    // Both boxes start checked, so the first click switches off and the second click on chkBorder
    // switches on again.
    Click(Form->chkBorder);
    EXPECT_FALSE(Form->chkBorder->Checked());
    EXPECT_FALSE(Form->SnipView1->Border());
    Click(Form->chkNoFlicker);
    EXPECT_FALSE(Form->SnipView1->NoFlicker());
    Click(Form->chkBorder);
    EXPECT_TRUE(Form->SnipView1->Border());
}

TEST_F(DemoForm, PickingButtonFaceDrawsTheLinesInTheSystemColour)
{
    // A button face no other drawing uses, so the lines show it only if it is resolved at drawing.
    TSystemPalette palette = DefaultSystemPalette();
    // The low byte of a system colour constant is its index in the palette; the mask strips the
    // bits that mark it as a system colour.
    palette[clBtnFace & 0xFF] = 0x123456;
    SetSystemPalette(palette);
    Click(Form->chkNoFlicker);  // the background then is the form's
    PickColor(Form->cmbToolColor, "clBtnFace");
    EXPECT_EQ(Form->SnipView1->ToolColor(), clBtnFace);
    EXPECT_EQ(Form->cmbToolColor->Selected(), clBtnFace);
    // The pixel shows the replaced palette entry, while ToolColor above still holds the constant
    // clBtnFace and not its value.
    EXPECT_EQ(ScreenPixel(385, 200), 0x123456u);
    SetSystemPalette(DefaultSystemPalette());
    // Requests a repaint, because what is on the screen was drawn with the replaced button face.
    Form->SnipView1->Invalidate();

    PickColor(Form->cmbToolColor, "clLime");
    EXPECT_EQ(Form->SnipView1->ToolColor(), clLime);
    EXPECT_EQ(ScreenPixel(385, 200), ColorToRGB(clLime));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(DemoForm, FailedLoadsReportTheirMessageAndKeepThePicture)
{
    struct Row {
        const char* Name;
        const char* File;       // written with Contents unless null
        const char* Contents;
        std::string Expected;   // the whole box text, or its start when Prefix
        bool Prefix;
    };
    // The JPEG row has to stay last: the check after the loop reads the box that the final round
    // leaves behind.
    const Row rows[] = {
        // The closing bracket comes before "." in the code table, so no period is added.
        {"unregistered extension", "picture.gif", "GIF89a", "Unknown picture file extension (.gif)", false},
        {"missing file", nullptr, nullptr, "Cannot open file \"" + File("missing.bmp") + "\"", true},
        {"damaged bitmap", "damaged.bmp", "BM not really", "Bitmap image is not valid.", false},
        {"damaged icon", "damaged.ico", "\x01\x02", "Icon image is not valid.", false},
        {"damaged metafile", "damaged.wmf", "nothing", "Metafile is not valid.", false},
        {"damaged JPEG", "damaged.jpg", "\xFF\xD8\xFF\xE0 no", "JPEG error #", true},
    };
    // A good picture goes in first, so that there is something for the failed loads to keep.
    Load(WriteBmp("good.bmp", 40, 30));
    // The address is kept and compared after each failure, so replacing the picture by an equal
    // copy would count as a change too.
    const TGraphic* before = Form->SnipView1->Picture()->Graphic();
    ASSERT_NE(before, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        // Cleared in every round, so the count of one below holds for this load alone.
        Boxes.clear();
        // A row without a file name points to missing.bmp, which this test never writes.
        const std::string path = r.File ? File(r.File) : File("missing.bmp");
        if (r.File)
            WriteFile(path, Bytes(r.Contents));
        Load(path);
        ASSERT_EQ(Boxes.size(), 1u);
        // With Prefix set, just the start of the message is fixed, and the full text is printed if
        // it differs.
        if (r.Prefix)
            EXPECT_EQ(Boxes[0].Text.substr(0, r.Expected.size()), r.Expected) << Boxes[0].Text;
        else
            EXPECT_EQ(Boxes[0].Text, r.Expected);
        EXPECT_EQ(Boxes[0].Caption, Application.Title());
        EXPECT_EQ(Boxes[0].Type, mtError);
        EXPECT_EQ(Form->SnipView1->Picture()->Graphic(), before);
    }
    // A message ending in a digit gets the period.
    EXPECT_EQ(Boxes[0].Text.back(), '.');
}

TEST_F(DemoForm, ExtensionInCapitalsLoadsLikeLowerCase)
{
    Load(WriteBmp("PICTURE.BMP", 64, 48));
    EXPECT_TRUE(Boxes.empty()) << BoxTexts().front();
    ASSERT_NE(Form->SnipView1->Picture()->Graphic(), nullptr);
    EXPECT_EQ(Form->SnipView1->Picture()->Width(), 64);
    // A positive scale shows that the control has laid the picture out, not merely stored it.
    EXPECT_GT(Form->SnipView1->Scale(), 0);
}

TEST_F(DemoForm, MetafileLoadsThroughLoadImage)
{
    // The two literals are joined at compile time, so the build must define SNIPVIEW_CORPUS_DIR as
    // a quoted string.
    Load(SNIPVIEW_CORPUS_DIR "/metafile/wmf/imagemagick/clock.wmf");
    ASSERT_TRUE(Boxes.empty()) << BoxTexts().front();
    const TGraphic* graphic = Form->SnipView1->Picture()->Graphic();
    // Checks which class the loader chose. A missing graphic fails here as well, since the cast of
    // a null pointer is null, so the calls below have an object.
    ASSERT_NE(dynamic_cast<const TMetafile*>(graphic), nullptr);
    EXPECT_GT(graphic->Width(), 0);
    EXPECT_GT(graphic->Height(), 0);
    Click(Form->Button3);
    EXPECT_GT(Form->Image2->Width(), 0);
    EXPECT_NE(Form->Image2->Picture()->Graphic(), nullptr);
}

TEST_F(DemoForm, GetRegionWithoutPictureEmptiesThePreviewAndKeepsItsSize)
{
    Click(Form->Button3);
    EXPECT_EQ(Form->Image2->Picture()->Graphic(), nullptr);
    // The preview moves from its stored place at 57, -87 to the corner, although there is no
    // region to show.
    EXPECT_EQ(Rect(Form->Image2->Left(), Form->Image2->Top(), Form->Image2->Width(), Form->Image2->Height()),
              Rect(0, 0, 105, 105));

    Load(WriteBmp("small.bmp", 120, 90));
    Click(Form->Button3);
    const int32_t w = Form->Image2->Width();
    const int32_t h = Form->Image2->Height();
    EXPECT_GT(w, 0);
    Click(Form->Button2);
    // Clearing the control leaves the last region in the preview.
    EXPECT_EQ(Form->SnipView1->Picture()->Graphic(), nullptr);
    // Fatal, because the preview's picture is measured next. It must outlive the source picture
    // that was just cleared.
    ASSERT_NE(Form->Image2->Picture()->Graphic(), nullptr);
    EXPECT_EQ(Form->Image2->Picture()->Width(), w);
    Click(Form->Button3);
    EXPECT_EQ(Form->Image2->Picture()->Graphic(), nullptr);
    // The size kept is that of the last region, not the 105 by 105 the preview started with.
    EXPECT_EQ(Form->Image2->Width(), w);
    EXPECT_EQ(Form->Image2->Height(), h);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(DemoForm, RegionStartsAtTheScrollBoxCornerWithBarsWhenLarger)
{
    // Gives access to the real Qt scroll bars, so the component's state can be compared with what
    // the user sees.
    auto* area = static_cast<QAbstractScrollArea*>(Form->ScrollBox1->Widget());
    // At 120 by 90 the region fits easily into a box of 419 by 599, so neither bar may appear.
    Load(WriteBmp("small.bmp", 120, 90));
    Click(Form->Button3);
    EXPECT_FALSE(Form->ScrollBox1->HorzScrollBar().IsScrollBarVisible());
    EXPECT_FALSE(Form->ScrollBox1->VertScrollBar().IsScrollBarVisible());

    Load(WriteBmp("large.bmp", 1200, 1000));
    Click(Form->Button3);
    const TGraphic* region = Form->Image2->Picture()->Graphic();
    ASSERT_NE(region, nullptr);
    // Makes sure the picture is large enough for the test: with a region that fits, the bars
    // expected below would have no reason to show.
    EXPECT_GT(region->Width(), Form->ScrollBox1->ClientWidth());
    EXPECT_EQ(Form->Image2->Width(), region->Width());
    EXPECT_EQ(Form->Image2->Height(), region->Height());
    EXPECT_TRUE(Form->ScrollBox1->HorzScrollBar().IsScrollBarVisible());
    EXPECT_TRUE(Form->ScrollBox1->VertScrollBar().IsScrollBarVisible());
    // Lets Qt lay out the box again, after which its own bars have to agree with the component's.
    Settle();
    EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());

    // The user scrolls; the region moves; GetRegion puts everything back to the corner.
    area->horizontalScrollBar()->setValue(100);
    area->verticalScrollBar()->setValue(60);
    Settle();
    EXPECT_EQ(Form->ScrollBox1->HorzScrollBar().Position(), 100);
    EXPECT_EQ(Form->ScrollBox1->VertScrollBar().Position(), 60);
    // The preview's position is the negated scroll position, so 100 to the right puts its left
    // edge at -100.
    EXPECT_EQ(Form->Image2->Left(), -100);
    EXPECT_EQ(Form->Image2->Top(), -60);
    Click(Form->Button3);
    EXPECT_EQ(Form->ScrollBox1->HorzScrollBar().Position(), 0);
    EXPECT_EQ(Form->ScrollBox1->VertScrollBar().Position(), 0);
    EXPECT_EQ(Form->Image2->Left(), 0);
    EXPECT_EQ(Form->Image2->Top(), 0);
    // The Qt bar itself must return to zero too, not just the position the component reports.
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);

    // What the preview shows is the region's own pixel.
    const auto* bitmap = dynamic_cast<const TBitmap*>(Form->Image2->Picture()->Graphic());
    ASSERT_NE(bitmap, nullptr);
    // The same coordinates on both sides mean that the preview draws unscaled and from its own
    // corner. The test picture's colours change with x and y, so a shifted drawing would show.
    EXPECT_EQ(Form->Image2->ScreenPixels()->PixelRGB(5, 7), bitmap->PixelRGB(5, 7));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(DemoForm, RepeatedExtractionsLeaveNoBitmapsBehind)
{
    Load(WriteBmp("small.bmp", 200, 150));
    Click(Form->Button3);
    // Counted after the first extraction, because that one adds the preview's bitmap. Later ones
    // replace it, so the count has to stay level.
    const int64_t settled = TBitmap::LiveCount();
    for (int i = 0; i < 5; ++i)
        Click(Form->Button3);
    EXPECT_EQ(TBitmap::LiveCount(), settled);
    Click(Form->Button2);
    Click(Form->Button3);  // no region: the preview's copy goes too
    // Both the loaded picture and the preview's region are gone by now, so fewer bitmaps live than
    // at the count above.
    EXPECT_LT(TBitmap::LiveCount(), settled);
}

TEST_F(DemoForm, ResizingTheWindowMovesAndStretchesByTheAnchors)
{
    Form->Widget()->resize(888 + 100, 624 + 50);
    Settle();
    // Fatal, because the bounds below assume that the window really got the requested size.
    ASSERT_EQ(Form->ClientWidth(), 988);
    struct Row {
        TControl* Control;
        TRect Bounds;
    };
    // The control grows by 100 and 50 to 525 by 387. The scroll box moves right by 100, from 448
    // to 548, and grows only in height. The buttons and the group box move down by 50, while
    // chkBorder keeps its place inside the group box.
    const Row grown[] = {
        {Form->SnipView1, {8, 8, 525, 387}},   {Form->ScrollBox1, {548, 8, 419, 649}},
        {Form->Button1, {8, 402, 113, 25}},    {Form->Button3, {312, 402, 121, 25}},
        {Form->GroupBox1, {8, 450, 425, 81}},  {Form->Label1, {8, 538, Form->Label1->Width(), 130}},
        {Form->chkBorder, {16, 24, 97, 17}},
    };
    for (const Row& r : grown)
        EXPECT_EQ(Rect(r.Control->Left(), r.Control->Top(), r.Control->Width(), r.Control->Height()), r.Bounds)
            << r.Control->Name();
    // The Qt widget must follow the component's bounds, or the drawing would keep the old size.
    EXPECT_EQ(Form->SnipView1->Widget()->geometry(), QRect(8, 8, 525, 387));

    // The control does not go below its minimum; the scroll box follows the right edge.
    Form->Widget()->resize(300, 380);
    Settle();
    EXPECT_EQ(Form->SnipView1->Width(), 50);
    // 440 is the distance from the scroll box's left edge to the client's right edge, 888 - 448.
    // It is kept even where the result is negative, here -140.
    EXPECT_EQ(Form->ScrollBox1->Left(), 300 - 440);

    Form->Widget()->resize(888, 624);
    Settle();
    // The anchors must not count from the clamped width: growing by 588 from the minimum of 50
    // would give 638 instead of 425.
    EXPECT_EQ(Rect(Form->SnipView1->Left(), Form->SnipView1->Top(), Form->SnipView1->Width(), Form->SnipView1->Height()),
              Rect(8, 8, 425, 337));
    EXPECT_EQ(Form->Button1->Top(), 352);
}

TEST_F(DemoForm, OpenDialogOffersEveryPictureFormatAndPreviewsTheSelection)
{
    const std::string good = WriteBmp("preview.bmp", 127, 64);
    const std::string bad = File("bad.bmp");
    WriteFile(bad, Bytes("BM broken"));
    std::vector<std::string> shown;
    int shownIndex = -1;
    std::string goodCaption, badCaption;
    // The start values are the opposite of what is expected, so the checks fail if the driver
    // never runs.
    bool goodEnabled = false, badEnabled = true, badNone = false, goodNone = true;
    std::string previewTitle;
    TOpenDialog::SetDriver([&](TOpenDialog& d) {
        // The cast is unchecked and relies on Button1 opening the picture dialog.
        auto& dialog = static_cast<TOpenPictureDialog&>(d);
        shown = dialog.ShownFilters();
        shownIndex = dialog.ShownFilterIndex();
        dialog.Highlight(good);
        goodCaption = dialog.PreviewCaption();
        goodEnabled = dialog.PreviewButtonEnabled();
        goodNone = dialog.PreviewShowsNone();
        // Queued before the preview is opened, because the modal preview window blocks the driver.
        // Its event loop fires the timer, which reads the title and closes the window.
        QTimer::singleShot(0, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                previewTitle = w->windowTitle().toStdString();
                w->close();
            }
        });
        // Returns once the timer's function has closed the preview window, so previewTitle is
        // filled by then.
        dialog.PressPreview();
        // Typed into the name field, key by key, the preview follows too.
        QWidget* active = QApplication::activeModalWidget();
        // Looks the field up by its Qt object name, so this depends on Qt's own file dialog being
        // shown and not the platform's.
        QLineEdit* name = active ? active->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        ASSERT_NE(name, nullptr);
        // Typing goes to the focused field; the dialog rewrites an unfocused one from the list.
        active->activateWindow();
        Settle();
        name->setFocus();
        Empty(name);
        // A bare name is enough, as bad.bmp lies in the same directory as the picture highlighted
        // before.
        Type(name, "bad.bmp");
        badCaption = dialog.PreviewCaption();
        badEnabled = dialog.PreviewButtonEnabled();
        badNone = dialog.PreviewShowsNone();
        // Ends the dialog, and with it the click below, without a file being loaded.
        dialog.Cancel();
    });
    // The driver runs inside this click, so the captured results are complete when it returns.
    Click(Form->Button1);

    const std::vector<std::string> expected = {
        "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)",
        "JPEG Image File (*.jpg)",
        "JPEG Image File (*.jpeg)",
        "Bitmaps (*.bmp)",
        "Icons (*.ico)",
        "Enhanced Metafiles (*.emf)",
        "Metafiles (*.wmf)",
    };
    EXPECT_EQ(shown, expected);
    // The index counts from zero here, so the dialog opens with the "All" entry.
    EXPECT_EQ(shownIndex, 0);
    // The filter string alternates label and pattern, parted by '|'. The dialog's list above shows
    // the labels alone.
    EXPECT_EQ(Form->OpenPictureDialog1->Filter(),
              "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|"
              "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|"
              "Icons (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf");
    EXPECT_EQ(goodCaption, " (127x64)");
    EXPECT_TRUE(goodEnabled);
    EXPECT_FALSE(goodNone);
    EXPECT_EQ(previewTitle, "Preview");
    EXPECT_EQ(badCaption, "Picture:");
    EXPECT_FALSE(badEnabled);
    EXPECT_TRUE(badNone);
    // Cancelled: nothing loaded, nothing reported.
    EXPECT_EQ(Form->SnipView1->Picture()->Graphic(), nullptr);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(DemoForm, OpenDialogPreviewsTheFileItOpensWithAtOnce)
{
    const std::string picture = WriteBmp("shown.bmp", 127, 64);
    // The first load leaves its file name in the dialog component, and the next opening starts
    // from that.
    Load(picture);
    ASSERT_NE(Form->SnipView1->Picture()->Graphic(), nullptr);
    std::string caption;
    bool enabled = false, none = true;
    QRect typeBox, typeList;
    TOpenDialog::SetDriver([&](TOpenDialog& d) {
        auto& dialog = static_cast<TOpenPictureDialog&>(d);
        caption = dialog.PreviewCaption();
        enabled = dialog.PreviewButtonEnabled();
        none = dialog.PreviewShowsNone();
        // The file-type list drops below its box, as the platform's lists do.
        QWidget* active = QApplication::activeModalWidget();
        auto* types = active ? active->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")) : nullptr;
        if (types) {
            types->showPopup();
            // Both rectangles are in screen coordinates. The list is a window of its own, so its
            // place cannot be compared within the dialog.
            typeBox = QRect(types->mapToGlobal(QPoint(0, 0)), types->size());
            typeList = types->view()->window()->geometry();
            types->hidePopup();
        }
        dialog.Cancel();
    });
    Click(Form->Button1);
    EXPECT_EQ(Form->OpenPictureDialog1->FileName(), picture);
    EXPECT_EQ(caption, " (127x64)");
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(none);
    // typeList stays invalid if the combo box was not found, and comparing positions would then
    // mean nothing.
    ASSERT_TRUE(typeList.isValid());
    // QRect's bottom is the last row inside it, so the strict comparison means no shared row. A
    // list above the box also passes.
    EXPECT_TRUE(typeList.top() > typeBox.bottom() || typeList.bottom() < typeBox.top())
        << "the list covers its box";
    EXPECT_TRUE(Boxes.empty());
}

// The group box's pixels as the component table implies them: a 425 by 81 box with an etched
// frame whose top (shadow, then highlight below) runs through the middle of the caption's
// 13-pixel line, the caption at 8 interrupting it, and the two bevels' columns, 16 to 65,
// inside the frame.
TEST_F(DemoForm, GroupBoxDrawsItsCaptionOnTheFrameAndTheBevelsInsideIt)
{
    QWidget* box = Form->GroupBox1->Widget();
    Settle();
    const QImage image = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(425, 81));
    // The rows and columns below are fixed numbers that hold only for a text height of 13.
    ASSERT_EQ(Form->TextHeight(), 13);
    const uint32_t S = ColorToRGB(clBtnShadow), H = ColorToRGB(clBtnHighlight), F = ColorToRGB(clBtnFace);
    // Drops the top byte, which holds the alpha, so pixels compare equal to the plain colours.
    auto at = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; };
    const int top = 5, right = 424, bottom = 80;
    // Measured with the box's own font, since the caption's width depends on the font in use.
    const int captionEnd = 8 + QFontMetrics(box->font()).horizontalAdvance(QStringLiteral("Properties"));
    ASSERT_LT(captionEnd, 200);
    auto outsideCaption = [&](int x) { return x < 8 || x >= captionEnd; };
    // The frame is two rectangles: a shadow one over columns 0 to 423 and rows 5 to 79, and a
    // highlight one shifted by one pixel each way, 1 to 424 and 6 to 80. Where both meet, shadow
    // wins. The corners (424, 5) and (0, 80) belong to neither and show the face.
    for (int x = 0; x <= right; ++x) {
        if (outsideCaption(x)) {
            for (int y = 0; y < top; ++y)
                ASSERT_EQ(at(x, y), F) << x << ", " << y;
            EXPECT_EQ(at(x, top), x <= right - 1 ? S : F) << "top line, " << x;
            // Row 6 is the highlight's top line, crossed by the shadow's sides at columns 0 and
            // 423.
            EXPECT_EQ(at(x, top + 1), x == 0 || x == right - 1 ? S : H) << "under the top line, " << x;
        }
        EXPECT_EQ(at(x, bottom - 1), x <= right - 1 ? S : H) << "bottom line, " << x;
        EXPECT_EQ(at(x, bottom), x == 0 ? F : H) << "under the bottom line, " << x;
    }
    for (int y = top; y <= bottom; ++y) {
        EXPECT_EQ(at(0, y), y <= bottom - 1 ? S : F) << "left line, " << y;
        EXPECT_EQ(at(right - 1, y), y <= bottom - 1 ? S : H) << "right line, " << y;
        if (y > top) {
            // Starts at row 6, where the highlight rectangle begins. At row 79 the shadow's bottom
            // line crosses it.
            EXPECT_EQ(at(1, y), y == bottom - 1 ? S : H) << "beside the left line, " << y;
            EXPECT_EQ(at(right, y), H) << "beside the right line, " << y;
        }
    }
    // The caption stands on the top line and breaks it.
    int frameInCaption = 0;
    // Counts columns where shadow stands right above highlight. Both are required, so that one
    // glyph pixel in either colour is not taken for the frame.
    for (int x = 8; x < captionEnd; ++x)
        frameInCaption += at(x, top) == S && at(x, top + 1) == H;
    EXPECT_EQ(frameInCaption, 0);
    int ink = 0;
    for (int y = 0; y < 13; ++y)
        for (int x = 8; x < captionEnd; ++x)
            ink += at(x, y) != F;
    // A low threshold: it proves that text was drawn without fixing how the glyphs look.
    EXPECT_GT(ink, 20) << "no caption drawn";
    // Each bevel is a shadow column and a highlight column from 16 to 65, the face around them.
    for (int bevel : {136, 248}) {
        // A bevel of 50 rows from 16 ends at 65.
        for (int y = 16; y <= 65; ++y) {
            EXPECT_EQ(at(bevel, y), S) << bevel << ", " << y;
            EXPECT_EQ(at(bevel + 1, y), H) << bevel + 1 << ", " << y;
        }
        // Rows 15 and 66 touch the bevel's ends, and 7 and 78 lie just inside the frame, so a
        // bevel that is too long in either direction is caught.
        for (int y : {top + 2, 15, 66, bottom - 2})
            EXPECT_EQ(at(bevel, y), F) << bevel << ", " << y;
    }
    // Children stand at their stored places from the box's corner.
    struct Child {
        QWidget* Widget;
        QPoint At;
    };
    const Child children[] = {{Form->chkBorder->Widget(), {16, 24}}, {Form->cmbToolColor->Widget(), {312, 21}},
                              {Form->edToolWidth->Widget(), {376, 48}}};
    // mapTo gives the widget's real place inside the box, so a wrongly parented or shifted child
    // shows up even if its component reports the right bounds.
    for (const Child& c : children)
        EXPECT_EQ(c.Widget->mapTo(box, QPoint(0, 0)), c.At) << c.Widget->metaObject()->className();
}

// On a denser screen the font grows, and positions and sizes follow its text height.
TEST(DemoFormScaling, LayoutFollowsTheTextHeightOnAnotherDensity)
{
    // The density counts while the form is built. It is reset straight afterwards, so it does not
    // reach later tests, and the form still reports 144 below.
    SetScreenPixelsPerInch(144);
    auto* form = new TfrmSnipViewDemo(nullptr);
    SetScreenPixelsPerInch(0);
    const int32_t th = form->TextHeight();
    // Without a larger font the scaled values would equal the unscaled ones, and the checks below
    // would prove nothing.
    ASSERT_GT(th, 13);
    // Scales from the design text height of 13 and rounds to the nearest pixel. With a height of
    // 20, 425 becomes 8506 / 13 = 654.
    auto scaled = [th](int32_t v) { return (v * th + 6) / 13; };
    // The stored position is the screen's, not scaled.
    EXPECT_EQ(form->Left(), 253);
    EXPECT_EQ(form->Top(), 224);
    EXPECT_EQ(form->Font().Height, -17);
    EXPECT_EQ(form->PixelsPerInch(), 144);
    EXPECT_EQ(form->ClientWidth(), scaled(888));
    EXPECT_EQ(form->ClientHeight(), scaled(624));
    EXPECT_EQ(form->SnipView1->Width(), scaled(425));
    EXPECT_EQ(form->ScrollBox1->Left(), scaled(448));
    EXPECT_EQ(form->Button1->Top(), scaled(352));
    EXPECT_EQ(form->edToolWidth->Left(), scaled(376));
    // The gap of 3 pixels between label and edit is not scaled.
    EXPECT_EQ(form->edToolWidth->EditLabel()->Left() + form->edToolWidth->EditLabel()->Width(), scaled(376) - 3);
    // The anchors hold from the scaled layout on.
    form->SetClientSize(form->ClientWidth() + 10, form->ClientHeight());
    // The 10 extra pixels are added to the scaled width as they are, not scaled once more.
    EXPECT_EQ(form->SnipView1->Width(), scaled(425) + 10);
    // This test uses no fixture, so it has to delete the form itself.
    delete form;
}

} // namespace
