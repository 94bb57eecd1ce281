#pragma once
// The tables of a Velquora database on PostgreSQL, and the role that queries run as.
#include <array>
#include <string_view>

namespace velquora::store::postgres {

class Connection;

// Queries run as this role: it reads the business tables, and row-level security shows
// it only the rows of the company set in kCompanySetting for the transaction.
inline constexpr const char* kReaderRole = "velquora_reader";
inline constexpr const char* kCompanySetting = "velquora.company";

struct BusinessTable {
    std::string_view name;
    std::string_view companyColumn;
};
inline constexpr std::array<BusinessTable, 7> kBusinessTables{{
    {"COMPANY", "ID"},
    {"CUSTOMER", "COMID"},
    {"MATERIAL", "COMID"},
    {"FINCUSTDOCTYPE", "COMID"},
    {"DOCSERIES", "COMID"},
    {"FINTRADE", "COMID"},
    {"STORETRADELINES", "COMID"},
}};

inline constexpr int kCustomerDomain = 2;
inline constexpr int kSalesTypeCode = 7;

bool hasSchema(Connection& connection);
// Creates the tables, the reader role and its policies; the caller holds the transaction.
// Needs a role that may create roles and revoke from PUBLIC (a superuser).
void createSchema(Connection& connection);
// Throws StoreError when the database is not set up so that queries stay inside a
// company: a server must not start on such a database.
void checkQuerySafety(Connection& connection);

}  // namespace velquora::store::postgres
