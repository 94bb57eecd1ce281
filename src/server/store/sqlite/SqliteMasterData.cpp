#include "server/store/sqlite/SqliteMasterData.h"

#include "server/store/BusinessTables.h"
#include "server/store/IsoTime.h"
#include "server/store/sqlite/MasterWrites.h"
#include "server/store/sqlite/Schema.h"
#include "server/store/sqlite/Sqlite.h"

namespace velquora::store::sqlite {

namespace {

constexpr int kBusyTimeoutMs = 10'000;

std::string optionalText(const Statement& statement, int column)
{
    return statement.isNull(column) ? std::string() : statement.text(column);
}

class SqliteMasterData final : public MasterData {
public:
    explicit SqliteMasterData(const std::string& path)
        : connection_(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX)
    {
        sqlite3_busy_timeout(connection_.handle(), kBusyTimeoutMs);
        connection_.exec("PRAGMA foreign_keys = ON");
        connection_.exec("PRAGMA synchronous = FULL");
        if (!hasSchema(connection_))
            throw StoreError("The database " + path +
                             " has no Velquora tables (create it with vlqserver init)");
    }

    std::vector<Company> companies() override
    {
        Statement select(connection_, "SELECT ID, CODE, NAME FROM COMPANY ORDER BY ID");
        std::vector<Company> out;
        while (select.step())
            out.push_back({static_cast<int32_t>(select.integer(0)), select.text(1), select.text(2)});
        return out;
    }

    std::optional<Company> findCompany(int32_t id) override
    {
        Statement select(connection_, "SELECT ID, CODE, NAME FROM COMPANY WHERE ID = ?");
        select.bind(1, int64_t{id});
        if (!select.step()) return std::nullopt;
        return Company{static_cast<int32_t>(select.integer(0)), select.text(1), select.text(2)};
    }

    int32_t addCompany(const Company& company) override
    {
        Transaction transaction(connection_);
        const int64_t id = insertCompany(connection_, company);
        transaction.commit();
        return static_cast<int32_t>(id);
    }

    std::vector<SeriesEntry> series(int32_t companyId) override
    {
        Statement select(
            connection_,
            "SELECT S.CODEID, S.CODE, S.DESCR, S.DOMAINTYPE = ? AND T.TNACODE IS NOT NULL "
            "AND T.TNACODE = ?, S.NEXTNUMBER FROM DOCSERIES S LEFT JOIN FINCUSTDOCTYPE T "
            "ON T.CODEID = S.DOCTYPEID AND T.COMID = S.COMID WHERE S.COMID = ? ORDER BY S.CODEID");
        select.bind(1, int64_t{kCustomerDomain}).bind(2, int64_t{kSalesTypeCode}).bind(3, int64_t{companyId});
        std::vector<SeriesEntry> out;
        while (select.step())
            out.push_back({static_cast<int32_t>(select.integer(0)), select.text(1), select.text(2),
                           select.integer(3) != 0, select.integer(4)});
        return out;
    }

    int32_t addSeries(int32_t companyId, const DemoSeries& series) override
    {
        Transaction transaction(connection_);
        requireCompany(companyId);
        const int64_t id = insertSeries(connection_, companyId, series);
        transaction.commit();
        return static_cast<int32_t>(id);
    }

    ImportSummary importCustomers(int32_t companyId, const CustomerImport& batch, bool write) override
    {
        Transaction transaction(connection_);
        requireCompany(companyId);
        const ImportSummary summary = upsertCustomers(connection_, companyId, batch, write);
        if (write) transaction.commit();
        return summary;
    }

    ImportSummary importItems(int32_t companyId, const ItemImport& batch, bool write) override
    {
        Transaction transaction(connection_);
        requireCompany(companyId);
        const ImportSummary summary = upsertItems(connection_, companyId, batch, write);
        if (write) transaction.commit();
        return summary;
    }

    void exportCustomers(int32_t companyId, const std::function<void(const DemoCustomer&)>& row) override
    {
        Statement select(connection_,
                         "SELECT CODE, NAME, AFM, CITY, PHONE FROM CUSTOMER WHERE COMID = ? ORDER BY ID");
        select.bind(1, int64_t{companyId});
        while (select.step())
            row({select.text(0), select.text(1), optionalText(select, 2), optionalText(select, 3),
                 optionalText(select, 4)});
    }

    void exportItems(int32_t companyId, const std::function<void(const DemoItem&)>& row) override
    {
        Statement select(connection_,
                         "SELECT CODE, DESCRIPTION, MUNIT, WHSPRICE, RTLPRICE FROM MATERIAL WHERE COMID = ? "
                         "ORDER BY ID");
        select.bind(1, int64_t{companyId});
        while (select.step())
            row({select.text(0), select.text(1), optionalText(select, 2), select.real(3), select.real(4)});
    }

    void exportDocuments(int32_t companyId, const DateRange& dates,
                         const std::function<void(const DocumentLine&)>& row) override
    {
        Statement select(connection_,
                         "SELECT S.CODE, F.DSRNUMBER, F.TRADECODE, F.FTRDATE, C.CODE, M.CODE, L.PRIMARYQTY, "
                         "L.PRICE, L.LINEVALUE, F.USERNAME FROM FINTRADE F "
                         "JOIN DOCSERIES S ON S.CODEID = F.DSRID "
                         "JOIN CUSTOMER C ON C.ID = F.CUSID "
                         "JOIN STORETRADELINES L ON L.FTRID = F.ID "
                         "JOIN MATERIAL M ON M.ID = L.ITEID "
                         "WHERE F.COMID = ? AND F.FTRDATE >= ? AND F.FTRDATE <= ? "
                         "ORDER BY F.FTRDATE, F.ID, L.LINENUM");
        select.bind(1, int64_t{companyId})
            .bind(2, formatIso(dates.from.value_or(Timestamp{0, 1, 1})))
            .bind(3, formatIso(dates.to.value_or(Timestamp{9999, 12, 31, 23, 59, 59, 999})));
        while (select.step()) {
            DocumentLine line;
            line.seriesCode = select.text(0);
            line.number = static_cast<int32_t>(select.integer(1));
            line.tradeCode = select.text(2);
            const std::string date = select.text(3);
            const auto parsed = parseIso(date);
            if (!parsed)
                throw StoreError("Document " + line.tradeCode + " has the unreadable date '" + date + "'");
            line.date = *parsed;
            line.customerCode = select.text(4);
            line.itemCode = select.text(5);
            line.quantity = select.real(6);
            line.price = select.real(7);
            line.lineValue = select.real(8);
            line.userName = select.text(9);
            row(line);
        }
    }

    std::vector<UserEntry> users(std::optional<int32_t> companyId) override
    {
        Statement select(connection_,
                         "SELECT NAME, COMID, DISABLED FROM USERS WHERE ? IS NULL OR COMID = ? ORDER BY ID");
        if (companyId)
            select.bind(1, int64_t{*companyId}).bind(2, int64_t{*companyId});
        else
            select.bindNull(1).bindNull(2);
        std::vector<UserEntry> out;
        while (select.step())
            out.push_back({select.text(0), static_cast<int32_t>(select.integer(1)), select.integer(2) != 0});
        return out;
    }

    bool setUserDisabled(std::string_view name, bool disabled) override
    {
        Statement update(connection_, "UPDATE USERS SET DISABLED = ? WHERE NAME = ?");
        update.bind(1, int64_t{disabled ? 1 : 0}).bind(2, name).run();
        return sqlite3_changes(connection_.handle()) > 0;
    }

    bool removeUser(std::string_view name) override
    {
        Statement remove(connection_, "DELETE FROM USERS WHERE NAME = ?");
        remove.bind(1, name).run();
        return sqlite3_changes(connection_.handle()) > 0;
    }

private:
    void requireCompany(int32_t companyId)
    {
        Statement select(connection_, "SELECT 1 FROM COMPANY WHERE ID = ?");
        select.bind(1, int64_t{companyId});
        if (!select.step()) throw StoreError("There is no company " + std::to_string(companyId));
    }

    Connection connection_;
};

}  // namespace

std::unique_ptr<MasterData> openSqliteMasterData(const std::string& path)
{
    return std::make_unique<SqliteMasterData>(path);
}

}  // namespace velquora::store::sqlite
