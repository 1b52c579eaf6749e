// Forms and the application object: top-level windows, the message loop, and the boundary where an
// escaped exception becomes a message box.
#pragma once

#include "controls/Controls.h"
#include "forms/Dialogs.h"

#include <cstdint>
#include <exception>
#include <string>

// The pixels per inch that layouts are scaled to: the screen's, or a value a test sets.
int ScreenPixelsPerInch();
// 0 goes back to the screen's value.
void SetScreenPixelsPerInch(int value);
// The height of a line of text in the font, as layouts measure it.
int32_t FontTextHeight(const TFont& font);

class TForm : public TCustomForm {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& value);
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& value);
    void SetColor(TColor value) override;
    // The density the stored layout was made for, and the text height of the font there.
    int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int value) { FPixelsPerInch = value; }
    int32_t TextHeight() const { return FTextHeight; }
    void SetTextHeight(int32_t value) { FTextHeight = value; }

    // Width and Height include the frame; the client area is what the controls live in.
    int32_t ClientWidth() const override;
    int32_t ClientHeight() const override;
    void SetClientSize(int32_t width, int32_t height);

    // Raises OnShow, then shows the window, also when OnShow raises (the exception then passes
    // on once the window is up); a shown form comes to the front.
    void Show();
    void Close();
    bool Showing() const;

    // Scales the font and every control's position and size by m/d.
    void ScaleBy(int32_t m, int32_t d);
    // On a screen of another density than the stored one: the font follows the density, and
    // positions and sizes the ratio of its new text height to the stored one.
    void ScaleToScreen();

    TNotifyEvent OnShow;
    TNotifyEvent OnClose;

    // Platform-internal: the window's client area changed size or place under the user.
    void WindowGeometryChanged();
    void WindowClosed();

protected:
    void UpdateWidgetGeometry() override;

private:
    std::string FCaption;
    TFont FFont;
    int FPixelsPerInch = 96;
    int32_t FTextHeight = 13;
    bool FSyncingGeometry = false;
};

class TScrollBox;

// One scroll bar of a scroll box. Position is how far the content is scrolled; Range the extent
// of the content, from the scrolled-away part to the far edge of the farthest child.
class TControlScrollBar {
public:
    int32_t Position() const { return FPosition; }
    // Clamped to 0 .. Range minus the client extent; moves the children by the difference.
    void SetPosition(int32_t value);
    int32_t Range() const;
    bool IsScrollBarVisible() const;

private:
    friend class TScrollBox;
    TControlScrollBar(TScrollBox* box, bool horizontal) : FBox(box), FHorizontal(horizontal) {}

    TScrollBox* FBox;
    bool FHorizontal;
    int32_t FPosition = 0;
    int32_t FRange = 0;
    bool FVisible = false;
};

// A sunken frame whose children scroll. Children's positions are relative to the visible client
// area, so scrolling moves them; scroll bars appear when a child reaches beyond the client area.
class TScrollBox : public TWinControl {
public:
    explicit TScrollBox(TComponent* owner);
    ~TScrollBox() override;

    TControlScrollBar& HorzScrollBar() { return FHorzScrollBar; }
    TControlScrollBar& VertScrollBar() { return FVertScrollBar; }

    int32_t ClientWidth() const override { return FClientWidth; }
    int32_t ClientHeight() const override { return FClientHeight; }
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

    // Platform-internal: the ranges follow the children; recomputed after every change of them.
    void UpdateScrollBars();
    // Platform-internal: the user moved a bar.
    void UserScrolled(int32_t horizontal, int32_t vertical);
    QWidget* ClientWidget() const override;

private:
    friend class TControlScrollBar;
    void ScrollTo(int32_t horizontal, int32_t vertical);

    TControlScrollBar FHorzScrollBar{this, true};
    TControlScrollBar FVertScrollBar{this, false};
    int32_t FClientWidth = 0;
    int32_t FClientHeight = 0;
    bool FUpdating = false;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Creates the platform's application unless one exists (tests bring their own) and sets the
    // program's icon, the resource "MAINICON".
    void Initialize();

    // The first form created becomes the main form.
    template <class T>
    void CreateForm(T*& reference)
    {
        reference = nullptr;
        T* form = new T(this);
        reference = form;
        if (!FMainForm)
            FMainForm = form;
    }
    TForm* MainForm() const { return FMainForm; }

    // Shows the main form and processes messages until it closes; then frees the forms (and the
    // platform's application if Initialize made it), as the end of the program does.
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }
    void ProcessMessages();

    // By default the program file's name without folder, cut at its first dot, every letter after
    // the first in lower case.
    std::string Title() const;
    void SetTitle(const std::string& value) { FTitle = value; }
    static std::string TitleFromFileName(const std::string& path);

    // Shows the exception's message in a modal error box titled with the application's title.
    void ShowException(const std::exception& error);
    // While set, message boxes go to the hook instead of the screen (tests record them so).
    void SetMessageBoxHook(TMessageBoxHook hook) { ::SetMessageBoxHook(std::move(hook)); }
    // The message as the box shows it: a "." is appended when the last character's code is
    // higher than that of ".".
    static std::string BoxText(const std::string& message);

    // Platform-internal: a form is going away.
    void FormDestroyed(TForm* form);

private:
    // Frees the forms while the platform's application is alive, then that application if
    // Initialize made it.
    void FreeFormsAndQt();

    std::string FTitle;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    bool FOwnsQtApplication = false;
};

extern TApplication Application;
