// Where Qt calls into our code (event handlers, paints, mouse events) no exception may pass:
// it is caught there and handed to one handler, which the application object sets to show it.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

using TExceptionHandler = std::function<void(const std::exception& error)>;

void SetExceptionHandler(TExceptionHandler handler);
// Hands an exception to the handler; without one, writes its message to standard error.
void HandleException(const std::exception& error);

// Whether the user asked for diagnostic messages: SNIPVIEW_MESSAGES=1 does, and so do Qt's own
// switches, a QT_LOGGING_RULES or QT_LOGGING_CONF that is set or a QT_DEBUG_PLUGINS other than 0;
// SNIPVIEW_MESSAGES=0 keeps the messages out even then. Read from the environment on every call.
bool MessagesRequested();

// Unless messages are requested, Qt's own messages (a missing runtime directory, a remark on a
// file) never reach the terminal; only a fatal one is still written, as Qt ends the program. Best
// called before the Qt application is created, which already may warn.
void SilenceQtMessages();

// One of our own warnings, "subject: detail": something a file held that was worked around (a
// damaged chunk, a record left out). Handed to Qt's message handler, under the logging category
// "snipview", only when messages are requested; dropped otherwise, in any host application. Safe
// to call from a C library's callback: it never throws.
void Warn(const char* subject, const char* detail) noexcept;
// Runs f for an object with a hook of its own: what f raises goes to the hook, or to
// HandleException while none is set.
template <class F>
void RunGuarded(const TExceptionHandler& hook, F&& f) noexcept
{
    const auto report = [&hook](const std::exception& error) {
        if (!hook) {
            HandleException(error);
            return;
        }
        // A hook that fails itself must not take the program down.
        try {
            hook(error);
        } catch (...) {
        }
    };
    try {
        f();
    } catch (const std::exception& error) {
        report(error);
    } catch (...) {
        report(std::runtime_error("Unknown error"));
    }
}

// Runs f, catching whatever it raises at the boundary.
template <class F>
void RunGuarded(F&& f) noexcept
{
    RunGuarded(TExceptionHandler{}, std::forward<F>(f));
}
