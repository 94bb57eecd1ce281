#pragma once
// A query result as the data packet clients load: field types and widths from the
// declared column types, widened where the values do not fit them.
#include <string>

#include "clientdata/ClientDataSet.h"
#include "server/engine/Engine.h"
#include "server/store/Store.h"

namespace velquora::engine {

// Field definitions for the result's columns (names in 1253, as the table holds text).
std::vector<dvk::clientdata::FieldDef> resultFields(const store::ResultRows& rows);
std::vector<dvk::clientdata::FieldDef> resultFields(const store::QueryResult& result);

// The packet in its 8-bit form with the text as UTF-8 characters.
std::string resultPacket(const store::ResultRows& rows);

// The same bytes in pieces of about pieceBytes, made as they are asked for; the rows stay
// until the last piece. A small packet, or one that takes the table's way, comes whole.
PiecewiseReply resultPieces(store::ResultRows rows, std::size_t pieceBytes);

}  // namespace velquora::engine
