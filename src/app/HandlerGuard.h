#pragma once
// Every event handler runs through a guard: an exception leaving it is shown in the error
// box and goes no further, so none crosses Qt's event loop.
#include <QString>
#include <exception>
#include <functional>
#include <utility>

class QWidget;

namespace dvk::app {

class Desktop;

class HandlerGuard {
public:
    // title: the error box's caption, the program's title.
    HandlerGuard(Desktop& desktop, QWidget* owner, QString title)
        : desktop_(&desktop), owner_(owner), title_(std::move(title))
    {
    }

    // The same desktop and title for the errors of another window.
    HandlerGuard forOwner(QWidget* owner) const { return HandlerGuard(*desktop_, owner, title_); }

    // Runs handler; returns false when it raised (the error has then been shown).
    bool run(const std::function<void()>& handler) const;
    // Shows an error caught earlier, for handlers that must first restore their widget.
    void show(const std::exception_ptr& error) const;

    Desktop& desktop() const { return *desktop_; }

private:
    Desktop* desktop_;
    QWidget* owner_;
    QString title_;
};

}  // namespace dvk::app
