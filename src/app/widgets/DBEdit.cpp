#include "app/widgets/DBEdit.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTimer>
#include <utility>

#include "app/AnsiText.h"
#include "app/Desktop.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/FieldTraits.h"

namespace dvk::app {
namespace {

using clientdata::FieldType;

using clientdata::FieldClass;

// What a key may add to the box follows the field's class: the one list of which type is which.
bool isIntegerClass(FieldType type)
{
    const FieldClass kind = clientdata::fieldClass(type);
    return kind == FieldClass::SignedInt || kind == FieldClass::UnsignedInt;
}

bool isFloatClass(FieldType type)
{
    const FieldClass kind = clientdata::fieldClass(type);
    return kind == FieldClass::Float || kind == FieldClass::Decimal;
}

// Eats the rest of a click that tried to take the focus from a box whose text was refused, so
// a button under the mouse does not act on the field's old value. Gone after the release, or
// when the error box comes up: the window it blocks never sees the release, and the next
// click (on the box's OK, or after the box on another box) is the user's next.
class SwallowClick final : public QObject {
public:
    explicit SwallowClick(QObject* parent) : QObject(parent) {}
    ~SwallowClick() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: return true;
            case QEvent::MouseButtonRelease:
                QCoreApplication::instance()->removeEventFilter(this);
                deleteLater();
                return true;
            default: return false;
        }
    }
};

}  // namespace

DBEdit::DBEdit(clientdata::ClientDataSet& table, std::string fieldName, const HandlerGuard& guard,
               QWidget* parent)
    : QLineEdit(parent), table_(table), fieldName_(std::move(fieldName)), guard_(guard)
{
    table_.addObserver(this);
    // Every change by the user, typed, pasted or cut, starts the record first.
    connect(this, &QLineEdit::textEdited, this, [this] { startEdit(); });
    refusal_.setSingleShot(true);
    refusal_.setInterval(0);
    connect(&refusal_, &QTimer::timeout, this, [this] { finishRefusal(); });
    applyFieldSize();
    reset();
}

DBEdit::~DBEdit()
{
    table_.removeObserver(this);
}

clientdata::Field* DBEdit::field() const
{
    return table_.active() ? table_.findField(fieldName_) : nullptr;
}

bool DBEdit::hasRecord() const
{
    return table_.active() && table_.recNo() >= 0;
}

bool DBEdit::acceptsCharacter(QChar c) const
{
    if (!fitsAnsi(QString(c))) return false;  // the field holds code page text only
    const clientdata::Field* f = field();
    if (f == nullptr) return true;
    const bool digitOrSign =
        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-');
    if (isIntegerClass(f->type())) return digitOrSign;
    if (isFloatClass(f->type()))
        return digitOrSign || c == QLatin1Char('E') || c == QLatin1Char('e') ||
               c == QLatin1Char(table_.formats().decimalSeparator);
    return true;
}

void DBEdit::reset()
{
    const clientdata::Field* f = field();
    const QString shown = f != nullptr && hasRecord() ? fromAnsi(f->asString()) : QString();
    if (text() != shown) setText(shown);  // also clears the modified flag
    setModified(false);
}

void DBEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        reset();
        selectAll();
        event->accept();
        return;
    }
    const QString typed = event->text();
    const bool isCharacter = typed.size() == 1 && typed.front().isPrint();
    const bool full = text().size() - selectedText().size() >= maxLength();
    if (isCharacter && (full || !acceptsCharacter(typed.front()))) {
        guard_.desktop().beep();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DBEdit::startEdit()
{
    startingEdit_ = true;
    const bool ok = guard_.run([this] { table_.edit(); });
    startingEdit_ = false;
    if (!ok) reset();
}

void DBEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Another window coming to the front (a message box among them) is no leaving of the box.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
    commit(event->reason());
}

void DBEdit::commit(Qt::FocusReason reason)
{
    if (!isModified() || refusing_) return;
    try {
        clientdata::Field* f = field();
        if (f == nullptr) return;
        const QString typed = text();
        if (typed.isEmpty())
            f->clear();
        else
            f->setString(toAnsi(typed));
        reset();  // the field's own text form, e.g. "1,50" -> "1,5"
    } catch (...) {
        refuse(reason, std::current_exception());
    }
}

void DBEdit::refuse(Qt::FocusReason reason, const std::exception_ptr& error)
{
    // The field kept its value; the box keeps the text and the focus so the user can mend it.
    refusing_ = true;
    selectAll();
    setFocus(Qt::OtherFocusReason);
    if (reason == Qt::MouseFocusReason && swallowClick_ == nullptr) {
        swallowClick_ = new SwallowClick(this);
        QCoreApplication::instance()->installEventFilter(swallowClick_);
    }
    // Once the focus change that led here is over (it may be a page of the window being
    // switched away), take the focus back for good, then show the error.
    refusedError_ = error;
    refusal_.start();
}

void DBEdit::finishRefusal()
{
    takeFocusBack();
    refusing_ = false;
    delete swallowClick_.data();
    const std::exception_ptr error = std::exchange(refusedError_, nullptr);
    if (error) guard_.show(error);
}

void DBEdit::takeFocusBack()
{
    // A box on a page that is no longer shown cannot hold the focus: show its page again.
    for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
        auto* tabs = qobject_cast<QTabWidget*>(up);
        if (tabs == nullptr) continue;
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i)->isAncestorOf(this)) tabs->setCurrentIndex(i);
        }
    }
    setFocus(Qt::OtherFocusReason);
    selectAll();
}

void DBEdit::applyFieldSize()
{
    const clientdata::Field* f = field();
    const int size =
        f != nullptr && clientdata::fieldClass(f->type()) == FieldClass::Text && f->def().size > 0
            ? f->def().size
            : 32767;
    setMaxLength(size);
}

void DBEdit::follow()
{
    if (!startingEdit_) reset();
}

void DBEdit::structureChanged(clientdata::ClientDataSet&)
{
    applyFieldSize();
    follow();
}

void DBEdit::fieldChanged(clientdata::ClientDataSet&, clientdata::Field& changed, int)
{
    if (&changed == field()) follow();
}

void DBEdit::currentRowChanged(clientdata::ClientDataSet&, int)
{
    follow();
}

void DBEdit::stateChanged(clientdata::ClientDataSet&)
{
    follow();
}

void DBEdit::rowRemoved(clientdata::ClientDataSet&, int)
{
    follow();
}

}  // namespace dvk::app
