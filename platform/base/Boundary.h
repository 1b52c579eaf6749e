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

// Qt's own messages (a missing runtime directory, a remark on a file) never reach the terminal;
// only a fatal one is still written, as Qt ends the program. Best called before the Qt
// application is created, which already may warn.
void SilenceQtMessages();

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
