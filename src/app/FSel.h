#pragma once
// TSelFRM, the record picker: one query result in a read-only grid, closed with OK
// ("Επιλογή", a double click) or Cancel ("Εξοδος", the close box). Escape and Enter do nothing.
#include <QDialog>
#include <memory>

#include "clientdata/ClientDataSet.h"
#include "text/FormatSettings.h"

class QPushButton;

namespace dvk::app {
class HandlerGuard;
class DataSetModel;
class DBGrid;
class Panel;
}  // namespace dvk::app

class TSelFRM : public QDialog {
    Q_OBJECT
public:
    explicit TSelFRM(QWidget* owner = nullptr,
                     const dvk::text::FormatSettings& formats = dvk::text::FormatSettings::invariant());
    ~TSelFRM() override;

    // Declares no fields: each lookup loads a data packet into it.
    dvk::clientdata::ClientDataSet ClientDataSet1;
    // The link between table and grid; declared after the table it observes, so it goes first.
    std::unique_ptr<dvk::app::DataSetModel> DataSource1;

    dvk::app::Panel* Panel1 = nullptr;
    dvk::app::Panel* Panel3 = nullptr;
    dvk::app::Panel* Panel2 = nullptr;
    dvk::app::DBGrid* DBGrid1 = nullptr;
    QPushButton* BitBtn1 = nullptr;  // "Επιλογή"
    QPushButton* BitBtn2 = nullptr;  // "Εξοδος"

    void BitBtn1Click();
    void BitBtn2Click();
    void DBGrid1DblClick();

    // Errors of the picker's own actions and its questions go to guard's desktop, owned by
    // the picker; without it, to the system desktop.
    void setGuard(const dvk::app::HandlerGuard& guard);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();

    bool centred_ = false;
};
