/*
 * Takes the exceptions caught where Qt calls in, and decides whether diagnostics are shown.
 * HandleException tries the one process-wide handler and falls back to standard error when there
 * is none or it throws. Warn asks MessagesRequested on each call, whereas SilenceQtMessages
 * decides once, when it is called.
 */
#include "base/Boundary.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace {

Q_LOGGING_CATEGORY(LogSnipView, "snipview")

TExceptionHandler& Handler()
{
    // Built on first use, so it is ready even for a call made during static initialisation.
    static TExceptionHandler handler;
    return handler;
}

void DropQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

void SetExceptionHandler(TExceptionHandler handler)
{
    Handler() = std::move(handler);
}

void HandleException(const std::exception& error)
{
    // A handler that fails itself must not take the program down.
    try {
        if (Handler()) {
            Handler()(error);
            return;
        }
    } catch (...) {
    }
    std::fprintf(stderr, "%s\n", error.what());
}

bool MessagesRequested()
{
    const QByteArray own = qgetenv("SNIPVIEW_MESSAGES");
    // An empty value counts as unset, and anything else but exactly "0" switches messages on.
    if (!own.isEmpty())
        return own != "0";
    // QT_DEBUG_PLUGINS as Qt reads it: a number, on unless 0.
    return !qEnvironmentVariableIsEmpty("QT_LOGGING_RULES") || !qEnvironmentVariableIsEmpty("QT_LOGGING_CONF") ||
           qEnvironmentVariableIntValue("QT_DEBUG_PLUGINS") != 0;
}

void SilenceQtMessages()
{
    if (!MessagesRequested())
        qInstallMessageHandler(DropQtMessage);
}

void Warn(const char* subject, const char* detail) noexcept
{
    try {
        if (MessagesRequested())
            qCWarning(LogSnipView, "%s: %s", subject, detail);
    } catch (...) {
    }
}
