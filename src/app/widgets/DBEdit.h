#pragma once
// A one-line edit bound to one field of a table: shows the field's text form, puts the
// table into edit on the first change, writes back when it loses the focus.
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <string>

#include "app/HandlerGuard.h"
#include "clientdata/DataSetObserver.h"

namespace dvk::clientdata {
class ClientDataSet;
class Field;
}  // namespace dvk::clientdata

namespace dvk::app {

class DBEdit : public QLineEdit, private clientdata::DataSetObserver {
public:
    // table must outlive the box.
    DBEdit(clientdata::ClientDataSet& table, std::string fieldName, const HandlerGuard& guard,
           QWidget* parent = nullptr);
    ~DBEdit() override;
    DBEdit(const DBEdit&) = delete;
    DBEdit& operator=(const DBEdit&) = delete;

    // Whether a typed character can go into the field: any character of the code page for
    // text and dates; sign, digits, exponent and the decimal separator for floating point.
    bool acceptsCharacter(QChar c) const;
    // Puts the field's current value back into the box.
    void reset();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    clientdata::Field* field() const;
    bool hasRecord() const;
    void startEdit();
    void commit(Qt::FocusReason reason);
    void refuse(Qt::FocusReason reason, const std::exception_ptr& error);
    void takeFocusBack();
    void finishRefusal();
    void applyFieldSize();
    void follow();  // reset() on a table change, unless our own edit() caused it

    void structureChanged(clientdata::ClientDataSet&) override;
    void fieldChanged(clientdata::ClientDataSet&, clientdata::Field& field, int row) override;
    void currentRowChanged(clientdata::ClientDataSet&, int row) override;
    void stateChanged(clientdata::ClientDataSet&) override;
    void rowRemoved(clientdata::ClientDataSet&, int row) override;

    clientdata::ClientDataSet& table_;
    std::string fieldName_;
    HandlerGuard guard_;
    bool startingEdit_ = false;  // our own edit() must not reload the text being typed
    bool refusing_ = false;      // a refused text's error is on its way; leaving again adds none
    std::exception_ptr refusedError_;
    QTimer refusal_;                  // shows refusedError_ once the focus change that led to it is over
    QPointer<QObject> swallowClick_;  // eats the rest of the click that led to the refusal
};

}  // namespace dvk::app
