#pragma once
// The tables of a Velquora database on SQLite, and which of them queries may read.
#include <array>
#include <string_view>

namespace velquora::store::sqlite {

class Connection;

// Tables a query may read, each with the column that names its company.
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

// Sales series: customer trade (domain 2) whose document type is a sale (code 7).
inline constexpr int kCustomerDomain = 2;
inline constexpr int kSalesTypeCode = 7;

bool hasSchema(Connection& connection);
// Creates every table and index; the caller holds the transaction.
void createSchema(Connection& connection);

}  // namespace velquora::store::sqlite
