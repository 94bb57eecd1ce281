#pragma once
// What every store agrees on about the schema: the tables queries may read, each with the
// column that names its company, and what makes a document series a sales series.
#include <array>
#include <string_view>

namespace velquora::store {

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

}  // namespace velquora::store
