#pragma once
// COPY ... FROM STDIN in PostgreSQL's text format: the bulk path for imports.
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
    CopyRows& endRow();
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    void separate();
    std::string text_;
    bool rowStarted_ = false;
};

// Runs the COPY statement and sends the rows; throws PgError when the server refuses them.
void copyIn(Connection& connection, const std::string& copySql, const std::string& rows);

}  // namespace velquora::store::postgres
