#pragma once
// How bound widgets and grid models follow a table. The table announces before and after;
// it knows nothing of who listens.
namespace dvk::clientdata {

class ClientDataSet;
class Field;

class DataSetObserver {
public:
    virtual ~DataSetObserver() = default;
    // Opening, closing and loading replace fields and rows wholesale.
    virtual void structureAboutToChange(ClientDataSet&) {}
    virtual void structureChanged(ClientDataSet&) {}
    virtual void rowAboutToBeInserted(ClientDataSet&, int /*row*/) {}
    virtual void rowInserted(ClientDataSet&, int /*row*/) {}
    virtual void rowAboutToBeRemoved(ClientDataSet&, int /*row*/) {}
    virtual void rowRemoved(ClientDataSet&, int /*row*/) {}
    virtual void fieldChanged(ClientDataSet&, Field&, int /*row*/) {}
    virtual void currentRowChanged(ClientDataSet&, int /*row*/) {}
    virtual void stateChanged(ClientDataSet&) {}
};

}  // namespace dvk::clientdata
