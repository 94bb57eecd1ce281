/*
 * Implements MasterData on a single owned SqlSession. Plain reads run one statement and build
 * their records in the row callback, by column position, so a SELECT list and its reader must
 * change together. Writes go through inTransaction, import or a local SqlTransaction, and an
 * exception on the way rolls back everything done so far. The company check runs inside the same
 * transaction as the write that depends on it.
 */
#include "server/store/SqlMasterData.h"

#include "server/store/BusinessTables.h"
#include "server/store/IsoTime.h"
#include "server/store/MasterWrites.h"
#include "server/store/SqlRecords.h"

namespace velquora::store {

namespace {

Company company(const SqlRow& row)
{
    return {static_cast<int32_t>(row.integer(0)), row.text(1), row.text(2)};
}

class SqlMasterData final : public MasterData {
public:
    explicit SqlMasterData(std::unique_ptr<SqlSession> session) : session_(std::move(session)) {}

    std::vector<Company> companies() override
    {
        std::vector<Company> out;
        session_->run("SELECT ID, CODE, NAME FROM COMPANY ORDER BY ID", {},
                      [&](const SqlRow& row) { out.push_back(company(row)); });
        return out;
    }

    // The store:: prefix is needed: inside the class the plain name finds this member, not the
    // function in SqlRecords.
    std::optional<Company> findCompany(int32_t id) override { return store::findCompany(*session_, id); }

    int32_t addCompany(const Company& company) override
    {
        return inTransaction([&] { return insertCompany(*session_, company); });
    }

    std::vector<SeriesEntry> series(int32_t companyId) override
    {
        std::vector<SeriesEntry> out;
        // The LEFT JOIN keeps a series whose document type is missing or belongs to another
        // company. T.TNACODE is NULL there, the comparison is not true, and CASE yields 0: the
        // series is listed, but not as a sales series.
        session_->run(
            "SELECT S.CODEID, S.CODE, S.DESCR, CASE WHEN S.DOMAINTYPE = ? AND T.TNACODE = ? THEN 1 ELSE 0 "
            "END, "
            "S.NEXTNUMBER FROM DOCSERIES S LEFT JOIN FINCUSTDOCTYPE T ON T.CODEID = S.DOCTYPEID AND "
            "T.COMID = S.COMID WHERE S.COMID = ? ORDER BY S.CODEID",
            {int64_t{kCustomerDomain}, int64_t{kSalesTypeCode}, int64_t{companyId}}, [&](const SqlRow& row) {
                out.push_back({static_cast<int32_t>(row.integer(0)), row.text(1), row.text(2),
                               row.integer(3) != 0, row.integer(4)});
            });
        return out;
    }

    int32_t addSeries(int32_t companyId, const DemoSeries& series) override
    {
        return inTransaction([&] {
            requireCompany(*session_, companyId);
            return insertSeries(*session_, companyId, series);
        });
    }

    ImportSummary importCustomers(int32_t companyId, const CustomerImport& batch, bool write) override
    {
        // write is used twice: the upsert receives it, and import() decides by it whether to
        // commit.
        return import(companyId, write, [&] { return upsertCustomers(*session_, companyId, batch, write); });
    }

    ImportSummary importItems(int32_t companyId, const ItemImport& batch, bool write) override
    {
        return import(companyId, write, [&] { return upsertItems(*session_, companyId, batch, write); });
    }

    void exportCustomers(int32_t companyId, const std::function<void(const DemoCustomer&)>& row) override
    {
        // ID order gives a repeatable export. AFM, CITY and PHONE may be NULL, which text() turns
        // into empty strings.
        session_->run("SELECT CODE, NAME, AFM, CITY, PHONE FROM CUSTOMER WHERE COMID = ? ORDER BY ID",
                      {int64_t{companyId}}, [&](const SqlRow& r) {
                          row({r.text(0), r.text(1), r.text(2), r.text(3), r.text(4)});
                      });
    }

    void exportItems(int32_t companyId, const std::function<void(const DemoItem&)>& row) override
    {
        session_->run(
            "SELECT CODE, DESCRIPTION, MUNIT, WHSPRICE, RTLPRICE FROM MATERIAL WHERE COMID = ? ORDER BY ID",
            {int64_t{companyId}}, [&](const SqlRow& r) {
                row({r.text(0), r.text(1), r.text(2), r.real(3), r.real(4)});
            });
    }

    void exportDocuments(int32_t companyId, const DateRange& dates,
                         const std::function<void(const DocumentLine&)>& row) override
    {
        // One snapshot for the whole export, however long the caller takes per line.
        SqlTransaction transaction(*session_, true);
        // Both ends of the range are inclusive, and a missing one becomes the year 1 or the last
        // millisecond of 9999, so the statement keeps one shape. Sorting by date, document and
        // line number keeps the lines of a document together even when several share a date. The
        // inner joins mean that a document without lines gives no rows.
        session_->stream(
            "SELECT S.CODE, F.DSRNUMBER, F.TRADECODE, " + session_->isoText("F.FTRDATE") +
                ", C.CODE, M.CODE, L.PRIMARYQTY, L.PRICE, L.LINEVALUE, F.USERNAME FROM FINTRADE F "
                "JOIN DOCSERIES S ON S.CODEID = F.DSRID "
                "JOIN CUSTOMER C ON C.ID = F.CUSID "
                "JOIN STORETRADELINES L ON L.FTRID = F.ID "
                "JOIN MATERIAL M ON M.ID = L.ITEID "
                "WHERE F.COMID = ? AND F.FTRDATE >= ? AND F.FTRDATE <= ? "
                "ORDER BY F.FTRDATE, F.ID, L.LINENUM",
            {int64_t{companyId}, formatIso(dates.from.value_or(Timestamp{1, 1, 1})),
             formatIso(dates.to.value_or(Timestamp{9999, 12, 31, 23, 59, 59, 999}))},
            [&](const SqlRow& r) { row(documentLine(r)); });
        // Nothing was written, so this just ends the snapshot. If the caller's row function
        // throws, the guard's destructor ends it instead.
        transaction.commit();
    }

    std::vector<UserEntry> users(std::optional<int32_t> companyId) override
    {
        const SqlValue company = companyId ? SqlValue{int64_t{*companyId}} : SqlValue{};
        std::vector<UserEntry> out;
        // The company is bound twice, once for each placeholder. Without one, both are NULL and
        // the first test lets every user through; with company 3 the first test is false and COMID
        // = 3 decides. The CAST gives the parameter a type, which PostgreSQL cannot infer from IS
        // NULL alone.
        session_->run(
            "SELECT NAME, COMID, DISABLED FROM USERS WHERE CAST(? AS INTEGER) IS NULL OR COMID = ? ORDER BY "
            "ID",
            {company, company}, [&](const SqlRow& row) {
                out.push_back({row.text(0), static_cast<int32_t>(row.integer(1)), row.integer(2) != 0});
            });
        return out;
    }

    // A disabled or removed user's kept logins end with it: enabling the user again, or a new
    // user of the same name, does not bring them back.
    bool setUserDisabled(std::string_view name, bool disabled) override
    {
        SqlTransaction transaction(*session_);
        // The count is of rows matched, not of values that differ, so disabling a user who is
        // disabled already still returns true.
        const bool found = session_->run("UPDATE USERS SET DISABLED = ? WHERE NAME = ?",
                                         {int64_t{disabled ? 1 : 0}, std::string(name)}, {}) > 0;
        // In the same transaction as the update, so no other connection sees the user disabled
        // with the logins still there.
        if (disabled) endSessionsOf(name);
        transaction.commit();
        return found;
    }

    bool removeUser(std::string_view name) override
    {
        SqlTransaction transaction(*session_);
        const bool found = session_->run("DELETE FROM USERS WHERE NAME = ?", {std::string(name)}, {}) > 0;
        // Runs even when no user had the name, so sessions left under it go too, while the result
        // still tells whether a user was deleted.
        endSessionsOf(name);
        transaction.commit();
        return found;
    }

private:
    // Opens no transaction of its own: both callers hold one, which ties the deletion to their
    // change of USERS.
    void endSessionsOf(std::string_view name)
    {
        session_->run("DELETE FROM SESSIONS WHERE USERNAME = ?", {std::string(name)}, {});
    }

    // Reads the columns in the order exportDocuments selects them. An unreadable date stops the
    // whole export, after earlier lines have already reached the caller.
    static DocumentLine documentLine(const SqlRow& r)
    {
        DocumentLine line;
        line.seriesCode = r.text(0);
        line.number = static_cast<int32_t>(r.integer(1));
        line.tradeCode = r.text(2);
        const std::string date = r.text(3);
        const auto parsed = parseIso(date);
        if (!parsed)
            throw StoreError("Document " + line.tradeCode + " has the unreadable date '" + date + "'");
        line.date = *parsed;
        line.customerCode = r.text(4);
        line.itemCode = r.text(5);
        line.quantity = r.real(6);
        line.price = r.real(7);
        line.lineValue = r.real(8);
        line.userName = r.text(9);
        return line;
    }

    // For work that returns the id of a new row. If work throws, commit() is not reached and the
    // guard rolls back.
    template <class Work>
    int32_t inTransaction(Work&& work)
    {
        SqlTransaction transaction(*session_);
        const int64_t id = work();
        transaction.commit();
        return static_cast<int32_t>(id);
    }

    // A dry run counts inside the same transaction as a real one, then leaves it.
    template <class Work>
    ImportSummary import(int32_t companyId, bool write, Work&& work)
    {
        SqlTransaction transaction(*session_);
        requireCompany(*session_, companyId);
        const ImportSummary summary = work();
        // Without the commit, the guard's destructor undoes whatever work changed. The summary was
        // taken before that, so a dry run still reports its counts.
        if (write) transaction.commit();
        return summary;
    }

    std::unique_ptr<SqlSession> session_;
};

}  // namespace

std::unique_ptr<MasterData> makeSqlMasterData(std::unique_ptr<SqlSession> session)
{
    return std::make_unique<SqlMasterData>(std::move(session));
}

}  // namespace velquora::store
