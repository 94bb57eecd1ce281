#include "app/widgets/DBGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>
#include <string>

#include "app/models/DataSetModel.h"
#include "clientdata/ClientDataSet.h"
#include "text/Error.h"

namespace dvk::app {

namespace {

// Width of a column that shows no field: the grid's default column width.
constexpr int kPlaceholderWidth = 64;

}  // namespace

DBGrid::DBGrid(QWidget* parent) : QTableView(parent)
{
    setEditTriggers(NoEditTriggers);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);

    // The chosen row stays as visible when focus moves to a button.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);

    // Fixed sizes keep a 100,000-row table from being measured row by row.
    const int rowHeight = fontMetrics().height() + 3;
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);

    // The title row, the row indicators and the corner between them belong to the grid: a
    // double click there chooses too.
    horizontalHeader()->viewport()->installEventFilter(this);
    verticalHeader()->viewport()->installEventFilter(this);
    corner_ = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (corner_ != nullptr) corner_->installEventFilter(this);
}

void DBGrid::setDataSource(DataSetModel* model)
{
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = model;
    setModel(model);
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, &DBGrid::rebuildColumns);
        connect(model, &DataSetModel::currentRecordChanged, this, &DBGrid::followTable);
        rebuildColumns();
        followTable(model->dataSet().active() ? model->dataSet().recNo() : -1);
    }
}

int DBGrid::gridColumnCount() const
{
    return model() ? model()->columnCount() : 0;
}

void DBGrid::setColumnVisible(int column, bool visible)
{
    if (column < 0 || column >= gridColumnCount())
        throw Error(ErrorKind::Platform, "List index out of bounds (" + std::to_string(column) + ")");
    // The empty column of a closed table is no field's: it stays, so the grid never vanishes.
    if (!source_->hasFieldColumns()) return;
    setColumnHidden(column, !visible);
    // A current cell in a hidden column would leave incremental search and Tab nowhere.
    const QModelIndex current = currentIndex();
    if (current.isValid() && isColumnHidden(current.column())) followTable(current.row());
}

void DBGrid::setGuard(const HandlerGuard& guard)
{
    guard_ = guard;
}

int DBGrid::firstVisibleColumn() const
{
    const int columns = gridColumnCount();
    for (int visual = 0; visual < columns; ++visual) {
        const int logical = horizontalHeader()->logicalIndex(visual);
        if (!isColumnHidden(logical)) return logical;
    }
    return -1;
}

int DBGrid::searchColumn() const
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && !isColumnHidden(current.column())) return current.column();
    return firstVisibleColumn();
}

void DBGrid::rebuildColumns()
{
    if (!source_) return;
    const int columns = source_->columnCount();
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int c = 0; c < columns; ++c) {
        setColumnHidden(c, false);
        int width = kPlaceholderWidth;
        if (source_->hasFieldColumns()) {
            width = source_->dataSet().field(c).displayWidth() * digit + 4;
            width = std::max(width, horizontalHeader()->sectionSizeHint(c));
        }
        setColumnWidth(c, width);
    }
    typed_.clear();
}

void DBGrid::followTable(int row)
{
    following_ = true;
    if (row < 0 || !source_ || row >= source_->rowCount()) {
        if (selectionModel()) selectionModel()->clear();
    } else {
        int column = searchColumn();
        if (column < 0) column = 0;
        const QModelIndex target = source_->index(row, column);
        setCurrentIndex(target);
        // Before the first show the viewport has no height yet and would scroll the row to the top.
        if (isVisible()) scrollTo(target);
    }
    following_ = false;
}

void DBGrid::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    if (currentIndex().isValid()) scrollTo(currentIndex());
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (following_ || !source_ || !current.isValid()) return;
    auto& table = source_->dataSet();
    if (table.active() && current.row() != table.recNo()) guard_.run([&] { table.moveTo(current.row()); });
}

void DBGrid::keyPressEvent(QKeyEvent* event)
{
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Delete && modifiers == Qt::ControlModifier) {
        guard_.run([this] { deleteCurrentRow(); });
        event->accept();
        return;
    }
    // Read-only: Insert adds no row (moving past the last row adds none either, as the
    // view never appends).
    if (event->key() == Qt::Key_Insert) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::deleteCurrentRow()
{
    if (!source_ || !source_->hasFieldColumns() || source_->dataSet().isEmpty()) return;
    if (!guard_.desktop().askOkCancel(this, QStringLiteral("Delete record?"))) return;
    source_->dataSet().deleteCurrent();
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit dblClick();
}

bool DBGrid::eventFilter(QObject* watched, QEvent* event)
{
    // The view watches other parts of itself too (its scroll bars among them): only these choose.
    const bool chooses = watched == horizontalHeader()->viewport() ||
                         watched == verticalHeader()->viewport() ||
                         (watched == corner_ && corner_ != nullptr);
    if (chooses && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        emit dblClick();
    return QTableView::eventFilter(watched, event);
}

void DBGrid::keyboardSearch(const QString& search)
{
    if (!sinceTyped_.isValid() || sinceTyped_.elapsed() > QApplication::keyboardInputInterval())
        typed_.clear();
    sinceTyped_.restart();
    if (!source_ || search.isEmpty()) return;
    const int column = searchColumn();
    if (column < 0) return;
    const QString wanted = typed_ + search;
    const int rows = source_->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QString cell = source_->data(source_->index(row, column)).toString();
        if (cell.startsWith(wanted, Qt::CaseInsensitive)) {
            typed_ = wanted;
            setCurrentIndex(source_->index(row, column));
            scrollTo(currentIndex());
            return;
        }
    }
    // Nothing starts so: keep what matched so far, so the next key can still correct it.
    QApplication::beep();
}

}  // namespace dvk::app
