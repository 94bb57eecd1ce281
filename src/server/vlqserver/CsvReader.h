#pragma once
// Records of a CSV text (RFC 4180): fields separated by commas, records by CR LF, LF or CR;
// a field in double quotes may hold commas, line breaks and doubled quotes. Works on bytes:
// the separators are ASCII in UTF-8 and in Windows-1253 alike, so decoding comes after.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velquora::vlqserver {

struct CsvRecord {
    std::size_t line = 0;  // where the record starts, counted from 1
    std::vector<std::string> fields;
    // For a malformed record: what is wrong, and in which field (0-based). The fields are
    // then as far as they could be read.
    std::string error;
    std::size_t errorField = 0;
};

class CsvReader {
public:
    // The text must outlive the reader.
    explicit CsvReader(std::string_view text) : text_(text) {}

    // The next record, skipping empty lines; false at the end of the text. Pass the same
    // record each time: its strings are reused.
    bool next(CsvRecord& record);

private:
    void quoted(CsvRecord& record, std::string& field);
    void unquoted(CsvRecord& record, std::string& field);
    void fail(CsvRecord& record, const char* reason) const;
    // Past one line end (CR LF counts once) when there is one at pos_.
    bool lineEnd();
    // Where the field from there ends: at a separator, a line end or the end of the text.
    std::size_t fieldEnd(std::size_t from) const;
    // The record's next field, empty.
    std::string& nextField(CsvRecord& record);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t fieldCount_ = 0;  // of the record being read
};

}  // namespace velquora::vlqserver
