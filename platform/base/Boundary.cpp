#include "base/Boundary.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace {

TExceptionHandler& Handler()
{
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

void SilenceQtMessages()
{
    qInstallMessageHandler(DropQtMessage);
}
