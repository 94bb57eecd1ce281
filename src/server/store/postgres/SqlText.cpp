/*
 * Reads SQL text just far enough to find its first keyword, split off its first statement and
 * recover how names were spelled. Scanner does the walking: each next() skips blanks and comments,
 * moves past one token and leaves a word, quoted name or single character in text(). The three
 * entry points each run a Scanner of their own over the text and differ only in which tokens they
 * act on. Nothing checks the SQL: an unclosed comment, string or quoted name simply runs to the
 * end.
 */
#include "server/store/postgres/SqlText.h"

#include <cctype>

#include "text/AsciiCase.h"

namespace velquora::store::postgres {

namespace {

using dvk::text::lowerAscii;
using dvk::text::upperAscii;

bool isWordStart(char c)
{
    // Bytes from 0x80 up belong to UTF-8 characters, so a Greek name stays one word. The cast is
    // needed because isalpha is undefined for negative char values.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool isWordPart(char c)
{
    return isWordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
}

// Walks the text, calling on(kind, begin, end) for each token that matters; comments and
// string constants are skipped whole, so nothing inside them is taken for code.
class Scanner {
public:
    explicit Scanner(std::string_view sql) : sql_(sql) {}

    enum class Token { End, Word, Quoted, Other };

    // The next token; its text (for Quoted: unescaped) in text().
    Token next()
    {
        // Comments only move the position and go round again; every other branch returns a token.
        for (;;) {
            skipBlanks();
            if (at_ >= sql_.size()) return Token::End;
            const char c = sql_[at_];
            if (c == '-' && peek(1) == '-') {
                while (at_ < sql_.size() && sql_[at_] != '\n') ++at_;
            } else if (c == '/' && peek(1) == '*') {
                skipBlockComment();
            } else if (c == '\'') {
                skipString(false);
                return Token::Other;
            } else if ((c == 'E' || c == 'e') && peek(1) == '\'') {
                // Steps over the E so that skipString starts on the quote. This branch has to come
                // before the word test, which would take the E as a word and leave the string to
                // be read without backslash escapes.
                ++at_;
                skipString(true);
                return Token::Other;
            } else if (c == '$' && dollarTag()) {
                return Token::Other;
            } else if (c == '"') {
                readQuoted();
                return Token::Quoted;
            } else if (isWordStart(c)) {
                const std::size_t begin = at_;
                while (at_ < sql_.size() && isWordPart(sql_[at_])) ++at_;
                text_ = std::string(sql_.substr(begin, at_ - begin));
                return Token::Word;
            } else {
                text_ = std::string(1, c);
                ++at_;
                return Token::Other;
            }
        }
    }
    const std::string& text() const { return text_; }
    // Where the scan stands: just after the last token.
    std::size_t offset() const { return at_; }

private:
    // Gives a null character past the end, so callers can look ahead without checking the length.
    char peek(std::size_t ahead) const { return at_ + ahead < sql_.size() ? sql_[at_ + ahead] : '\0'; }

    void skipBlanks()
    {
        while (at_ < sql_.size() && std::isspace(static_cast<unsigned char>(sql_[at_]))) ++at_;
    }

    // Block comments nest in PostgreSQL.
    void skipBlockComment()
    {
        int depth = 0;
        while (at_ < sql_.size()) {
            if (sql_[at_] == '/' && peek(1) == '*') {
                ++depth;
                at_ += 2;
            } else if (sql_[at_] == '*' && peek(1) == '/') {
                at_ += 2;
                if (--depth == 0) return;
            } else {
                ++at_;
            }
        }
    }

    void skipString(bool backslashEscapes)
    {
        ++at_;  // the opening quote
        while (at_ < sql_.size()) {
            const char c = sql_[at_++];
            if (backslashEscapes && c == '\\') {
                // Skips the escaped character, so the quote in E'it\'s' does not end the string.
                ++at_;
            } else if (c == '\'') {
                // A doubled quote stands for one quote inside the string; a single one ends it.
                if (peek(0) != '\'') return;
                ++at_;
            }
        }
    }

    // $tag$ ... $tag$: true (and skipped) when a dollar quote starts here.
    bool dollarTag()
    {
        std::size_t end = at_ + 1;
        while (end < sql_.size() && sql_[end] != '$' && isWordPart(sql_[end])) ++end;
        // A parameter such as "$1," has no second dollar sign directly after its word characters,
        // so it is no quote and the position stays put.
        if (end >= sql_.size() || sql_[end] != '$') return false;
        // The tag includes both dollar signs, "$fn$" or just "$$", so the search finds only a
        // closing tag spelled exactly the same.
        const std::string_view tag = sql_.substr(at_, end - at_ + 1);
        const auto close = sql_.find(tag, end + 1);
        at_ = close == std::string_view::npos ? sql_.size() : close + tag.size();
        return true;
    }

    void readQuoted()
    {
        text_.clear();
        ++at_;
        while (at_ < sql_.size()) {
            const char c = sql_[at_++];
            if (c == '"') {
                // A doubled quote falls through to the append below and adds one quote to the
                // name.
                if (peek(0) != '"') return;
                ++at_;
            }
            text_ += c;
        }
    }

    // A view, not a copy: the caller's text must outlive the scanner.
    std::string_view sql_;
    std::size_t at_ = 0;
    std::string text_;
};

}  // namespace

std::string firstKeyword(std::string_view sql)
{
    Scanner scanner(sql);
    bool sawParenthesis = false;
    for (;;) {
        const auto token = scanner.next();
        if (token == Scanner::Token::Word) return upperAscii(scanner.text());
        // Opening parentheses are passed over, so "((select 1))" gives SELECT.
        if (token == Scanner::Token::Other && scanner.text() == "(") {
            sawParenthesis = true;
            continue;
        }
        return sawParenthesis ? "(" : "";
    }
}

StatementText firstStatement(std::string_view sql)
{
    Scanner scanner(sql);
    for (auto token = scanner.next(); token != Scanner::Token::End; token = scanner.next()) {
        if (token != Scanner::Token::Other || scanner.text() != ";") continue;
        // The offset is just past the semicolon, so one less leaves it out: in "SELECT 1; SELECT
        // 2" it is 9, and the first 8 characters are kept. The result views the caller's text,
        // which must outlive it.
        StatementText found{sql.substr(0, scanner.offset() - 1), false};
        for (token = scanner.next(); token != Scanner::Token::End; token = scanner.next())
            if (token != Scanner::Token::Other || scanner.text() != ";") found.more = true;
        return found;
    }
    return StatementText{sql, false};
}

// Keywords are collected along with names, which is harmless as lookups go by column name. emplace
// keeps the first spelling: after "CodeId, CODEID" the key codeid still gives CodeId.
SpelledNames::SpelledNames(std::string_view sql)
{
    Scanner scanner(sql);
    for (auto token = scanner.next(); token != Scanner::Token::End; token = scanner.next()) {
        if (token == Scanner::Token::Quoted)
            quoted_.insert(scanner.text());
        else if (token == Scanner::Token::Word)
            unquoted_.emplace(lowerAscii(scanner.text()), scanner.text());
    }
}

std::string SpelledNames::operator()(std::string_view folded) const
{
    std::string name(folded);
    // Quoted spellings are tried first, so a name written both as "descr" and as Descr comes back
    // as descr.
    if (quoted_.count(name) != 0) return name;
    if (auto found = unquoted_.find(name); found != unquoted_.end()) return found->second;
    return upperAscii(folded);
}

}  // namespace velquora::store::postgres
