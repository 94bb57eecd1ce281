/*
 * Serves a table's records to Qt views straight from the table, keeping no copy of the cells; the
 * one piece of state of its own is the row that carries the marker. The table reports each change
 * in two steps, before and after, and these become Qt's begin and end calls, so the pairs must
 * stay matched and in order. Row changes shift the marker with its record, while cursor moves
 * repaint the two headers concerned and are passed on as a signal.
 */
#include "app/models/DataSetModel.h"

#include "app/AnsiText.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/FieldTraits.h"

namespace dvk::app {

namespace {

using clientdata::ClientDataSet;
using clientdata::FieldType;

// Numbers stand right-aligned, as in the platform's grids.
bool isNumeric(FieldType type)
{
    switch (clientdata::fieldClass(type)) {
        case clientdata::FieldClass::SignedInt:
        case clientdata::FieldClass::UnsignedInt:
        case clientdata::FieldClass::Float:
        case clientdata::FieldClass::Decimal: return true;
        default: return false;
    }
}

// U+25B6, the current-row marker of the row indicator.
constexpr char16_t kIndicator = u'\u25B6';

}  // namespace

DataSetModel::DataSetModel(ClientDataSet& table, QObject* parent) : QAbstractTableModel(parent), table_(table)
{
    table_.addObserver(this);
    // Observing tells only of later changes, so a table that is already open has its current row
    // read here.
    indicatorRow_ = table_.active() ? table_.recNo() : -1;
}

DataSetModel::~DataSetModel()
{
    table_.removeObserver(this);
}

bool DataSetModel::hasFieldColumns() const
{
    return table_.active() && table_.fieldCount() > 0;
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !hasFieldColumns()) return 0;
    return table_.recordCount();
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    // The placeholder column comes with zero rows, so no valid index exists for it and data()
    // never asks a closed table for a field.
    return hasFieldColumns() ? table_.fieldCount() : 1;
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    switch (role) {
        case Qt::DisplayRole: return fromAnsi(table_.cellText(index.row(), index.column()));
        case Qt::TextAlignmentRole:
            if (isNumeric(table_.field(index.column()).type()))
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        default: return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) {
        if (section < 0 || section >= rowCount()) return {};
        return section == indicatorRow_ ? QString(QChar(kIndicator)) : QString();
    }
    if (!hasFieldColumns() || section < 0 || section >= columnCount()) return QString();
    const auto& def = table_.field(section).def();
    return fromAnsi(def.displayLabel.empty() ? def.name : def.displayLabel);
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    // Never editable: the grids over these tables only show and choose rows.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void DataSetModel::structureAboutToChange(ClientDataSet&)
{
    beginResetModel();
}

void DataSetModel::structureChanged(ClientDataSet&)
{
    // Set before the reset ends, because views read the headers again then; the signal follows it,
    // so listeners can already build indexes on the new rows.
    indicatorRow_ = hasFieldColumns() ? table_.recNo() : -1;
    endResetModel();
    emit currentRecordChanged(indicatorRow_);
}

void DataSetModel::rowAboutToBeInserted(ClientDataSet&, int row)
{
    beginInsertRows({}, row, row);
}

void DataSetModel::rowInserted(ClientDataSet&, int row)
{
    // A row put in at or above the marked one pushes it down: marker 4, insert at 4 gives 5. With
    // no marker, -1 stays -1.
    if (indicatorRow_ >= row) ++indicatorRow_;
    endInsertRows();
}

void DataSetModel::rowAboutToBeRemoved(ClientDataSet&, int row)
{
    beginRemoveRows({}, row, row);
}

void DataSetModel::rowRemoved(ClientDataSet&, int row)
{
    // Marker 5 with row 2 removed becomes 4. If the marked row itself goes, -1 makes sure a new
    // current row of the same number still counts as a change in markIndicatorRow().
    if (indicatorRow_ > row)
        --indicatorRow_;
    else if (indicatorRow_ == row)
        indicatorRow_ = -1;  // the table reports its new current row next
    endRemoveRows();
}

void DataSetModel::fieldChanged(ClientDataSet&, clientdata::Field& field, int row)
{
    const QModelIndex cell = index(row, field.index());
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void DataSetModel::currentRowChanged(ClientDataSet&, int row)
{
    markIndicatorRow(row);
    emit currentRecordChanged(row);
}

void DataSetModel::markIndicatorRow(int row)
{
    if (row == indicatorRow_) return;
    const int old = indicatorRow_;
    indicatorRow_ = row;
    const int rows = rowCount();
    // The old row can be -1 or past the end by now, and Qt must be given only sections that exist.
    if (old >= 0 && old < rows) emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < rows) emit headerDataChanged(Qt::Vertical, row, row);
}

}  // namespace dvk::app
