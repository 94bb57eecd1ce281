#pragma once
// A query result as the data packet clients load: field types and widths from the
// declared column types, widened where the values do not fit them.
#include <string>

#include "clientdata/ClientDataSet.h"
#include "server/store/Store.h"

namespace velquora::engine {

// Field definitions for the result's columns (names in 1253, as the table holds text).
std::vector<dvk::clientdata::FieldDef> resultFields(const store::ResultRows& rows);
std::vector<dvk::clientdata::FieldDef> resultFields(const store::QueryResult& result);

// The packet in its 8-bit form with the text as UTF-8 characters.
std::string resultPacket(const store::ResultRows& rows);

}  // namespace velquora::engine
