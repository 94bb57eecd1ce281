#include "server/store/postgres/Upgrade.h"

#include "server/store/postgres/PgSession.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/store/postgres/Schema.h"

namespace velquora::store::postgres {

namespace {

class PostgresVersion final : public VersionedDatabase {
public:
    explicit PostgresVersion(Connection& connection) : connection_(connection), session_(connection) {}
    SqlSession& session() override { return session_; }
    int version() override { return schemaVersion(connection_); }
    void lockForStep() override
    {
        connection_.exec("SELECT pg_advisory_xact_lock($1)", {paramText(kSchemaLock)});
    }
    void recordVersion(int from, int to) override
    {
        // The first version had no version table.
        if (from == 1)
            createVersionTable(connection_, to);
        else
            connection_.exec("UPDATE VELQUORA_SCHEMA SET VERSION = $1", {paramText(int64_t{to})});
    }

    // Made exact while still floats, so the cast to NUMERIC (which reads 15 digits of a float)
    // finds each amount's decimal; the rounding in the cast then changes nothing.
    void amountsToDecimal() override
    {
        for (const AmountColumn& column : amountColumns()) {
            const std::string update = amountUpdateSql(column);
            convertAmounts(session_, column, [&](int64_t id, const Decimal& amount) {
                session_.run(update, {amount.toDouble(), id}, {});
            });
            const std::string scale = std::to_string(column.scale);
            std::string alter = "ALTER TABLE ";
            alter.append(column.table).append(" ALTER COLUMN ").append(column.column);
            alter.append(" TYPE NUMERIC(").append(std::to_string(kAmountDigits)).append(",").append(scale);
            alter.append(") USING round(")
                .append(column.column)
                .append("::numeric, ")
                .append(scale)
                .append(")");
            connection_.exec(alter);
        }
    }

private:
    Connection& connection_;
    PgSession session_;
};

}  // namespace

int upgradePostgresDatabase(const std::string& url, const UpgradeProgress& progress)
{
    refusePassword(url);
    Connection connection(url);
    connection.exec("SET search_path = public");
    PostgresVersion database(connection);
    const int found = upgradeDatabase(database, url, progress);
    // What newer programs keep from queries, also on a database of the newest version; only
    // when something is open, as it needs a superuser.
    if (!notHiddenFromQueries(connection).empty()) hideFromQueries(connection);
    return found;
}

void preparePostgresDatabase(const std::string& url, const std::string& owner)
{
    refusePassword(url);
    Connection connection(url);
    connection.exec("SET search_path = public");
    connection.exec("BEGIN");
    prepareForOwner(connection, owner);
    connection.exec("COMMIT");
}

}  // namespace velquora::store::postgres
