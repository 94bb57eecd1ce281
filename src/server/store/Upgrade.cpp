/*
 * Walks a database through the schema steps in ascending order, committing each with its new
 * version number before the next begins. upgradeDatabase drives the loop and leaves locking,
 * version bookkeeping and the change of column types to the VersionedDatabase; for a step marked
 * amounts, that object relies on amountColumns and convertAmounts for the values. An error ends
 * the loop, and the steps committed before it stay.
 */
#include "server/store/Upgrade.h"

#include <charconv>

#include "server/store/SchemaVersion.h"

namespace velquora::store {

namespace {

struct Step {
    int to;
    std::vector<const char*> sql;
    bool amounts = false;  // then the store's amountsToDecimal() too
};

// Step n brings version n - 1 to n, in SQL every store reads alike. A new database gets the
// same tables from createSchema.
const Step kSteps[] = {
    {2, {"ALTER TABLE USERS ADD COLUMN DISABLED INTEGER NOT NULL DEFAULT 0"}},
    {3,
     {"CREATE TABLE SESSIONS (DIGEST VARCHAR(64) NOT NULL UNIQUE, USERNAME VARCHAR(65) NOT NULL, "
      "BINDING VARCHAR(64) NOT NULL, EXPIRES VARCHAR(20) NOT NULL)"}},
    {4,
     {"CREATE TABLE IDEMPOTENCYKEYS (USERNAME VARCHAR(65) NOT NULL, IDEMKEY VARCHAR(255) NOT NULL, "
      "DIGEST VARCHAR(64) NOT NULL, REPLY VARCHAR(10485760) NOT NULL, EXPIRES VARCHAR(20) NOT NULL, "
      "UNIQUE (USERNAME, IDEMKEY))",
      "CREATE INDEX IDEMPOTENCYKEYS_EXPIRES ON IDEMPOTENCYKEYS (EXPIRES)"},
     true},
};
// Three steps lead to version 4; raising kSchemaVersion without adding its step stops the build.
static_assert(sizeof kSteps / sizeof kSteps[0] == kSchemaVersion - 1, "one step per version after the first");

std::string shortestText(double value)
{
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // at most 24 characters, so it fits.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

}  // namespace

const std::vector<AmountColumn>& amountColumns()
{
    static const std::vector<AmountColumn> columns{
        {"FINTRADE", "TOTALVALUE", kValueScale},
        {"STORETRADELINES", "PRIMARYQTY", kQuantityScale},
        {"STORETRADELINES", "PRICE", kPriceScale},
        {"STORETRADELINES", "LINEVALUE", kValueScale},
    };
    return columns;
}

std::string amountUpdateSql(const AmountColumn& column)
{
    std::string sql = "UPDATE ";
    sql.append(column.table).append(" SET ").append(column.column).append(" = ? WHERE ID = ?");
    return sql;
}

void convertAmounts(SqlSession& session, const AmountColumn& column,
                    const std::function<void(int64_t id, const Decimal& amount)>& write)
{
    // Gathered first: most amounts are exact already, and no write runs beside the read.
    std::vector<std::pair<int64_t, Decimal>> changed;
    const std::string name = std::string(column.table) + "." + column.column;
    session.run(
        "SELECT ID, " + std::string(column.column) + " FROM " + column.table, {}, [&](const SqlRow& row) {
            const double value = row.real(1);
            const std::optional<Decimal> amount = decimalOfDouble(value, column.scale);
            if (!amount)
                throw StoreError("Cannot make " + name + " of row " + std::to_string(row.integer(0)) + " (" +
                                 shortestText(value) + ") a decimal of " + std::to_string(kAmountDigits) +
                                 " digits: correct that row, then upgrade again");
            // At a scale of 2, 2.5 reads back equal and is left alone, while 2.345 becomes 2.35
            // and is queued.
            if (amount->toDouble() != value) changed.emplace_back(row.integer(0), *amount);
        });
    // Reached only when every row converted, so a value that does not fit throws before the first
    // write to this column.
    for (const auto& [id, amount] : changed) write(id, amount);
}

int upgradeDatabase(VersionedDatabase& database, const std::string& name, const UpgradeProgress& progress)
{
    const int found = database.version();
    if (found == 0) throw noTablesError(name);
    if (found > kSchemaVersion) requireSchemaVersion(found, name);
    for (const Step& step : kSteps) {
        SqlTransaction transaction(database.session());
        // Another upgrade may have taken this step meanwhile: read again under the lock.
        database.lockForStep();
        // A database found at version 3 passes over the steps to 2 and 3, since 3 is neither 1 nor
        // 2, and runs the step to 4. Skipping leaves the transaction uncommitted.
        if (database.version() != step.to - 1) continue;
        for (const char* sql : step.sql) database.session().run(sql, {}, {});
        if (step.amounts) database.amountsToDecimal();
        database.recordVersion(step.to - 1, step.to);
        transaction.commit();
        // Told after the commit, so a throw from progress cannot undo the step.
        if (progress) progress(step.to - 1, step.to);
    }
    return found;
}

}  // namespace velquora::store
