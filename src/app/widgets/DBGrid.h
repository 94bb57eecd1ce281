#pragma once
// A read-only grid over a DataSetModel: columns follow the table's fields, the current row
// follows the table's cursor both ways, Ctrl+Delete removes a row from the table after the
// desktop's OK/Cancel question, a double click anywhere but on a scroll bar is reported, and typing jumps to
// the first row that starts with what was typed (letter case ignored; a pause longer than the desktop's
// keyboard input interval starts afresh).
#include <QElapsedTimer>
#include <QTableView>

#include "app/Desktop.h"
#include "app/ErrorBox.h"
#include "app/HandlerGuard.h"

namespace dvk::app {

class DataSetModel;

class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);

    void setDataSource(DataSetModel* model);
    DataSetModel* dataSource() const { return source_; }

    // Hides or shows a column of the current build; an index outside it raises
    // "List index out of bounds (n)". Every open or close of the table shows all again, and
    // the one empty column of a closed table always stays.
    void setColumnVisible(int column, bool visible);
    int gridColumnCount() const;

    // Shows the errors of the grid's own key and mouse actions and asks the delete question;
    // the default uses the system desktop.
    void setGuard(const HandlerGuard& guard);

    // The column incremental search reads: the current column when it is visible, else
    // the first visible one; -1 when none is.
    int searchColumn() const;

signals:
    // A double click on the rows, the empty area below them, the title row or the row
    // indicators, after the click has made its row current. Not on a scroll bar.
    void dblClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildColumns();
    void followTable(int row);
    void deleteCurrentRow();
    int firstVisibleColumn() const;

    DataSetModel* source_ = nullptr;
    QObject* corner_ = nullptr;  // the corner between titles and indicators
    SystemDesktop systemDesktop_;
    HandlerGuard guard_{systemDesktop_, this, applicationTitle()};
    bool following_ = false;  // moving the view to the table's row; do not move the table back
    QString typed_;           // incremental search text, reset after a pause
    QElapsedTimer sinceTyped_;
};

}  // namespace dvk::app
