#include "server/store/postgres/PostgresMasterData.h"

#include <charconv>

#include "server/store/BusinessTables.h"
#include "server/store/IsoTime.h"
#include "server/store/postgres/MasterWrites.h"
#include "server/store/postgres/Pg.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/store/postgres/Schema.h"

namespace velquora::store::postgres {

namespace {

// Documents come through a cursor, so an export of any size holds this many rows at a time.
constexpr int kFetchRows = 10'000;

std::string optionalText(const Result& result, int row, int column)
{
    return result.isNull(row, column) ? std::string() : std::string(result.text(row, column));
}

double real(const Result& result, int row, int column)
{
    const std::string_view text = result.text(row, column);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw StoreError("Expected a number from the database, got '" + std::string(text) + "'");
    return value;
}

Company company(const Result& result, int row)
{
    return {static_cast<int32_t>(result.integer(row, 0)), std::string(result.text(row, 1)),
            std::string(result.text(row, 2))};
}

class PostgresMasterData final : public MasterData {
public:
    explicit PostgresMasterData(const std::string& url) : connection_(url)
    {
        connection_.exec("SET search_path = public; SET datestyle = ISO, YMD; SET client_encoding = 'UTF8'");
        if (!hasSchema(connection_))
            throw StoreError(
                "The PostgreSQL database has no Velquora tables (create it with vlqserver init)");
    }

    std::vector<Company> companies() override
    {
        Result rows = connection_.exec("SELECT ID, CODE, NAME FROM COMPANY ORDER BY ID");
        std::vector<Company> out;
        out.reserve(static_cast<std::size_t>(rows.rows()));
        for (int r = 0; r < rows.rows(); ++r) out.push_back(company(rows, r));
        return out;
    }

    std::optional<Company> findCompany(int32_t id) override
    {
        Result rows =
            connection_.exec("SELECT ID, CODE, NAME FROM COMPANY WHERE ID = $1", {paramText(int64_t{id})});
        if (rows.rows() == 0) return std::nullopt;
        return company(rows, 0);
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
        Result rows = connection_.exec(
            "SELECT S.CODEID, S.CODE, S.DESCR, S.DOMAINTYPE = $1 AND T.TNACODE IS NOT NULL AND T.TNACODE = "
            "$2, "
            "S.NEXTNUMBER FROM DOCSERIES S LEFT JOIN FINCUSTDOCTYPE T ON T.CODEID = S.DOCTYPEID AND "
            "T.COMID = S.COMID WHERE S.COMID = $3 ORDER BY S.CODEID",
            {paramText(int64_t{kCustomerDomain}), paramText(int64_t{kSalesTypeCode}),
             paramText(int64_t{companyId})});
        std::vector<SeriesEntry> out;
        out.reserve(static_cast<std::size_t>(rows.rows()));
        for (int r = 0; r < rows.rows(); ++r)
            out.push_back({static_cast<int32_t>(rows.integer(r, 0)), std::string(rows.text(r, 1)),
                           std::string(rows.text(r, 2)), rows.text(r, 3) == "t", rows.integer(r, 4)});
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
        Result rows =
            connection_.exec("SELECT CODE, NAME, AFM, CITY, PHONE FROM CUSTOMER WHERE COMID = $1 ORDER BY ID",
                             {paramText(int64_t{companyId})});
        for (int r = 0; r < rows.rows(); ++r)
            row({std::string(rows.text(r, 0)), std::string(rows.text(r, 1)), optionalText(rows, r, 2),
                 optionalText(rows, r, 3), optionalText(rows, r, 4)});
    }

    void exportItems(int32_t companyId, const std::function<void(const DemoItem&)>& row) override
    {
        Result rows = connection_.exec(
            "SELECT CODE, DESCRIPTION, MUNIT, WHSPRICE, RTLPRICE FROM MATERIAL WHERE COMID = $1 ORDER BY ID",
            {paramText(int64_t{companyId})});
        for (int r = 0; r < rows.rows(); ++r)
            row({std::string(rows.text(r, 0)), std::string(rows.text(r, 1)), optionalText(rows, r, 2),
                 real(rows, r, 3), real(rows, r, 4)});
    }

    void exportDocuments(int32_t companyId, const DateRange& dates,
                         const std::function<void(const DocumentLine&)>& row) override
    {
        Transaction transaction(connection_, "BEGIN READ ONLY");
        connection_.exec(
            "DECLARE EXPORT_LINES NO SCROLL CURSOR FOR "
            "SELECT S.CODE, F.DSRNUMBER, F.TRADECODE, to_char(F.FTRDATE, 'YYYY-MM-DD HH24:MI:SS.MS'), "
            "C.CODE, "
            "M.CODE, L.PRIMARYQTY, L.PRICE, L.LINEVALUE, F.USERNAME FROM FINTRADE F "
            "JOIN DOCSERIES S ON S.CODEID = F.DSRID "
            "JOIN CUSTOMER C ON C.ID = F.CUSID "
            "JOIN STORETRADELINES L ON L.FTRID = F.ID "
            "JOIN MATERIAL M ON M.ID = L.ITEID "
            "WHERE F.COMID = $1 AND F.FTRDATE >= $2::timestamp AND F.FTRDATE <= $3::timestamp "
            "ORDER BY F.FTRDATE, F.ID, L.LINENUM",
            {paramText(int64_t{companyId}), formatIso(dates.from.value_or(Timestamp{1, 1, 1})),
             formatIso(dates.to.value_or(Timestamp{9999, 12, 31, 23, 59, 59, 999}))});
        const std::string fetch = "FETCH " + std::to_string(kFetchRows) + " FROM EXPORT_LINES";
        for (;;) {
            Result rows = connection_.exec(fetch);
            for (int r = 0; r < rows.rows(); ++r) {
                DocumentLine line;
                line.seriesCode = rows.text(r, 0);
                line.number = static_cast<int32_t>(rows.integer(r, 1));
                line.tradeCode = rows.text(r, 2);
                const auto date = parseIso(rows.text(r, 3));
                if (!date)
                    throw StoreError("Document " + line.tradeCode + " has the unreadable date '" +
                                     std::string(rows.text(r, 3)) + "'");
                line.date = *date;
                line.customerCode = rows.text(r, 4);
                line.itemCode = rows.text(r, 5);
                line.quantity = real(rows, r, 6);
                line.price = real(rows, r, 7);
                line.lineValue = real(rows, r, 8);
                line.userName = rows.text(r, 9);
                row(line);
            }
            if (rows.rows() < kFetchRows) break;
        }
        transaction.commit();
    }

    std::vector<UserEntry> users(std::optional<int32_t> companyId) override
    {
        Result rows = connection_.exec(
            "SELECT NAME, COMID, DISABLED FROM USERS WHERE $1::INTEGER IS NULL OR COMID = $1 ORDER BY ID",
            {companyId ? Param{paramText(int64_t{*companyId})} : Param{}});
        std::vector<UserEntry> out;
        out.reserve(static_cast<std::size_t>(rows.rows()));
        for (int r = 0; r < rows.rows(); ++r)
            out.push_back({std::string(rows.text(r, 0)), static_cast<int32_t>(rows.integer(r, 1)),
                           rows.integer(r, 2) != 0});
        return out;
    }

    bool setUserDisabled(std::string_view name, bool disabled) override
    {
        Result updated = connection_.exec("UPDATE USERS SET DISABLED = $1 WHERE NAME = $2",
                                          {paramText(int64_t{disabled ? 1 : 0}), std::string(name)});
        return std::string_view(PQcmdTuples(updated.handle())) != "0";
    }

    bool removeUser(std::string_view name) override
    {
        Result removed = connection_.exec("DELETE FROM USERS WHERE NAME = $1", {std::string(name)});
        return std::string_view(PQcmdTuples(removed.handle())) != "0";
    }

private:
    void requireCompany(int32_t companyId)
    {
        if (connection_.exec("SELECT 1 FROM COMPANY WHERE ID = $1", {paramText(int64_t{companyId})}).rows() ==
            0)
            throw StoreError("There is no company " + std::to_string(companyId));
    }

    Connection connection_;
};

}  // namespace

std::unique_ptr<MasterData> openPostgresMasterData(const std::string& url)
{
    refusePasswordInUrl(url);
    return std::make_unique<PostgresMasterData>(url);
}

}  // namespace velquora::store::postgres
