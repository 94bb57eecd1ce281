#pragma once
// CSV out (RFC 4180): a field is quoted when it holds a comma, a quote, a line break or
// leading or trailing blanks; quotes inside are doubled; records end in CR LF. A text field
// that a spreadsheet would take for a formula (it starts with = + - @, TAB or CR) gets a
// leading ' and quotes, unless the writer keeps fields as they are (for a file to import).
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace velquora::vlqserver {

class CsvWriter {
public:
    enum class Formulas { Defused, Kept };
    explicit CsvWriter(std::ostream& out, Formulas formulas = Formulas::Defused)
        : out_(out), formulas_(formulas)
    {
    }
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    CsvWriter& field(std::string_view text);
    // A number this program wrote (a sign is no formula there): never given a leading '.
    CsvWriter& number(std::string_view text);
    CsvWriter& endRecord();
    // Writes what is buffered; call it at the end. Throws std::runtime_error when the
    // stream has failed (a full disk, a closed pipe).
    void flush();

private:
    CsvWriter& write(std::string_view text, bool defuse);

    std::ostream& out_;
    Formulas formulas_;
    std::string buffer_;
    bool first_ = true;
    std::size_t fields_ = 0;       // in the record being written
    std::size_t recordStart_ = 0;  // where in buffer_ it starts
};

}  // namespace velquora::vlqserver
