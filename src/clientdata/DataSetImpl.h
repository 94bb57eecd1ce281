#pragma once
// The table's private state, shared by ClientDataSet.cpp and Field.cpp only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clientdata/ClientDataSet.h"

namespace dvk::clientdata {

struct ClientDataSet::Impl {
    std::string name;
    text::FormatSettings formats;
    std::function<text::DateTime()> today = text::systemToday;
    std::vector<std::unique_ptr<Field>> fields;
    bool declared = false;
    RowStore rows;
    RowStore saved;  // the current row as it was before edit(), for cancel()
    DataSetState state = DataSetState::Inactive;
    int current = -1;  // -1: no row
    bool eof = true;
    Permissions permissions;
    std::vector<DataSetObserver*> observers;
};

}  // namespace dvk::clientdata
