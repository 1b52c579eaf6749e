// Message boxes. Tests replace the box by a hook that records it, so nothing blocks.
#pragma once

#include <functional>
#include <string>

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
