#pragma once
// The tables of a Velquora database on PostgreSQL, and the role that queries run as.
#include <cstdint>
#include <string>

#include "server/store/BusinessTables.h"
#include "server/store/Store.h"

namespace velquora::store::postgres {

class Connection;

// Queries run as this role: it reads the business tables, and row-level security shows
// it only the rows of the company set in kCompanySetting for the transaction.
inline constexpr const char* kReaderRole = "velquora_reader";
inline constexpr const char* kCompanySetting = "velquora.company";
// Held (pg_advisory_xact_lock) while tables are created or upgraded. Any constant: it only
// has to be the same in every process.
inline constexpr int64_t kSchemaLock = 0x56514C5153;

bool hasSchema(Connection& connection);
// Creates the tables, the reader role and its policies; the caller holds the transaction.
// Needs a superuser, or the owner of a database a superuser prepared (prepareForOwner).
// Throws StoreError, naming what is missing, when the result would not pass
// checkQuerySafety: the caller's transaction then keeps nothing.
void createSchema(Connection& connection);
// Run by a superuser, once per database: what createSchema cannot do as `owner` when that is
// no superuser: the reader role (which owner may grant itself), the rights on pg_catalog's
// functions and views that queries must not have, the query memory limits. Throws StoreError
// for a name that is not a plain role name, a role that does not exist, or no superuser.
void prepareForOwner(Connection& connection, const std::string& owner);
// Revokes from PUBLIC in this database, and grants back to the current role (which the
// server logs in as), the advisory-lock, notification and large-object functions and the
// statistics, size, transaction-id and WAL functions and views that count every company's
// work; sets the database's work_mem and temp_file_limit. createSchema does it; an upgrade
// of a database made before does it too. Needs a superuser; repeating it changes nothing.
void hideFromQueries(Connection& connection);
// What of the above a query could still use, with its remedy, as an error text; empty when
// nothing.
std::string notHiddenFromQueries(Connection& connection);
// The version of the tables: the one row of VELQUORA_SCHEMA; 1 for a database made before
// that table; 0 for one without tables.
int schemaVersion(Connection& connection);
// VELQUORA_SCHEMA with its one row; the caller holds the transaction.
void createVersionTable(Connection& connection, int version);
// Throws StoreError when the database is not set up so that queries stay inside a
// company: a server must not start on such a database.
void checkQuerySafety(Connection& connection);

}  // namespace velquora::store::postgres
