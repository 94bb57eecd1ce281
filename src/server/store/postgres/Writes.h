#pragma once
// The writes of the PostgreSQL store, each on a connection the caller holds.
#include "server/store/Store.h"

namespace velquora::store::postgres {

class Connection;

// One statement, so one transaction: the series row is locked and advanced, the header and
// its line written, or nothing at all.
InsertOutcome insertSalesDocument(Connection& connection, const NewSalesDocument& document,
                                  const InsertReply& reply);

}  // namespace velquora::store::postgres
