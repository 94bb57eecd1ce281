#pragma once
// Just enough reading of PostgreSQL's SQL text to know what kind of statement it is and
// which names were written in double quotes (and so kept as written).
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace velquora::store::postgres {

// The first word after blanks, comments and opening parentheses, in upper case ("(" alone
// when nothing follows them). Empty when the text holds no word.
std::string firstKeyword(std::string_view sql);

// The text of the first statement, without the semicolon that ends it, and whether another
// statement follows (anything but blanks, comments and semicolons).
struct StatementText {
    std::string_view statement;
    bool more = false;
};
StatementText firstStatement(std::string_view sql);

// Result column names as the statement spelled them. PostgreSQL folds unquoted names to
// lower case (ASCII letters only, so Greek stays); the client looks columns up by the
// names it wrote (CODEID, DESCR).
class SpelledNames {
public:
    explicit SpelledNames(std::string_view sql);
    // A name written in double quotes stays as it is; one written unquoted gets the spelling
    // of its first unquoted occurrence in the text; one the text never names (SELECT *)
    // gets its ASCII letters in upper case, the schema's own spelling.
    std::string operator()(std::string_view folded) const;

private:
    std::set<std::string> quoted_;
    std::map<std::string, std::string> unquoted_;  // folded -> first spelling
};

}  // namespace velquora::store::postgres
