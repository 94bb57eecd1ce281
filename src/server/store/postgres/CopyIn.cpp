#include "server/store/postgres/CopyIn.h"

#include <algorithm>
#include <charconv>

#include "server/store/postgres/Pg.h"

namespace velquora::store::postgres {

namespace {

// Sent in pieces of this size: libpq takes int-sized ones, and a piece need not be larger
// to keep the server busy.
constexpr std::size_t kPiece = std::size_t{1} << 18;

}  // namespace

void CopyRows::separate()
{
    if (rowStarted_) text_ += '\t';
    rowStarted_ = true;
}

CopyRows& CopyRows::field(std::string_view text)
{
    separate();
    // Runs of plain bytes go in whole; only the four special bytes are escaped.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' && c != '\t' && c != '\n' && c != '\r') continue;
        text_.append(text.data() + run, i - run);
        text_ += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
        run = i + 1;
    }
    text_.append(text.data() + run, text.size() - run);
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
    separate();
    text_ += paramText(value);
    return *this;
}

CopyRows& CopyRows::field(int64_t value)
{
    separate();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
    return *this;
}

CopyRows& CopyRows::endRow()
{
    text_ += '\n';
    rowStarted_ = false;
    return *this;
}

CopyIn::CopyIn(Connection& connection, const std::string& copySql) : connection_(connection)
{
    PGconn* conn = connection_.handle();
    PGresult* started = PQexec(conn, copySql.c_str());
    if (started == nullptr || PQresultStatus(started) != PGRES_COPY_IN) {
        open_ = false;
        checked(conn, started, "COPY failed");
        throw StoreError("COPY did not start");
    }
    PQclear(started);
}

CopyIn::~CopyIn()
{
    if (!open_) return;
    PGconn* conn = connection_.handle();
    // The connection must leave the COPY state before it can roll back.
    PQputCopyEnd(conn, "the import was abandoned");
    for (PGresult* result = PQgetResult(conn); result != nullptr; result = PQgetResult(conn)) PQclear(result);
}

void CopyIn::put()
{
    const std::string& text = rows_.text();
    for (std::size_t at = 0; at < text.size(); at += kPiece) {
        const std::size_t size = std::min(kPiece, text.size() - at);
        // A failed send shows in the COPY's outcome at finish().
        if (PQputCopyData(connection_.handle(), text.data() + at, static_cast<int>(size)) != 1) break;
    }
    rows_.clear();
}

void CopyIn::send()
{
    if (rows_.text().size() >= kPiece) put();
}

void CopyIn::finish()
{
    put();
    open_ = false;
    PGconn* conn = connection_.handle();
    if (PQputCopyEnd(conn, nullptr) != 1)
        throw StoreError("COPY failed: " + std::string(PQerrorMessage(conn)));
    // The COPY's own outcome, then nothing more.
    for (PGresult* result = PQgetResult(conn); result != nullptr; result = PQgetResult(conn))
        checked(conn, result, "COPY failed");
}

}  // namespace velquora::store::postgres
