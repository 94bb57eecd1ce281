/*
 * Writes companies, document series, customers and items through statements on the caller's
 * connection. The two inserts look the code up first and throw StoreError when it is taken. The
 * two upserts read the company's stored codes, count the batch against them, and then run one
 * prepared INSERT ... ON CONFLICT per row. Nothing here begins or commits a transaction, so when a
 * row fails, undoing the rows before it is up to the caller.
 */
#include "server/store/sqlite/MasterWrites.h"

#include <string>
#include <unordered_set>

#include "server/store/BusinessTables.h"
#include "server/store/MasterDocTypes.h"
#include "server/store/sqlite/Sqlite.h"

namespace velquora::store::sqlite {

namespace {

// Empty text is stored as NULL, so a missing value and an empty one look the same in the table.
void bindOptional(Statement& statement, int index, const std::string& text)
{
    if (text.empty())
        statement.bindNull(index);
    else
        statement.bind(index, text);
}

// Finds the type by TNACODE, not by its code or description, so a type the company set up under
// another name is reused. With several matches the lowest CODEID wins, which keeps the choice
// stable between calls.
int64_t docType(Connection& connection, int64_t companyId, const DocTypeDefault& kind)
{
    Statement existing(
        connection,
        "SELECT CODEID FROM FINCUSTDOCTYPE WHERE COMID = ? AND TNACODE = ? ORDER BY CODEID LIMIT 1");
    existing.bind(1, companyId).bind(2, static_cast<int64_t>(kind.tnaCode));
    if (existing.step()) return existing.integer(0);
    Statement insert(connection,
                     "INSERT INTO FINCUSTDOCTYPE (COMID, CODE, DESCR, TNACODE) VALUES (?, ?, ?, ?)");
    insert.bind(1, companyId)
        .bind(2, kind.code)
        .bind(3, kind.description)
        .bind(4, static_cast<int64_t>(kind.tnaCode));
    insert.run();
    return connection.lastInsertId();
}

// The codes the company has already, to count updates apart from inserts.
std::unordered_set<std::string> storedCodes(Connection& connection, const char* table, int64_t companyId)
{
    // A table name cannot be a bound parameter, so it is joined into the SQL; callers here pass
    // literals.
    Statement select(connection, std::string("SELECT CODE FROM ") + table + " WHERE COMID = ?");
    select.bind(1, companyId);
    std::unordered_set<std::string> codes;
    while (select.step()) codes.insert(select.text(0));
    return codes;
}

template <class Row>
ImportSummary count(const std::vector<Row>& rows, const std::unordered_set<std::string>& stored)
{
    ImportSummary summary;
    // The conditional yields the counter itself, which is then raised. With A stored, a batch of A
    // and B gives one updated and one added.
    for (const auto& row : rows) (stored.count(row.code) ? summary.updated : summary.added) += 1;
    return summary;
}

// "SET A = excluded.A, ..." for the columns the import brings.
std::string updates(std::initializer_list<std::pair<const char*, bool>> columns)
{
    // NAME true, AFM false and CITY true give " SET NAME = excluded.NAME, CITY = excluded.CITY".
    // The leading blank separates it from the caller's DO UPDATE. At least one column must be
    // present, or the SQL would end there; both callers pass one that is.
    std::string sql;
    for (const auto& [name, present] : columns) {
        // A column left out here keeps its stored value when the row exists already.
        if (!present) continue;
        sql += sql.empty() ? " SET " : ", ";
        sql += std::string(name) + " = excluded." + name;
    }
    return sql;
}

}  // namespace

int64_t insertCompany(Connection& connection, const Company& company)
{
    // Looked up before inserting so that the error can name the company holding the code.
    Statement taken(connection, "SELECT ID FROM COMPANY WHERE CODE = ?");
    taken.bind(1, company.code);
    if (taken.step())
        throw StoreError("The company code " + company.code + " is taken (company " +
                         std::to_string(taken.integer(0)) + ")");
    Statement insert(connection, "INSERT INTO COMPANY (CODE, NAME) VALUES (?, ?)");
    insert.bind(1, company.code).bind(2, company.name).run();
    return connection.lastInsertId();
}

int64_t insertSeries(Connection& connection, int64_t companyId, const DemoSeries& series)
{
    Statement taken(connection, "SELECT CODEID FROM DOCSERIES WHERE COMID = ? AND CODE = ?");
    taken.bind(1, companyId).bind(2, series.code);
    if (taken.step())
        throw StoreError("Company " + std::to_string(companyId) + " has a series " + series.code +
                         " already");
    // Comes after the check above, so a refused series does not leave a new document type behind.
    const int64_t type = docType(connection, companyId, series.sales ? kSalesDocType : kReturnDocType);
    Statement insert(
        connection,
        "INSERT INTO DOCSERIES (COMID, CODE, DESCR, DOMAINTYPE, DOCTYPEID) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, companyId)
        .bind(2, series.code)
        .bind(3, series.description)
        .bind(4, static_cast<int64_t>(kCustomerDomain))
        .bind(5, type)
        .run();
    return connection.lastInsertId();
}

ImportSummary upsertCustomers(Connection& connection, int64_t companyId, const CustomerImport& batch,
                              bool write)
{
    // Counted before the first write; afterwards the batch's own codes would be stored and count
    // as updates.
    const ImportSummary summary = count(batch.rows, storedCodes(connection, "CUSTOMER", companyId));
    // Without write this is a dry run that returns the same summary a real one would.
    if (!write || batch.rows.empty()) return summary;
    // The conflict target needs a unique index on COMID and CODE together, so the same code may
    // exist in two companies.
    Statement upsert(
        connection,
        "INSERT INTO CUSTOMER (COMID, CODE, NAME, AFM, CITY, PHONE) VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (COMID, CODE) DO UPDATE" +
            updates({{"NAME", true}, {"AFM", batch.taxId}, {"CITY", batch.city}, {"PHONE", batch.phone}}));
    for (const auto& c : batch.rows) {
        upsert.bind(1, companyId).bind(2, c.code).bind(3, c.name);
        bindOptional(upsert, 4, c.taxId);
        bindOptional(upsert, 5, c.city);
        bindOptional(upsert, 6, c.phone);
        upsert.run();
        // SQLite refuses new bindings on a statement that has been stepped and not reset. Every
        // parameter is bound again for each row, so no value carries over from the row before.
        upsert.reset();
    }
    return summary;
}

// Follows the same steps as upsertCustomers, with the description as the column that is updated in
// every import.
ImportSummary upsertItems(Connection& connection, int64_t companyId, const ItemImport& batch, bool write)
{
    const ImportSummary summary = count(batch.rows, storedCodes(connection, "MATERIAL", companyId));
    if (!write || batch.rows.empty()) return summary;
    Statement upsert(connection,
                     "INSERT INTO MATERIAL (COMID, CODE, DESCRIPTION, MUNIT, WHSPRICE, RTLPRICE) "
                     "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (COMID, CODE) DO UPDATE" +
                         updates({{"DESCRIPTION", true},
                                  {"MUNIT", batch.unit},
                                  {"WHSPRICE", batch.wholesalePrice},
                                  {"RTLPRICE", batch.retailPrice}}));
    for (const auto& i : batch.rows) {
        upsert.bind(1, companyId).bind(2, i.code).bind(3, i.description);
        bindOptional(upsert, 4, i.unit);
        // Prices are bound even when the batch does not bring them: a new item takes them from the
        // row, while an existing one keeps its own because updates() leaves the column out.
        upsert.bind(5, i.wholesalePrice).bind(6, i.retailPrice).run();
        upsert.reset();
    }
    return summary;
}

}  // namespace velquora::store::sqlite
