/*
 * Joins forms, the application object and the scroll box to their Qt widgets and keeps the bounds
 * on both sides in step. A form's bounds include a fixed frame while its widget has just the
 * client size, so code crossing between them adds or takes off that frame, and a flag stops a
 * change from echoing back. TApplication creates the Qt application if there is none, shows the
 * main form, runs the event loop and then frees its components before Qt goes. Closing the main
 * form is what ends the loop. The scroll box keeps its own scroll positions and moves its children
 * itself; the Qt bars merely report and display those positions.
 */
#include "forms/Forms.h"

#include "base/Boundary.h"
#include "controls/WidgetBridge.h"
#include "forms/Dialogs.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QIcon>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <exception>
#include <stdexcept>
#include <vector>

#include <unistd.h>

// Constructed before main, when there may be no Qt application yet. Its constructor therefore
// installs the exception handler and no more; Initialize does the part that needs Qt.
TApplication Application;

namespace {

// The frame the stored Width and Height include: 896 by 662 holds a client area of 888 by 624.
constexpr int32_t FrameBorder = 4;
constexpr int32_t CaptionHeight = 30;

// Zero or less means unset, and ScreenPixelsPerInch then asks the screen.
int gScreenPixelsPerInch = 0;

// Multiplies and divides in 64 bits, rounding halves away from zero, as layouts have always scaled.
int32_t MulDiv(int32_t n, int32_t m, int32_t d)
{
    // With a positive divisor, adding half of it away from zero before the truncating division
    // does the rounding: 5 * 3 / 2 gives (15 + 1) / 2 = 8, and -5 * 3 / 2 gives (-15 - 1) / 2 =
    // -8. The divisor must not be zero; the callers check that.
    const int64_t p = int64_t{n} * m;
    const int64_t half = (d < 0 ? -int64_t{d} : int64_t{d}) / 2;
    return static_cast<int32_t>(((p < 0) != (d < 0) ? p - half : p + half) / d);
}

struct TStoredBounds {
    TControl* Control;
    TRect Bounds; // left, top, width, height
};

void CollectBounds(const TWinControl& parent, std::vector<TStoredBounds>& list)
{
    for (int i = 0; i < parent.ControlCount(); ++i) {
        TControl* c = parent.Control(i);
        // A container is listed before its own children, which gives ScaleControls the order it
        // needs.
        list.push_back({c, Rect(c->Left(), c->Top(), c->Width(), c->Height())});
        if (auto* w = dynamic_cast<TWinControl*>(c))
            CollectBounds(*w, list);
    }
}

// Every control takes its scaled bounds outright, parents before children, after the form has
// its new size: anchors following the growing form must not count twice.
void ScaleControls(TForm& form, int32_t m, int32_t d)
{
    // Reads the old bounds before the resize below can move anything. From 96 to 120, a left of 10
    // becomes (1200 + 48) / 96 = 13 and a width of 75 becomes (9000 + 48) / 96 = 94.
    std::vector<TStoredBounds> list;
    CollectBounds(form, list);
    form.SetClientSize(MulDiv(form.ClientWidth(), m, d), MulDiv(form.ClientHeight(), m, d));
    for (const TStoredBounds& b : list)
        b.Control->SetBounds(MulDiv(b.Bounds.Left, m, d), MulDiv(b.Bounds.Top, m, d),
                             MulDiv(b.Bounds.Right, m, d), MulDiv(b.Bounds.Bottom, m, d));
}

std::string ProgramFileName()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath().toStdString();
    char buffer[4096];
    // The link is read without a terminating zero, so the string is built from the returned
    // length. On failure the name is empty, and a path beyond 4095 bytes is cut.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// How many paint events are being delivered right now.
int gPaintDepth = 0;

// The program's Qt application: notes paints in delivery, and is the last net for an exception
// that a boundary missed.
class TQtApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool paint = event->type() == QEvent::Paint;
        if (paint)
            ++gPaintDepth;
        // The destructor lowers the count even when the delivery throws. It stands outside the
        // try, so the catch blocks still run with the paint counted, and ShowException can tell
        // that it must put its box off.
        struct Leave {
            bool paint;
            ~Leave()
            {
                if (paint)
                    --gPaintDepth;
            }
        } leave{paint};
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            HandleException(error);
        } catch (...) {
            HandleException(std::runtime_error("Unknown error"));
        }
        // Reached after an exception; Qt is told that the event was not handled.
        return false;
    }
};

// The window of a form. It passes moves, resizes and closing on to the form, inside RunGuarded
// because the calls come from Qt's event delivery.
class TFormWidget : public QWidget {
public:
    explicit TFormWidget(TForm* form) : FForm(form) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        RunGuarded([this] { FForm->WindowGeometryChanged(); });
    }
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        RunGuarded([this] { FForm->WindowGeometryChanged(); });
    }
    void closeEvent(QCloseEvent* event) override
    {
        // Accepted before the form hears of it, so OnClose is a notice and cannot keep the window
        // open.
        event->accept();
        RunGuarded([this] { FForm->WindowClosed(); });
    }

private:
    TForm* FForm;
};

} // namespace

int ScreenPixelsPerInch()
{
    // A value set by hand wins, then the primary screen's logical density; 96 is the fallback when
    // there is no Qt application or no screen.
    if (gScreenPixelsPerInch > 0)
        return gScreenPixelsPerInch;
    if (QGuiApplication::instance())
        if (QScreen* screen = QGuiApplication::primaryScreen())
            return qRound(screen->logicalDotsPerInchY());
    return 96;
}

void SetScreenPixelsPerInch(int value)
{
    gScreenPixelsPerInch = value;
}

int32_t FontTextHeight(const TFont& font)
{
    return TextLineHeight(ToQFont(font));
}

// ---------------------------------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TCustomForm(owner, new TFormWidget(this))
{
    SetVisible(false);
    if (QCoreApplication::instance())
        Widget()->setWindowIcon(QApplication::windowIcon());
    // Closing must only hide the widget: the form goes on using Widget() and may be shown again.
    Widget()->setAttribute(Qt::WA_DeleteOnClose, false);
    // SetFont returns early for an unchanged value, so the starting font has to be given to the
    // widget here.
    Widget()->setFont(ToQFont(FFont));
    SetWidgetBackground(*Widget(), Color());
}

namespace {

// The application that created the form; forms made otherwise belong to the global one.
TApplication& OwningApplication(const TForm& form)
{
    auto* app = dynamic_cast<TApplication*>(form.Owner());
    return app ? *app : Application;
}

} // namespace

TForm::~TForm()
{
    // Makes the application forget its main form if it is this one, so Run and WindowClosed do not
    // meet a dangling pointer.
    OwningApplication(*this).FormDestroyed(this);
}

void TForm::SetCaption(const std::string& value)
{
    if (FCaption == value)
        return;
    FCaption = value;
    Widget()->setWindowTitle(ToQString(value));
}

void TForm::SetFont(const TFont& value)
{
    if (FFont == value)
        return;
    FFont = value;
    Widget()->setFont(ToQFont(value));
    // A QFont has no color, so the font's color travels separately, as the palette's text color.
    QPalette palette = Widget()->palette();
    palette.setColor(QPalette::WindowText, ToQColor(value.Color));
    Widget()->setPalette(palette);
}

void TForm::SetColor(TColor value)
{
    TCustomForm::SetColor(value);
    SetWidgetBackground(*Widget(), value);
}

int32_t TForm::ClientWidth() const
{
    // Held at 0 for a form narrower than its two borders, so callers need not expect a negative
    // size.
    return std::max<int32_t>(0, Width() - 2 * FrameBorder);
}

int32_t TForm::ClientHeight() const
{
    return std::max<int32_t>(0, Height() - 2 * FrameBorder - CaptionHeight);
}

void TForm::SetClientSize(int32_t width, int32_t height)
{
    SetBounds(Left(), Top(), width + 2 * FrameBorder, height + 2 * FrameBorder + CaptionHeight);
}

void TForm::Show()
{
    // OnShow runs on the step from hidden to visible; for a form already visible the window is
    // just raised and activated. An error from OnShow is kept here until the window is up and then
    // passed to the caller.
    std::exception_ptr error;
    if (!Visible()) {
        // A failing OnShow must not leave the program without its window.
        try {
            if (OnShow)
                OnShow(this);
        } catch (...) {
            error = std::current_exception();
        }
        SetVisible(true);
    }
    Widget()->show();
    Widget()->raise();
    Widget()->activateWindow();
    if (error)
        std::rethrow_exception(error);
}

void TForm::Close()
{
    // Goes through the widget's close event, so a call to Close and the user closing the window
    // take the same path to WindowClosed.
    Widget()->close();
}

bool TForm::Showing() const
{
    return Widget()->isVisible();
}

void TForm::ScaleBy(int32_t m, int32_t d)
{
    // Equal factors change nothing, and a zero divisor must not reach MulDiv.
    if (m == d || d == 0)
        return;
    ScaleControls(*this, m, d);
    TFont font = FFont;
    // The sign of the height survives: -11 scaled by 3 / 2 gives (-33 - 1) / 2 = -17.
    font.Height = MulDiv(font.Height, m, d);
    SetFont(font);
}

void TForm::ScaleToScreen()
{
    const int ppi = ScreenPixelsPerInch();
    // A form already at the screen's density stays as it is, and one without a usable density of
    // its own gives no ratio to scale by.
    if (ppi == FPixelsPerInch || FPixelsPerInch <= 0)
        return;
    // The font follows the density; positions and sizes follow the text height it then has.
    TFont font = FFont;
    // From 96 to 120 a height of -11 becomes (-1320 - 48) / 96 = -14.
    font.Height = MulDiv(font.Height, ppi, FPixelsPerInch);
    const int32_t newTextHeight = FontTextHeight(font);
    const int32_t oldTextHeight = FTextHeight;
    // The ratio is that of the text heights, not of the densities, so controls keep fitting their
    // text: if it grows from 13 to 16, a width of 75 becomes (1200 + 6) / 13 = 92. Without a
    // stored text height the bounds stay and only the font changes.
    if (oldTextHeight > 0 && newTextHeight != oldTextHeight)
        ScaleControls(*this, newTextHeight, oldTextHeight);
    // Labels measure themselves in the new font after the bounds are scaled.
    SetFont(font);
    // Recording what the form is now laid out for keeps a second call at the same density from
    // scaling it again.
    FPixelsPerInch = ppi;
    FTextHeight = newTextHeight;
}

void TForm::WindowGeometryChanged()
{
    // The flag means that one side is already being brought in line with the other, so this event
    // is an echo and carries no news.
    if (FSyncingGeometry)
        return;
    const QWidget* w = Widget();
    // The widget measures the client area; the frame is added to get the form's own width and
    // height.
    const int32_t width = w->width() + 2 * FrameBorder;
    const int32_t height = w->height() + 2 * FrameBorder + CaptionHeight;
    if (w->x() == Left() && w->y() == Top() && width == Width() && height == Height())
        return;
    FSyncingGeometry = true;
    // The flag must fall even when SetBounds throws. Left set, it would cut the form off from its
    // window for good.
    try {
        SetBounds(w->x(), w->y(), width, height);
    } catch (...) {
        FSyncingGeometry = false;
        throw;
    }
    FSyncingGeometry = false;
}

void TForm::WindowClosed()
{
    if (OnClose)
        OnClose(this);
    SetVisible(false);
    TApplication& app = OwningApplication(*this);
    // Initialize turns off Qt's habit of quitting with the last window, so it is this test that
    // ends the program. Other forms just become hidden.
    if (app.MainForm() == this)
        app.Terminate();
}

void TForm::UpdateWidgetGeometry()
{
    if (FSyncingGeometry)
        return;
    // Between the move and the resize the widget has its new place but its old size. The flag
    // keeps events sent in that moment from writing the mixture back into the form.
    FSyncingGeometry = true;
    Widget()->move(Left(), Top());
    Widget()->resize(ClientWidth(), ClientHeight());
    FSyncingGeometry = false;
}

// ---------------------------------------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr)
{
    // The handler captures this object, so the destructor has to remove it again.
    SetExceptionHandler([this](const std::exception& error) { ShowException(error); });
}

TApplication::~TApplication()
{
    // Done in this body because the object is still a TApplication here. In the base destructor
    // the cast in OwningApplication would fail, and dying forms would report to the global
    // application instead.
    FreeFormsAndQt();
    SetExceptionHandler(nullptr);
}

void TApplication::FreeFormsAndQt()
{
    // Forms hold widgets, which may only go while the platform's application is alive; without
    // it they are left to the process's end.
    if (QCoreApplication::instance()) {
        // Works from the end and asks for the count anew each time. The loop relies on a deleted
        // component leaving the list, and copes with one that takes others along.
        while (ComponentCount() > 0)
            delete Component(ComponentCount() - 1);
    }
    // A Qt application that existed before Initialize belongs to whoever made it and is left
    // alone. Clearing the flag lets the destructor call this again after Run.
    if (FOwnsQtApplication) {
        delete QCoreApplication::instance();
        FOwnsQtApplication = false;
    }
}

void TApplication::Initialize()
{
    SilenceQtMessages();
    if (!QCoreApplication::instance()) {
        // Qt keeps references to these for its whole life.
        static std::string programName = ProgramFileName();
        static char* argv[] = {programName.data(), nullptr};
        static int argc = 1;
        // The pointer is not kept, since instance() finds the object; the flag below records that
        // it is ours to delete.
        new TQtApplication(argc, argv);
        FOwnsQtApplication = true;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    if (QFile::exists(QStringLiteral(":/MAINICON")))
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
}

void TApplication::Run()
{
    if (!QCoreApplication::instance())
        Initialize();
    if (!FMainForm)
        return;
    RunGuarded([this] { FMainForm->Show(); });
    // Terminate may have been called while the main form was being shown. A quit before exec has
    // no effect in Qt, so without this test the loop would start with nothing left to end it.
    if (!FTerminated)
        QApplication::exec();
    // The program ends here: its forms go while Qt is fully alive, not among the static
    // destructors after main, when parts of Qt are gone already.
    FreeFormsAndQt();
}

void TApplication::Terminate()
{
    FTerminated = true;
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents();
}

std::string TApplication::Title() const
{
    return FTitle.empty() ? TitleFromFileName(ProgramFileName()) : FTitle;
}

std::string TApplication::TitleFromFileName(const std::string& path)
{
    // "/opt/PhotoTOOL.bin" loses its directory, then everything from the first dot, and with the
    // letters after the first lowered becomes "Phototool". Just A to Z are lowered, and a name
    // without a dot is kept whole.
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    for (size_t i = 1; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z')
            name[i] = static_cast<char>(name[i] - 'A' + 'a');
    return name;
}

void TApplication::ShowException(const std::exception& error)
{
    const std::string caption = Title();
    const std::string text = BoxText(error.what());
    // A modal box must not run its loop inside a paint; it comes up as soon as the paint is over.
    if (gPaintDepth > 0 && QCoreApplication::instance()) {
        // The texts are captured by value because the exception is gone by the time the timer
        // fires from the event loop.
        QTimer::singleShot(0, QCoreApplication::instance(), [caption, text] { ShowMessageBox(caption, text, mtError); });
        return;
    }
    ShowMessageBox(caption, text, mtError);
}

std::string TApplication::BoxText(const std::string& message)
{
    // Adds a period when the last byte sorts after it, as letters and digits do: "File not found"
    // becomes "File not found.", while a final "." or "!" stays. Comparing unsigned puts the bytes
    // of non-ASCII text above the period as well.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

void TApplication::FormDestroyed(TForm* form)
{
    if (FMainForm == form)
        FMainForm = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TScrollBox

namespace {

// The scroll box's widget: Qt draws the frame and the bars; the viewport is the client area, in
// which the children sit at their own positions, and the bars only tell the box to move them.
class TScrollBoxWidget : public QAbstractScrollArea {
public:
    explicit TScrollBoxWidget(TScrollBox* box) : FBox(box)
    {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(2);
        // Both bars start hidden, and UpdateScrollBars switches them. Qt does not know the
        // children's extent and could not decide this itself.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
        viewport()->setBackgroundRole(QPalette::Window);
        viewport()->setAutoFillBackground(true);
        viewport()->installEventFilter(this);
    }

    // Set to null by the box's destructor; events that reach the widget after that are ignored.
    TScrollBox* FBox;

protected:
    // The box works from the bars' absolute values, so the deltas are left unnamed. Nothing is
    // shifted here; the box moves its children.
    void scrollContentsBy(int, int) override
    {
        if (FBox)
            RunGuarded([this] { FBox->UserScrolled(horizontalScrollBar()->value(), verticalScrollBar()->value()); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The viewport is watched to learn of new child widgets, which are then watched
        // themselves. Returning false lets the event go on to its receiver.
        if (watched == viewport()) {
            if (event->type() == QEvent::ChildAdded)
                if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                    child->installEventFilter(this);
            return false;
        }
        // A child that moves, changes size, appears or disappears may change the range, so the
        // bars are worked out anew.
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            if (FBox)
                RunGuarded([this] { FBox->UpdateScrollBars(); });
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

void TControlScrollBar::SetPosition(int32_t value)
{
    // Range and client size may be out of date, so they are refreshed before the limit is taken.
    // With a range of 500 and a client width of 185 the limit is 315: a value of 400 ends at 315,
    // a negative one at 0.
    FBox->UpdateScrollBars();
    const int32_t client = FHorizontal ? FBox->ClientWidth() : FBox->ClientHeight();
    const int32_t limit = std::max<int32_t>(0, FRange - client);
    const int32_t position = std::clamp<int32_t>(value, 0, limit);
    if (FHorizontal)
        FBox->ScrollTo(position, FBox->FVertScrollBar.FPosition);
    else
        FBox->ScrollTo(FBox->FHorzScrollBar.FPosition, position);
}

int32_t TControlScrollBar::Range() const
{
    FBox->UpdateScrollBars();
    return FRange;
}

bool TControlScrollBar::IsScrollBarVisible() const
{
    FBox->UpdateScrollBars();
    return FVisible;
}

TScrollBox::TScrollBox(TComponent* owner) : TWinControl(owner, new TScrollBoxWidget(this))
{
    SetControlStyle(ControlStyle() | csAcceptsControls);
    SetBounds(0, 0, 185, 41);
}

TScrollBox::~TScrollBox()
{
    // The base destructors still have work to do on the widget, and it must not call into a box
    // that is half gone.
    static_cast<TScrollBoxWidget*>(Widget())->FBox = nullptr;
}

QWidget* TScrollBox::ClientWidget() const
{
    return static_cast<TScrollBoxWidget*>(Widget())->viewport();
}

void TScrollBox::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height)
{
    // The client size is taken before and after, because it also changes when a bar comes or goes,
    // not just with the outer bounds.
    const int32_t oldWidth = ClientWidth();
    const int32_t oldHeight = ClientHeight();
    TControl::SetBounds(left, top, width, height);
    UpdateScrollBars();
    if (ClientWidth() != oldWidth || ClientHeight() != oldHeight)
        ClientResized(oldWidth, oldHeight);
}

void TScrollBox::UpdateScrollBars()
{
    // Moving children or switching bars raises events that lead back here; the flag ends that
    // recursion.
    if (FUpdating)
        return;
    FUpdating = true;
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{FUpdating};

    auto* area = static_cast<TScrollBoxWidget*>(Widget());
    const int32_t frame = area->frameWidth();
    const int32_t bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    // Summed in 64 bits, since a left edge plus a width can exceed 32 bits; clamp32 brings the
    // result back into range. Hidden children do not count.
    int64_t right = 0;
    int64_t bottom = 0;
    for (int i = 0; i < ControlCount(); ++i) {
        const TControl* c = Control(i);
        if (!c->Visible())
            continue;
        right = std::max<int64_t>(right, int64_t{c->Left()} + c->Width());
        bottom = std::max<int64_t>(bottom, int64_t{c->Top()} + c->Height());
    }
    const auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    // Children sit at positions already shifted by scrolling, so the scroll position is added
    // back: scrolled by 30, a child ending at 170 gives a range of 200.
    const int32_t rangeH = clamp32(FHorzScrollBar.FPosition + right);
    const int32_t rangeV = clamp32(FVertScrollBar.FPosition + bottom);
    const int32_t fullWidth = std::max<int32_t>(0, Width() - 2 * frame);
    const int32_t fullHeight = std::max<int32_t>(0, Height() - 2 * frame);
    // One bar takes room from the other direction, which may then need its own bar too.
    bool needH = rangeH > fullWidth;
    bool needV = rangeV > fullHeight;
    // With 100 by 100 of room, bars of 16 and ranges of 90 across and 150 down, the vertical bar
    // leaves a width of 84, and 90 then needs the horizontal bar too.
    if (needV && !needH)
        needH = rangeH > fullWidth - bar;
    if (needH && !needV)
        needV = rangeV > fullHeight - bar;
    FClientWidth = std::max<int32_t>(0, fullWidth - (needV ? bar : 0));
    FClientHeight = std::max<int32_t>(0, fullHeight - (needH ? bar : 0));
    FHorzScrollBar.FRange = rangeH;
    FVertScrollBar.FRange = rangeV;
    FHorzScrollBar.FVisible = needH;
    FVertScrollBar.FVisible = needV;
    area->setHorizontalScrollBarPolicy(needH ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(needV ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    for (QScrollBar* b : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
        const bool horizontal = b == area->horizontalScrollBar();
        // A new range can change the bar's value, and its signal would come back through
        // scrollContentsBy as if the user had scrolled.
        const QSignalBlocker blocker(b);
        const int32_t client = horizontal ? FClientWidth : FClientHeight;
        b->setRange(0, std::max<int32_t>(0, (horizontal ? rangeH : rangeV) - client));
        b->setPageStep(std::max<int32_t>(1, client));
        b->setSingleStep(8);
    }
    // A shrunken range pulls the position back, and the children with it.
    const int32_t h = std::clamp<int32_t>(FHorzScrollBar.FPosition, 0, std::max<int32_t>(0, rangeH - FClientWidth));
    const int32_t v = std::clamp<int32_t>(FVertScrollBar.FPosition, 0, std::max<int32_t>(0, rangeV - FClientHeight));
    FUpdating = false;
    ScrollTo(h, v);
}

void TScrollBox::UserScrolled(int32_t horizontal, int32_t vertical)
{
    ScrollTo(horizontal, vertical);
}

void TScrollBox::ScrollTo(int32_t horizontal, int32_t vertical)
{
    auto* area = static_cast<TScrollBoxWidget*>(Widget());
    // Old minus new: scrolling from 0 to 30 gives -30, which moves the children to the left.
    const int32_t dx = FHorzScrollBar.FPosition - horizontal;
    const int32_t dy = FVertScrollBar.FPosition - vertical;
    if (dx != 0 || dy != 0) {
        const bool wasUpdating = FUpdating;
        // Keeps the children's move events from recomputing the ranges while some children have
        // moved and others have not.
        FUpdating = true;
        FHorzScrollBar.FPosition = horizontal;
        FVertScrollBar.FPosition = vertical;
        try {
            // The list is taken beforehand, so the walk does not depend on the box's own list
            // holding still while SetBounds runs.
            const std::vector<TControl*> children = [this] {
                std::vector<TControl*> list;
                for (int i = 0; i < ControlCount(); ++i)
                    list.push_back(Control(i));
                return list;
            }();
            for (TControl* c : children)
                c->SetBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
        } catch (...) {
            FUpdating = wasUpdating;
            throw;
        }
        FUpdating = wasUpdating;
    }
    // Also runs when nothing moved, so that the bars show the position the box settled on. The
    // blocked signals keep this from counting as another scroll.
    const QSignalBlocker h(area->horizontalScrollBar());
    const QSignalBlocker v(area->verticalScrollBar());
    area->horizontalScrollBar()->setValue(FHorzScrollBar.FPosition);
    area->verticalScrollBar()->setValue(FVertScrollBar.FPosition);
}
