#pragma once
// A drop-down bound to a key field: lists one column of a list table, shows the row whose key
// equals the bound field, and writes the chosen row's key into it.
#include <QComboBox>
#include <string>

#include "app/HandlerGuard.h"
#include "clientdata/DataSetObserver.h"

namespace dvk::clientdata {
class ClientDataSet;
class Field;
}  // namespace dvk::clientdata

namespace dvk::app {

struct LookupBinding {
    clientdata::ClientDataSet& table;      // holds the bound field
    std::string dataField;                 // e.g. DSRID
    clientdata::ClientDataSet& listTable;  // the rows offered
    std::string keyField;                  // e.g. CODEID
    std::string listField;                 // e.g. DESCR
};

class DBLookupComboBox : public QComboBox, private clientdata::DataSetObserver {
public:
    static constexpr int kVisibleRows = 7;

    // Both tables must outlive the box.
    DBLookupComboBox(const LookupBinding& binding, const HandlerGuard& guard, QWidget* parent = nullptr);
    ~DBLookupComboBox() override;
    DBLookupComboBox(const DBLookupComboBox&) = delete;
    DBLookupComboBox& operator=(const DBLookupComboBox&) = delete;

private:
    void rebuildList();
    void showCurrent();
    void choose(int index);

    void structureChanged(clientdata::ClientDataSet& table) override;
    void rowInserted(clientdata::ClientDataSet& table, int row) override;
    void rowRemoved(clientdata::ClientDataSet& table, int row) override;
    void fieldChanged(clientdata::ClientDataSet& table, clientdata::Field& field, int row) override;
    void currentRowChanged(clientdata::ClientDataSet& table, int row) override;
    void stateChanged(clientdata::ClientDataSet& table) override;
    void changed(clientdata::ClientDataSet& table);

    LookupBinding binding_;
    HandlerGuard guard_;
};

}  // namespace dvk::app
