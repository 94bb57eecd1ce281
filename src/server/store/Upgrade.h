#pragma once
// Bringing a database's tables up to the version this program knows, one step at a time:
// the steps and their bookkeeping, the same on every store.
#include <functional>
#include <string>
#include <vector>

#include "server/store/Decimal.h"
#include "server/store/Sql.h"

namespace velquora::store {

// Called after each step has been committed.
using UpgradeProgress = std::function<void(int from, int to)>;

// What only the store knows about its version of the tables.
class VersionedDatabase {
public:
    virtual SqlSession& session() = 0;
    // The version of the tables; 0 for a database without them.
    virtual int version() = 0;
    // Inside a step's transaction, before the version is read again: keeps other upgrades
    // out until it ends.
    virtual void lockForStep() = 0;
    // Inside the step's transaction, after its statement.
    virtual void recordVersion(int from, int to) = 0;
    // Inside version 4's transaction: the amount columns (amountColumns()) become decimal
    // columns of their scale, each value converted by convertAmounts().
    virtual void amountsToDecimal() = 0;

protected:
    ~VersionedDatabase() = default;
};

struct AmountColumn {
    const char* table;
    const char* column;
    int scale;
};
// Every column that holds a quantity, price or value of a document.
const std::vector<AmountColumn>& amountColumns();
// "UPDATE TABLE SET COLUMN = ? WHERE ID = ?": the write of one converted amount.
std::string amountUpdateSql(const AmountColumn& column);

// Makes every amount of the column the decimal its float stood for (decimalOfDouble: the
// shortest text that reads back as the float, rounded half away from zero to the scale),
// written back through write (given the table's ID and the amount), only where that
// changes it. Throws StoreError naming the row for a value with more than kAmountDigits
// digits: the step then changes nothing.
void convertAmounts(SqlSession& session, const AmountColumn& column,
                    const std::function<void(int64_t id, const Decimal& amount)>& write);

// Runs every step from the database's version to kSchemaVersion, each in its own transaction
// that also records the new version, so an interrupted upgrade resumes where it stopped.
// Returns the version found. Throws StoreError for a database without tables, one newer than
// this program, or a failed step (which then changes nothing). name: the path or URL.
int upgradeDatabase(VersionedDatabase& database, const std::string& name, const UpgradeProgress& progress);

}  // namespace velquora::store
