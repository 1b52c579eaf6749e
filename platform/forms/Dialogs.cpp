/*
 * Runs modal message boxes and file-open dialogs on Qt widgets, and lets code stand in for the
 * user. A process-wide hook, when set, receives a message instead of a box being shown; a
 * process-wide driver, when set, is called once an open dialog is running and steers it. Execute
 * sets up a local QFileDialog, publishes it through FRunning while it runs, and copies the chosen
 * file and filter back only on acceptance. Selection changes from signals, from the initial name
 * and from Highlight all end in SelectionChanged, which the picture dialog uses to load the file
 * and refresh its preview pane.
 */
#include "forms/Dialogs.h"

#include "base/Boundary.h"
#include "base/SysUtils.h"
#include "controls/WidgetBridge.h"
#include "graphics/Bitmap.h"
#include "graphics/Picture.h"
#include "graphics/QtBridge.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A function-local static is built on first use, so the hook can be set even while other globals
// are still being initialised. An empty hook is the normal state.
TMessageBoxHook& Hook()
{
    static TMessageBoxHook hook;
    return hook;
}

// One driver serves every TOpenDialog in the process, derived dialogs included; it is told which
// one is running by its argument.
TOpenDialog::TDriver& Driver()
{
    static TOpenDialog::TDriver driver;
    return driver;
}

QMessageBox::Icon IconOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    // Reached by mtCustom and by a value outside the enumeration.
    return QMessageBox::NoIcon;
}

// Qt reads a filter's patterns from the brackets at its end, separated by blanks.
QString QtFilter(const TFilterEntry& entry)
{
    QString patterns = QString::fromStdString(entry.Patterns);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Both values go into one arg() call, so a "%2" inside a description is left alone. "Images"
    // with "*.bmp;*.png" becomes "Images (*.bmp *.png)".
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(entry.Description), patterns);
}

// Finds Qt's own combo box by its object name, which exists only in the widget-based dialog. The
// result can be null, so callers test it.
QComboBox* FileTypeCombo(const QFileDialog& dialog)
{
    return dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
}

// Opens the file's folder in the dialog and selects the file there, as a user's click would.
QFileInfo SelectInDialog(QFileDialog& dialog, const std::string& fileName)
{
    // A relative name is resolved against the process's current directory here, not against the
    // folder the dialog is showing.
    const QFileInfo info(QString::fromStdString(fileName));
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
    return info;
}

// The picture at its own size, drawn as the control would draw it: on white.
QImage Render(TGraphic& graphic, int32_t width, int32_t height)
{
    TBitmap bitmap;
    bitmap.SetHeight(height);
    bitmap.SetWidth(width);
    if (width == graphic.Width() && height == graphic.Height())
        bitmap.Canvas().Draw(0, 0, &graphic);
    else
        bitmap.Canvas().StretchDraw(Rect(0, 0, width, height), &graphic);
    // copy() gives the image pixels of its own, so it stays valid after the local bitmap is
    // destroyed on return.
    return BitmapImage(bitmap).copy();
}

} // namespace

void ShowMessageBox(const std::string& caption, const std::string& text, TMsgDlgType type)
{
    if (Hook()) {
        Hook()({caption, text, type});
        return;
    }
    QMessageBox box(IconOf(type), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    // Without this Qt guesses the format, and a message containing something like markup would be
    // rendered instead of shown literally.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void SetMessageBoxHook(TMessageBoxHook hook)
{
    // Passing an empty hook brings the real message boxes back.
    Hook() = std::move(hook);
}

// Splits at each bar and pairs the parts as description and patterns. "A|*.a|B|*.b" gives two
// entries; "A|*.a|B" gives one, because a description without patterns is dropped. An empty filter
// yields a single empty part and so no entries.
std::vector<TFilterEntry> ParseFilter(const std::string& filter)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound includes size() so that a trailing bar still produces an empty last part: "A|"
    // becomes "A" and "", which is one entry with empty patterns.
    while (start <= filter.size()) {
        const size_t bar = filter.find('|', start);
        const size_t end = bar == std::string::npos ? filter.size() : bar;
        parts.push_back(filter.substr(start, end - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::vector<TFilterEntry> entries;
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        entries.push_back({parts[i], parts[i + 1]});
    return entries;
}

// ---------------------------------------------------------------------------------------------
// TOpenDialog

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

TOpenDialog::~TOpenDialog() = default;

void TOpenDialog::SetDriver(TDriver driver)
{
    Driver() = std::move(driver);
}

// Returns true only when a file was accepted. On cancel FFileName and FFilterIndex keep their
// earlier values.
bool TOpenDialog::Execute()
{
    QFileDialog dialog(QApplication::activeWindow());
    // The combo box and name field looked up below are children of Qt's widget dialog; a native
    // dialog would not offer them.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // No check that the file exists: a typed name is passed on as it is.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
    dialog.setWindowTitle(FTitle.empty() ? QStringLiteral("Open") : QString::fromStdString(FTitle));
    dialog.setDirectory(FInitialDir.empty() ? QDir::currentPath() : QString::fromStdString(FInitialDir));

    const std::vector<TFilterEntry> entries = ParseFilter(FFilter);
    if (!entries.empty()) {
        QStringList filters;
        for (const TFilterEntry& e : entries)
            filters << QtFilter(e);
        dialog.setNameFilters(filters);
        // FFilterIndex counts from 1 and Qt's list from 0. With three filters, 0 is clamped to row
        // 0, 2 gives row 1 and 9 gives row 2.
        const int index = std::clamp(FFilterIndex, 1, static_cast<int>(entries.size())) - 1;
        dialog.selectNameFilter(filters[index]);
        // Shown as given: Qt's own text would put blanks where the filter has ";".
        if (QComboBox* combo = FileTypeCombo(dialog))
            for (int i = 0; i < combo->count() && i < static_cast<int>(entries.size()); ++i)
                combo->setItemText(i, QString::fromStdString(entries[static_cast<size_t>(i)].Description));
    }
    if (!FFileName.empty())
        dialog.selectFile(QString::fromStdString(FFileName));

    QObject::connect(&dialog, &QFileDialog::currentChanged, [this](const QString& path) {
        RunGuarded([&] { SelectionChanged(path.toStdString()); });
    });
    // A name typed, or completed while typing, selects its row without making it current; the
    // name field follows both that and clicks.
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        QObject::connect(name, &QLineEdit::textChanged, &dialog, [this, &dialog] {
            RunGuarded([&] {
                const QStringList files = dialog.selectedFiles();
                SelectionChanged(files.isEmpty() ? std::string() : files.first().toStdString());
            });
        });
    for (QComboBox* combo : dialog.findChildren<QComboBox*>())
        UseDropDownList(*combo);
    // Must come before the initial selection is reported: the picture dialog creates its pane here
    // and ignores selection changes until it has one.
    Customize(dialog);
    // The selection the dialog opens with counts as a change too; no signal reports it.
    if (!FFileName.empty())
        RunGuarded([&] {
            // A bare name is taken relative to the folder the dialog shows: "a.bmp" in "/pics" is
            // reported as "/pics/a.bmp". An absolute name passes through unchanged.
            const QString name = QString::fromStdString(FFileName);
            SelectionChanged(QDir(dialog.directory().absolutePath()).absoluteFilePath(name).toStdString());
        });

    FRunning = &dialog;
    // Declared after the dialog and so destroyed before it: FRunning is cleared on every way out,
    // exceptions included, and never points at a destroyed dialog.
    struct Done {
        QFileDialog*& running;
        ~Done() { running = nullptr; }
    } done{FRunning};
    if (Driver()) {
        QPointer<QFileDialog> alive(&dialog);
        // The timer fires only once exec() is processing events, so the driver meets a running
        // dialog. If it returns with the dialog still visible, the dialog is rejected; otherwise
        // exec() would go on waiting for a user.
        QTimer::singleShot(0, &dialog, [this, alive] {
            RunGuarded([this] { Driver()(*this); });
            if (alive && alive->isVisible())
                alive->reject();
        });
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    FFileName = QFileInfo(files.first()).absoluteFilePath().toStdString();
    const QComboBox* combo = FileTypeCombo(dialog);
    // Converts back to counting from 1, so row 0 is stored as 1. With no combo box or no current
    // row the old index stays.
    if (const int chosen = combo ? combo->currentIndex() : -1; chosen >= 0)
        FFilterIndex = chosen + 1;
    return true;
}

// Accepts the running dialog with this file, which makes exec() in Execute return. Outside Execute
// it does nothing.
void TOpenDialog::Choose(const std::string& fileName)
{
    if (!FRunning)
        return;
    SelectInDialog(*FRunning, fileName);
    // accept() is protected in QFileDialog; the slot is reachable through the meta-object.
    QMetaObject::invokeMethod(FRunning, "accept", Qt::DirectConnection);
}

void TOpenDialog::Cancel()
{
    if (FRunning)
        FRunning->reject();
}

void TOpenDialog::Highlight(const std::string& fileName)
{
    if (!FRunning)
        return;
    // Reports the selection directly as well as through the dialog. If the dialog's signals later
    // deliver the same path, the picture dialog recognises it and does not load the file twice.
    const QFileInfo info = SelectInDialog(*FRunning, fileName);
    // The list fills in the background; the pane need not wait for it.
    SelectionChanged(info.absoluteFilePath().toStdString());
}

// Reads the texts from the combo box itself, after Execute has replaced Qt's wording with the
// plain descriptions. Empty when no dialog is running.
std::vector<std::string> TOpenDialog::ShownFilters() const
{
    std::vector<std::string> shown;
    if (QComboBox* combo = FRunning ? FileTypeCombo(*FRunning) : nullptr)
        for (int i = 0; i < combo->count(); ++i)
            shown.push_back(combo->itemText(i).toStdString());
    return shown;
}

// Counts from 0, unlike FFilterIndex, and is -1 when there is no running dialog or combo box.
int TOpenDialog::ShownFilterIndex() const
{
    QComboBox* combo = FRunning ? FileTypeCombo(*FRunning) : nullptr;
    return combo ? combo->currentIndex() : -1;
}

// ---------------------------------------------------------------------------------------------
// TOpenPictureDialog

struct TOpenPictureDialog::TPane {
    QLabel* Caption = nullptr;
    QToolButton* Button = nullptr;
    QLabel* Image = nullptr;
    // The picture at natural size, kept for the full preview window. A null image means there is
    // nothing to preview, and the button is disabled to match.
    QImage Full;
    // The name last passed to SelectionChanged, kept to recognise repeats.
    std::string Shown;
};

namespace {

constexpr int PaneWidth = 160;
constexpr int PaneHeight = 160;

} // namespace

TOpenPictureDialog::TOpenPictureDialog(TComponent* owner) : TOpenDialog(owner)
{
    // Built from the formats registered by the time the dialog exists.
    SetFilter(GraphicFilter());
}

TOpenPictureDialog::~TOpenPictureDialog() = default;

void TOpenPictureDialog::Customize(QFileDialog& dialog)
{
    FPane = std::make_unique<TPane>();
    auto* panel = new QWidget(&dialog);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(6, 0, 0, 0);
    auto* top = new QHBoxLayout;
    FPane->Caption = new QLabel(panel);
    FPane->Button = new QToolButton(panel);
    FPane->Button->setIcon(panel->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    FPane->Button->setToolTip(QStringLiteral("Preview"));
    FPane->Button->setAutoRaise(true);
    top->addWidget(FPane->Caption, 1);
    top->addWidget(FPane->Button);
    column->addLayout(top);
    FPane->Image = new QLabel(panel);
    FPane->Image->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FPane->Image->setAlignment(Qt::AlignCenter);
    // Slightly larger than the biggest thumbnail to leave room for the frame. The fixed size keeps
    // the dialog's layout from shifting as pictures change.
    FPane->Image->setFixedSize(PaneWidth + 4, PaneHeight + 4);
    column->addWidget(FPane->Image);
    column->addStretch(1);
    QObject::connect(FPane->Button, &QToolButton::clicked, [this] { RunGuarded([this] { PressPreview(); }); });
    // Relies on the dialog's layout being a grid: the column index equal to columnCount() is a new
    // one at the right edge, and the panel spans all existing rows.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(panel, 0, grid->columnCount(), grid->rowCount(), 1);
    // Puts the empty pane into its "(None)" state; an empty name is never treated as a repeat, so
    // this call takes effect.
    SelectionChanged(std::string());
}

void TOpenPictureDialog::SelectionChanged(const std::string& fileName)
{
    // One click can arrive through both the current-item signal and the name field, so a repeated
    // name is dropped before the costly load.
    if (!FPane || (fileName == FPane->Shown && !fileName.empty()))
        return;
    // Recorded before loading, so a file that fails is not tried again each time the same name is
    // reported.
    FPane->Shown = fileName;
    FPane->Full = QImage();
    int32_t width = 0;
    int32_t height = 0;
    QImage thumb;
    // Folders and half-typed names stop here and leave the pane empty.
    if (!fileName.empty() && QFileInfo(QString::fromStdString(fileName)).isFile()) {
        // A file that does not load is simply not previewed; opening it reports the error.
        try {
            TPicture picture;
            picture.LoadFromFile(fileName);
            TGraphic* graphic = picture.Graphic();
            if (graphic && !graphic->Empty()) {
                width = graphic->Width();
                height = graphic->Height();
                FPane->Full = Render(*graphic, width, height);
                thumb = FPane->Full;
            }
        } catch (...) {
            FPane->Full = QImage();
        }
    }
    if (!FPane->Full.isNull()) {
        FPane->Caption->setText(QString::fromStdString(Format(" (%dx%d)", width, height)));
        // Only shrinks, never enlarges. A 320x200 picture is scaled by one half to 160x100, while
        // a 40x30 one is shown as it is.
        const QImage fitted = width > PaneWidth || height > PaneHeight
                                  ? thumb.scaled(PaneWidth, PaneHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  : thumb;
        FPane->Image->setPixmap(QPixmap::fromImage(fitted));
        FPane->Button->setEnabled(true);
    } else {
        FPane->Caption->setText(QStringLiteral("Picture:"));
        FPane->Image->setPixmap(QPixmap());
        FPane->Image->setText(QStringLiteral("(None)"));
        FPane->Button->setEnabled(false);
    }
}

std::string TOpenPictureDialog::PreviewCaption() const
{
    return FPane ? FPane->Caption->text().toStdString() : std::string();
}

bool TOpenPictureDialog::PreviewShowsNone() const
{
    return FPane && FPane->Image->pixmap().isNull() && FPane->Image->text() == QStringLiteral("(None)");
}

bool TOpenPictureDialog::PreviewButtonEnabled() const
{
    return FPane && FPane->Button->isEnabled();
}

void TOpenPictureDialog::PressPreview()
{
    // The button is disabled in this state, but the method can also be called directly.
    if (!FPane || FPane->Full.isNull())
        return;
    QDialog window(Running());
    window.setWindowTitle(QStringLiteral("Preview"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(&window);
    // Needs no parent: setWidget() hands the label to the scroll area, which deletes it.
    auto* image = new QLabel;
    image->setPixmap(QPixmap::fromImage(FPane->Full));
    scroll->setWidget(image);
    scroll->setAlignment(Qt::AlignCenter);
    layout->addWidget(scroll);
    // Adds a small margin for the scroll area's frame, then caps the window. A 1000x300 picture
    // opens at 800x304 and is scrolled sideways.
    const QSize size = FPane->Full.size() + QSize(4, 4);
    window.resize(std::min(size.width(), 800), std::min(size.height(), 600));
    window.exec();
}
