#pragma once
// The tables of a Velquora database on PostgreSQL, and the role that queries run as.
#include "server/store/BusinessTables.h"

namespace velquora::store::postgres {

class Connection;

// Queries run as this role: it reads the business tables, and row-level security shows
// it only the rows of the company set in kCompanySetting for the transaction.
inline constexpr const char* kReaderRole = "velquora_reader";
inline constexpr const char* kCompanySetting = "velquora.company";

bool hasSchema(Connection& connection);
// Creates the tables, the reader role and its policies; the caller holds the transaction.
// Needs a role that may create roles and revoke from PUBLIC (a superuser).
void createSchema(Connection& connection);
// Revokes from PUBLIC in this database, and grants back to the current role (which the
// server logs in as), the advisory-lock functions and the statistics and size functions
// and views that count every company's rows. createSchema does it; an upgrade of a
// database made before does it too. Needs a superuser; repeating it changes nothing.
void hideFromQueries(Connection& connection);
// Throws StoreError when the database is not set up so that queries stay inside a
// company: a server must not start on such a database.
void checkQuerySafety(Connection& connection);

}  // namespace velquora::store::postgres
