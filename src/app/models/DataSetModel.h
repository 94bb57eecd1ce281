#pragma once
// A Qt table model over a ClientDataSet: a thin adapter of the table's change events that
// reads cells from the table's own storage on demand, so a large table opens at once.
#include <QAbstractTableModel>

#include "clientdata/DataSetObserver.h"

namespace dvk::clientdata {
class ClientDataSet;
}

namespace dvk::app {

class DataSetModel final : public QAbstractTableModel, private clientdata::DataSetObserver {
    Q_OBJECT
public:
    // The table must outlive the model.
    explicit DataSetModel(clientdata::ClientDataSet& table, QObject* parent = nullptr);
    ~DataSetModel() override;

    clientdata::ClientDataSet& dataSet() const { return table_; }
    // False while the table is closed or has no fields: the one column is then a placeholder.
    bool hasFieldColumns() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    // A table without fields still shows one empty column, as a grid over a closed table does.
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Horizontal: the field's display label (its name when none). Vertical: the row
    // indicator, a marker on the table's current row.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The table moved its cursor (also after a reset); -1 when it has no current row.
    void currentRecordChanged(int row);

private:
    void structureAboutToChange(clientdata::ClientDataSet&) override;
    void structureChanged(clientdata::ClientDataSet&) override;
    void rowAboutToBeInserted(clientdata::ClientDataSet&, int row) override;
    void rowInserted(clientdata::ClientDataSet&, int row) override;
    void rowAboutToBeRemoved(clientdata::ClientDataSet&, int row) override;
    void rowRemoved(clientdata::ClientDataSet&, int row) override;
    void fieldChanged(clientdata::ClientDataSet&, clientdata::Field& field, int row) override;
    void currentRowChanged(clientdata::ClientDataSet&, int row) override;

    void markIndicatorRow(int row);

    clientdata::ClientDataSet& table_;
    int indicatorRow_ = -1;  // the row whose header shows the marker
};

}  // namespace dvk::app
