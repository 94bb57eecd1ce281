#pragma once
// The writes of the SQLite store, each on a connection the caller holds.
#include "server/store/Store.h"

namespace velquora::store::sqlite {

class Connection;

InsertOutcome insertSalesDocument(Connection& connection, const NewSalesDocument& document,
                                  const InsertReply& reply);

}  // namespace velquora::store::sqlite
