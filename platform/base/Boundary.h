// Where Qt calls into our code (event handlers, paints, mouse events) no exception may pass:
// it is caught there and handed to one handler, which the application object sets to show it.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>

using TExceptionHandler = std::function<void(const std::exception& error)>;

void SetExceptionHandler(TExceptionHandler handler);
// Hands an exception to the handler; without one, writes its message to standard error.
void HandleException(const std::exception& error);

// Qt's own messages (a missing runtime directory, a remark on a file) never reach the terminal;
// only a fatal one is still written, as Qt ends the program. Best called before the Qt
// application is created, which already may warn.
void SilenceQtMessages();

// Runs f, catching whatever it raises at the boundary.
template <class F>
void RunGuarded(F&& f) noexcept
{
    try {
        f();
    } catch (const std::exception& error) {
        HandleException(error);
    } catch (...) {
        HandleException(std::runtime_error("Unknown error"));
    }
}
