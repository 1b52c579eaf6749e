/*
 * Keeps forms in step with their Qt windows, scales layouts to the screen and runs the message
 * loop. New bounds go out to the window through UpdateWidgetGeometry, and the window's own moves
 * and resizes come back through WindowGeometryChanged; FSyncingGeometry keeps one from setting off
 * the other. Closing the main form's window ends the loop by way of WindowClosed. A Qt application
 * must exist before the first form is created, because each form makes a widget.
 */
#include "Forms.h"

#include "Boundary.h"
#include "Dialogs.h"
#include "WidgetBridge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QIcon>
#include <QScreen>
#include <QWidget>

#include <unistd.h>

// Its constructor leaves the Qt application to Initialize, since a global is constructed before
// main runs.
TApplication Application;

namespace {

// The frame the stored Width and Height include: 896 by 662 holds a client area of 888 by 624.
constexpr int32_t FrameBorder = 4;
// Comes off the height together with both borders: 662 - 2 * 4 - 30 = 624.
constexpr int32_t CaptionHeight = 30;

int gScreenPixelsPerInch = 0;

// Multiplies and divides in 64 bits, rounding halves away from zero, as layouts have always scaled.
int32_t MulDiv(int32_t n, int32_t m, int32_t d)
{
    const int64_t p = int64_t{n} * m;
    const int64_t half = (d < 0 ? -int64_t{d} : int64_t{d}) / 2;
    // Half the divisor is added on the side of the result's sign, since division cuts towards
    // zero: -11 * 120 / 96 gives (-1320 - 48) / 96 = -14. d must not be 0.
    return static_cast<int32_t>(((p < 0) != (d < 0) ? p - half : p + half) / d);
}

// Scales the controls inside parent at every depth, but not parent itself, whose size is the
// caller's job.
void ScaleChildren(TWinControl& parent, int32_t m, int32_t d)
{
    for (int i = 0; i < parent.ControlCount(); ++i) {
        TControl* c = parent.Control(i);
        c->SetBounds(MulDiv(c->Left(), m, d), MulDiv(c->Top(), m, d), MulDiv(c->Width(), m, d),
                     MulDiv(c->Height(), m, d));
        if (auto* w = dynamic_cast<TWinControl*>(c))
            ScaleChildren(*w, m, d);
    }
}

std::string ProgramFileName()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath().toStdString();
    char buffer[4096];
    // readlink writes no terminating zero, so the string is built from the returned length; a
    // failure gives an empty name.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Passes Qt's window events on to the form. The calls go through RunGuarded because an exception
// must not travel up into Qt's event code.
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
        // OnClose has no say in this: the event is accepted before the form hears of it.
        event->accept();
        RunGuarded([this] { FForm->WindowClosed(); });
    }

private:
    TForm* FForm;
};

} // namespace

int ScreenPixelsPerInch()
{
    if (gScreenPixelsPerInch > 0)
        return gScreenPixelsPerInch;
    if (QGuiApplication::instance())
        if (QScreen* screen = QGuiApplication::primaryScreen())
            return qRound(screen->logicalDotsPerInchY());
    // Equals the density a new form starts with, so without a screen ScaleToScreen leaves such a
    // form alone.
    return 96;
}

void SetScreenPixelsPerInch(int value)
{
    gScreenPixelsPerInch = value;
}

int32_t FontTextHeight(const TFont& font)
{
    return QFontMetrics(ToQFont(font)).height();
}

// ---------------------------------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TCustomForm(owner, new TFormWidget(this))
{
    SetVisible(false);
    // Closing hides the window but keeps the widget, which the form goes on using and can show
    // again.
    Widget()->setAttribute(Qt::WA_DeleteOnClose, false);
    Widget()->setFont(ToQFont(FFont));
    SetWidgetBackground(*Widget(), Color());
}

TForm::~TForm()
{
    // Otherwise MainForm would go on pointing at the deleted form.
    Application.FormDestroyed(this);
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
    // QFont holds no colour, so the font's colour reaches the window through its palette.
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
    // A Width of 5 would give 5 - 8 = -3, so the client area stops at 0.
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
    if (!Visible()) {
        // The handler runs before the form counts as visible. If it throws, the form stays hidden
        // and the next Show raises OnShow again.
        if (OnShow)
            OnShow(this);
        SetVisible(true);
    }
    Widget()->show();
    Widget()->raise();
    Widget()->activateWindow();
}

void TForm::Close()
{
    // Takes the same path as the user closing the window: Qt calls closeEvent, which calls
    // WindowClosed.
    Widget()->close();
}

bool TForm::Showing() const
{
    return Widget()->isVisible();
}

void TForm::ScaleBy(int32_t m, int32_t d)
{
    if (m == d || d == 0)
        return;
    TFont font = FFont;
    font.Height = MulDiv(font.Height, m, d);
    SetFont(font);
    // The client area is scaled, not the outer size, because the frame keeps its thickness: at
    // 5/4, 888 becomes 1110 and Width 1118.
    SetClientSize(MulDiv(ClientWidth(), m, d), MulDiv(ClientHeight(), m, d));
    ScaleChildren(*this, m, d);
}

void TForm::ScaleToScreen()
{
    const int ppi = ScreenPixelsPerInch();
    if (ppi == FPixelsPerInch || FPixelsPerInch <= 0)
        return;
    // The font follows the density; positions and sizes follow the text height it then has.
    TFont font = FFont;
    font.Height = MulDiv(font.Height, ppi, FPixelsPerInch);
    const int32_t newTextHeight = FontTextHeight(font);
    const int32_t oldTextHeight = FTextHeight;
    // With a font now measuring 16 against a stored 13, a client width of 888 becomes 1093.
    // Without a stored text height just the font is scaled.
    if (oldTextHeight > 0 && newTextHeight != oldTextHeight) {
        SetClientSize(MulDiv(ClientWidth(), newTextHeight, oldTextHeight),
                      MulDiv(ClientHeight(), newTextHeight, oldTextHeight));
        ScaleChildren(*this, newTextHeight, oldTextHeight);
    }
    SetFont(font);
    // Storing the new density makes a second call return at once instead of scaling twice.
    FPixelsPerInch = ppi;
    FTextHeight = newTextHeight;
}

void TForm::WindowGeometryChanged()
{
    if (FSyncingGeometry)
        return;
    const QWidget* w = Widget();
    const int32_t width = w->width() + 2 * FrameBorder;
    const int32_t height = w->height() + 2 * FrameBorder + CaptionHeight;
    if (w->x() == Left() && w->y() == Top() && width == Width() && height == Height())
        return;
    // The window already has this geometry; while the flag is set, UpdateWidgetGeometry returns
    // without applying it again.
    FSyncingGeometry = true;
    try {
        SetBounds(w->x(), w->y(), width, height);
    } catch (...) {
        // A flag left set would stop the syncing in both directions for good.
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
    if (Application.MainForm() == this)
        Application.Terminate();
}

void TForm::UpdateWidgetGeometry()
{
    if (FSyncingGeometry)
        return;
    // Qt can deliver the move event before resize is called. Without the flag, that event would
    // write the window's old size back into the form.
    FSyncingGeometry = true;
    Widget()->move(Left(), Top());
    Widget()->resize(ClientWidth(), ClientHeight());
    FSyncingGeometry = false;
}

// ---------------------------------------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr)
{
    SetExceptionHandler([this](const std::exception& error) { ShowException(error); });
}

TApplication::~TApplication()
{
    // Forms hold widgets, which may only go while the platform's application is alive; without
    // it they are left to the process's end.
    if (QCoreApplication::instance()) {
        // Relies on each deleted component leaving the list; the count is read afresh on every
        // pass.
        while (ComponentCount() > 0)
            delete Component(ComponentCount() - 1);
    }
    if (FOwnsQtApplication)
        delete QCoreApplication::instance();
    // The handler captured this object, so it must not outlive it.
    SetExceptionHandler(nullptr);
}

void TApplication::Initialize()
{
    if (!QCoreApplication::instance()) {
        // Qt keeps references to these for its whole life.
        static std::string programName = ProgramFileName();
        static char* argv[] = {programName.data(), nullptr};
        static int argc = 1;
        new QApplication(argc, argv);
        FOwnsQtApplication = true;
    }
    // Closing the last window must not end the program by itself; WindowClosed decides that, for
    // the main form.
    QApplication::setQuitOnLastWindowClosed(false);
    if (QFile::exists(QStringLiteral(":/MAINICON")))
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
}

void TApplication::Run()
{
    if (!FMainForm)
        return;
    RunGuarded([this] { FMainForm->Show(); });
    // quit has no effect before exec has started, so a Terminate during Show is known from the
    // flag alone.
    if (!FTerminated)
        QApplication::exec();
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
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "/opt/MYProg.v2.bin" gives "MYProg" here and "Myprog" after the loop. A name without a dot
    // is kept whole.
    name = name.substr(0, name.find('.'));
    for (size_t i = 1; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z')
            name[i] = static_cast<char>(name[i] - 'A' + 'a');
    return name;
}

void TApplication::ShowException(const std::exception& error)
{
    ShowMessageBox(Title(), BoxText(error.what()), mtError);
}

std::string TApplication::BoxText(const std::string& message)
{
    // Compared as unsigned so that UTF-8 bytes above 127 count as higher. "Retry?" becomes
    // "Retry?.", while a closing "!" or ")" stays as it is.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

void TApplication::FormDestroyed(TForm* form)
{
    if (FMainForm == form)
        FMainForm = nullptr;
}
