#include "server/store/postgres/CopyIn.h"

#include <climits>

#include "server/store/postgres/Pg.h"

namespace velquora::store::postgres {

namespace {

// libpq takes the data in int-sized pieces.
constexpr std::size_t kPiece = std::size_t{1} << 20;

}  // namespace

void CopyRows::separate()
{
    if (rowStarted_) text_ += '\t';
    rowStarted_ = true;
}

CopyRows& CopyRows::field(std::string_view text)
{
    separate();
    for (char c : text) {
        switch (c) {
            case '\\': text_ += "\\\\"; break;
            case '\t': text_ += "\\t"; break;
            case '\n': text_ += "\\n"; break;
            case '\r': text_ += "\\r"; break;
            default: text_ += c;
        }
    }
    return *this;
}

CopyRows& CopyRows::null()
{
    separate();
    text_ += "\\N";
    return *this;
}

CopyRows& CopyRows::field(double value)
{
    return field(paramText(value));
}

CopyRows& CopyRows::endRow()
{
    text_ += '\n';
    rowStarted_ = false;
    return *this;
}

void copyIn(Connection& connection, const std::string& copySql, const std::string& rows)
{
    PGconn* conn = connection.handle();
    PGresult* started = PQexec(conn, copySql.c_str());
    if (started == nullptr || PQresultStatus(started) != PGRES_COPY_IN) {
        checked(conn, started, "COPY failed");
        throw StoreError("COPY did not start");
    }
    PQclear(started);
    for (std::size_t at = 0; at < rows.size(); at += kPiece) {
        const std::size_t size = std::min(kPiece, rows.size() - at);
        if (PQputCopyData(conn, rows.data() + at, static_cast<int>(size)) != 1) break;
    }
    if (PQputCopyEnd(conn, nullptr) != 1)
        throw StoreError("COPY failed: " + std::string(PQerrorMessage(conn)));
    // The COPY's own outcome, then nothing more.
    for (PGresult* result = PQgetResult(conn); result != nullptr; result = PQgetResult(conn))
        checked(conn, result, "COPY failed");
}

}  // namespace velquora::store::postgres
