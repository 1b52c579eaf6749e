// Forms and the application object: top-level windows, the message loop, and the boundary where an
// escaped exception becomes a message box.
#pragma once

#include "Controls.h"

#include <cstdint>
#include <exception>
#include <string>

using TFontStyles = int;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;
constexpr TFontStyles fsStrikeOut = 8;

constexpr uint8_t ANSI_CHARSET = 0;
constexpr uint8_t DEFAULT_CHARSET = 1;

struct TFont {
    std::string Name = "MS Sans Serif";
    // Negative: the height of the characters in pixels, without the internal leading.
    int32_t Height = -11;
    TColor Color = clWindowText;
    uint8_t Charset = DEFAULT_CHARSET;
    TFontStyles Style = 0;
    friend bool operator==(const TFont&, const TFont&) = default;
};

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

    // Raises OnShow, then shows the window; a shown form comes to the front.
    void Show();
    void Close();
    bool Showing() const;

    // Scales the font and every control's position and size by m/d.
    void ScaleBy(int32_t m, int32_t d);
    // Applies ScaleBy when the screen's density is not the stored one.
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

    // Shows the main form and processes messages until it closes.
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
    // The message as the box shows it: a "." is appended when the last character's code is
    // higher than that of ".".
    static std::string BoxText(const std::string& message);

    // Platform-internal: a form is going away.
    void FormDestroyed(TForm* form);

private:
    std::string FTitle;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    bool FOwnsQtApplication = false;
};

extern TApplication Application;
