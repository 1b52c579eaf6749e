/*
 * Shows modal message boxes, or hands them to a hook while one is set. The hook lives in one
 * process-wide slot that ShowMessageBox looks at on each call.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace {

TMessageBoxHook& Hook()
{
    // Built at first use, so it is ready even for a call made while other globals are being
    // constructed.
    static TMessageBoxHook hook;
    return hook;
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
    return QMessageBox::NoIcon;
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
    // Without this, Qt could take a text containing "<b>" for markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void SetMessageBoxHook(TMessageBoxHook hook)
{
    Hook() = std::move(hook);
}
