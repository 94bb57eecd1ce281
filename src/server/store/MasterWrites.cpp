/*
 * Writes companies, series, customers, items and users through whatever SqlSession it is given.
 * Document types are created on demand when a series needs one, and customers and items share one
 * pattern: count new and known codes, then upsert the batch. importCompanies chains these steps,
 * passing the id each new company gets to everything stored under it.
 */
#include "server/store/MasterWrites.h"

#include <string>

#include "server/store/BusinessTables.h"
#include "server/store/CodeIndex.h"
#include "server/store/MasterDocTypes.h"

namespace velquora::store {

namespace {

// Returns the id of the company's document type for this kind, inserting it when there is none.
// The match is on TNACODE, not on the code or description, so a type that was renamed is still
// found; with several matches the lowest CODEID wins.
int64_t docType(SqlSession& session, int64_t companyId, const DocTypeDefault& kind)
{
    // Zero stands for "no row", which relies on the database never giving zero as an id.
    int64_t found = 0;
    session.run("SELECT CODEID FROM FINCUSTDOCTYPE WHERE COMID = ? AND TNACODE = ? ORDER BY CODEID LIMIT 1",
                {companyId, int64_t{kind.tnaCode}}, [&](const SqlRow& row) { found = row.integer(0); });
    if (found != 0) return found;
    return session.insert(
        "INSERT INTO FINCUSTDOCTYPE (COMID, CODE, DESCR, TNACODE) VALUES (?, ?, ?, ?)",
        {companyId, std::string(kind.code), std::string(kind.description), int64_t{kind.tnaCode}}, "CODEID");
}

// New and known codes counted apart, against what the company has already.
template <class Row>
ImportSummary count(SqlSession& session, std::string_view table, int64_t companyId,
                    const std::vector<Row>& rows)
{
    // Loads the company's codes in one query, so the batch needs no lookup per row.
    CodeIndex stored(rows.size());
    session.run("SELECT CODE FROM " + std::string(table) + " WHERE COMID = ?", {companyId},
                [&](const SqlRow& row) { stored.add(row.text(0), 0); });
    ImportSummary summary;
    for (const auto& row : rows) (stored.contains(row.code) ? summary.updated : summary.added) += 1;
    return summary;
}

// The columns after the first three (company, code, name) are updated when the import brings them.
void addUpdates(SqlUpsert& upsert, std::initializer_list<bool> brought)
{
    // The name is updated on every import, as it has no flag of its own.
    upsert.updates.push_back(upsert.columns[2]);
    std::size_t column = 3;
    // column advances for absent columns too, keeping flags and columns in step: for customers,
    // {true, false, true} updates NAME, AFM and PHONE and leaves CITY alone. The flags must
    // therefore follow the order of the columns from index 3.
    for (bool present : brought) {
        if (present) upsert.updates.push_back(upsert.columns[column]);
        ++column;
    }
}

}  // namespace

// Looks the code up before inserting, so that the error can name the company that holds it.
int64_t insertCompany(SqlSession& session, const Company& company)
{
    int64_t taken = 0;
    session.run("SELECT ID FROM COMPANY WHERE CODE = ?", {company.code},
                [&](const SqlRow& row) { taken = row.integer(0); });
    if (taken != 0)
        throw StoreError("The company code " + company.code + " is taken (company " + std::to_string(taken) +
                         ")");
    return session.insert("INSERT INTO COMPANY (CODE, NAME) VALUES (?, ?)", {company.code, company.name},
                          "ID");
}

int64_t insertSeries(SqlSession& session, int64_t companyId, const DemoSeries& series)
{
    // Checked before docType runs, so a refused series does not leave a new document type behind.
    if (anyRow(session, "SELECT 1 FROM DOCSERIES WHERE COMID = ? AND CODE = ?", {companyId, series.code}))
        throw StoreError("Company " + std::to_string(companyId) + " has a series " + series.code +
                         " already");
    const int64_t type = docType(session, companyId, series.sales ? kSalesDocType : kReturnDocType);
    return session.insert(
        "INSERT INTO DOCSERIES (COMID, CODE, DESCR, DOMAINTYPE, DOCTYPEID) VALUES (?, ?, ?, ?, ?)",
        {companyId, series.code, series.description, int64_t{kCustomerDomain}, type}, "CODEID");
}

ImportSummary upsertCustomers(SqlSession& session, int64_t companyId, const CustomerImport& batch, bool write)
{
    // Must come before the upsert: counted afterwards, the new codes would be found stored and
    // reported as updated.
    const ImportSummary summary = count(session, "CUSTOMER", companyId, batch.rows);
    if (!write || batch.rows.empty()) return summary;
    // The callback fills the cells of row r in the order of the column list. The code and name
    // cells are views into batch, which has to stay alive until session.upsert returns. The last
    // value tells the session whether any code in the batch is stored already.
    SqlUpsert upsert{"CUSTOMER",
                     {"COMID", "CODE", "NAME", "AFM", "CITY", "PHONE"},
                     batch.rows.size(),
                     [&](std::size_t r, std::span<SqlCell> cells) {
                         const DemoCustomer& c = batch.rows[r];
                         cells[0] = companyId;
                         cells[1] = std::string_view(c.code);
                         cells[2] = std::string_view(c.name);
                         cells[3] = textOrNull(c.taxId);
                         cells[4] = textOrNull(c.city);
                         cells[5] = textOrNull(c.phone);
                     },
                     {},
                     summary.updated != 0};
    addUpdates(upsert, {batch.taxId, batch.city, batch.phone});
    session.upsert(upsert);
    return summary;
}

ImportSummary upsertItems(SqlSession& session, int64_t companyId, const ItemImport& batch, bool write)
{
    const ImportSummary summary = count(session, "MATERIAL", companyId, batch.rows);
    if (!write || batch.rows.empty()) return summary;
    // All six cells are filled even for columns the import does not bring; the flags only decide
    // what is overwritten on a known item, so a new one gets the row's value.
    SqlUpsert upsert{"MATERIAL",
                     {"COMID", "CODE", "DESCRIPTION", "MUNIT", "WHSPRICE", "RTLPRICE"},
                     batch.rows.size(),
                     [&](std::size_t r, std::span<SqlCell> cells) {
                         const DemoItem& i = batch.rows[r];
                         cells[0] = companyId;
                         cells[1] = std::string_view(i.code);
                         cells[2] = std::string_view(i.description);
                         cells[3] = textOrNull(i.unit);
                         cells[4] = i.wholesalePrice;
                         cells[5] = i.retailPrice;
                     },
                     {},
                     summary.updated != 0};
    addUpdates(upsert, {batch.unit, batch.wholesalePrice, batch.retailPrice});
    session.upsert(upsert);
    return summary;
}

void importCompanies(SqlSession& session, const std::vector<DemoCompany>& companies)
{
    for (const auto& demo : companies) {
        // The company goes first, since the rows below carry its id.
        const int64_t companyId = insertCompany(session, demo.company);
        for (const auto& s : demo.series) insertSeries(session, companyId, s);
        // The import flags keep their default of true, so every column counts as brought.
        upsertCustomers(session, companyId, CustomerImport{demo.customers}, true);
        upsertItems(session, companyId, ItemImport{demo.items}, true);
        for (const auto& u : demo.users)
            session.run("INSERT INTO USERS (NAME, COMID, PASSWORDHASH) VALUES (?, ?, ?)",
                        {u.name, companyId, u.passwordHash}, {});
    }
}

}  // namespace velquora::store
