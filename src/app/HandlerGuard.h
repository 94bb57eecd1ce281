#pragma once
// Every event handler runs through a guard: an exception leaving it is shown in the error
// box and goes no further, so none crosses Qt's event loop.
#include <exception>
#include <functional>

class QWidget;

namespace dvk::app {

class Desktop;

class HandlerGuard {
public:
    HandlerGuard(Desktop& desktop, QWidget* owner) : desktop_(&desktop), owner_(owner) {}

    // Runs handler; returns false when it raised (the error has then been shown).
    bool run(const std::function<void()>& handler) const;
    // Shows an error caught earlier, for handlers that must first restore their widget.
    void show(const std::exception_ptr& error) const;

    Desktop& desktop() const { return *desktop_; }

private:
    Desktop* desktop_;
    QWidget* owner_;
};

}  // namespace dvk::app
