// Message boxes and the file dialogs. Tests replace the box by a hook that records it and drive
// the file dialog through a driver, so nothing waits for a human.
#pragma once

#include "base/Classes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

struct TMessageBoxRecord {
    std::string Caption;
    std::string Text;
    TMsgDlgType Type = mtCustom;
};

using TMessageBoxHook = std::function<void(const TMessageBoxRecord& box)>;

// Shows a modal box with one OK button and waits until it is closed.
void ShowMessageBox(const std::string& caption, const std::string& text, TMsgDlgType type);

// While a hook is set, boxes go to it instead of the screen; an empty hook restores the screen.
void SetMessageBoxHook(TMessageBoxHook hook);

// One entry of a dialog filter "Description|pattern;pattern|...".
struct TFilterEntry {
    std::string Description;
    std::string Patterns;
    friend bool operator==(const TFilterEntry&, const TFilterEntry&) = default;
};
std::vector<TFilterEntry> ParseFilter(const std::string& filter);

class QFileDialog;

// The dialog for picking one file to open. The name typed need not exist: opening it then fails
// where the file is read, with the reader's message.
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner);
    ~TOpenDialog() override;

    const std::string& Filter() const { return FFilter; }
    void SetFilter(const std::string& value) { FFilter = value; }
    // 1-based, as the filter entries are counted.
    int FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(int value) { FFilterIndex = value; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& value) { FFileName = value; }
    const std::string& InitialDir() const { return FInitialDir; }
    void SetInitialDir(const std::string& value) { FInitialDir = value; }
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& value) { FTitle = value; }

    // Runs the dialog modally; true when the user confirmed a file, whose full path is then in
    // FileName.
    bool Execute();

    // A driver takes the human's place: Execute calls it once the dialog is up, and it chooses,
    // cancels or looks around with the operations below. Whatever it leaves open is cancelled.
    using TDriver = std::function<void(TOpenDialog& dialog)>;
    static void SetDriver(TDriver driver);

    // While the dialog is up: types the name and confirms it, as the Open button does.
    void Choose(const std::string& fileName);
    void Cancel();
    // Moves the selection in the file list to the file, as a click on it does.
    void Highlight(const std::string& fileName);
    // The file-type list as it is shown, and the entry selected in it (0-based).
    std::vector<std::string> ShownFilters() const;
    int ShownFilterIndex() const;

protected:
    // Lets a derived dialog add to the dialog's widgets before it is shown.
    virtual void Customize(QFileDialog& dialog) { (void)dialog; }
    // The file the dialog points at changed (a click, a typed name); empty for none.
    virtual void SelectionChanged(const std::string& fileName) { (void)fileName; }
    QFileDialog* Running() const { return FRunning; }

private:
    std::string FFilter;
    int FFilterIndex = 1;
    std::string FFileName;
    std::string FInitialDir;
    std::string FTitle;
    QFileDialog* FRunning = nullptr;
};

// The open dialog for pictures: its filter lists every registered picture format, "All" first,
// and a pane beside the file list previews the selected picture.
class TOpenPictureDialog : public TOpenDialog {
public:
    explicit TOpenPictureDialog(TComponent* owner);
    ~TOpenPictureDialog() override;

    // While the dialog is up: the pane's caption (" (WxH)" or "Picture:"), whether it shows
    // "(None)", and the preview button.
    std::string PreviewCaption() const;
    bool PreviewShowsNone() const;
    bool PreviewButtonEnabled() const;
    // Presses the preview button: a modal window titled "Preview" shows the picture.
    void PressPreview();

protected:
    void Customize(QFileDialog& dialog) override;
    void SelectionChanged(const std::string& fileName) override;

private:
    struct TPane;
    std::unique_ptr<TPane> FPane;
};
