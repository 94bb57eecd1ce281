#pragma once
// COPY ... FROM STDIN in PostgreSQL's text format: the bulk path for imports.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velquora::store::postgres {

class Connection;

// Rows in COPY text format: fields joined by tabs, rows ended by a newline.
class CopyRows {
public:
    CopyRows& field(std::string_view text);  // escaped; empty text stays empty
    CopyRows& null();
    CopyRows& field(double value);
    CopyRows& field(int64_t value);
    CopyRows& endRow();
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    void separate();
    std::string text_;
    bool rowStarted_ = false;
};

// One COPY statement, its rows sent in pieces while they are made, so the server works on
// the first rows while the last are written and no piece grows with the table. Left
// unfinished, it cancels the COPY (the caller's transaction then rolls back).
class CopyIn {
public:
    // Runs the COPY statement; throws PgError when the server refuses it.
    CopyIn(Connection& connection, const std::string& copySql);
    ~CopyIn();
    CopyIn(const CopyIn&) = delete;
    CopyIn& operator=(const CopyIn&) = delete;

    // Where the next rows go; send() now and then passes on what has been written.
    CopyRows& rows() { return rows_; }
    // Sends the rows written so far once they make a piece worth sending.
    void send();
    // Sends the rest and ends the COPY; throws PgError when the server refuses the rows.
    void finish();

private:
    void put();
    Connection& connection_;
    CopyRows rows_;
    bool open_ = true;
};

}  // namespace velquora::store::postgres
