/*
 * Gives a button an event filter that turns an Enter key press without modifiers into click(); the
 * filter object is a child of the button it watches and dies with it.
 */
#include "app/EnterClicks.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace dvk::app {
namespace {

class EnterClicks final : public QObject {
public:
    explicit EnterClicks(QAbstractButton* button) : QObject(button), button_(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != button_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Keypad Enter arrives with KeypadModifier set, so that bit is masked out before the
        // comparison.
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
            return false;
        button_->click();
        return true;
    }

private:
    QAbstractButton* button_;
};

}  // namespace

void clickOnEnter(QAbstractButton* button)
{
    button->installEventFilter(new EnterClicks(button));
}

}  // namespace dvk::app
