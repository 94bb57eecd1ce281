#include "server/vlqserver/CsvReader.h"

namespace velquora::vlqserver {

std::size_t CsvReader::fieldEnd(std::size_t from) const
{
    // A plain loop: find_first_of with a set of three looks each byte up in the set.
    std::size_t at = from;
    while (at < text_.size() && text_[at] != ',' && text_[at] != '\n' && text_[at] != '\r') ++at;
    return at;
}

bool CsvReader::lineEnd()
{
    if (pos_ >= text_.size()) return false;
    if (text_[pos_] == '\r') {
        ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    } else if (text_[pos_] == '\n') {
        ++pos_;
    } else {
        return false;
    }
    ++line_;
    return true;
}

void CsvReader::fail(CsvRecord& record, const char* reason) const
{
    if (!record.error.empty()) return;
    record.error = reason;
    record.errorField = fieldCount_ - 1;  // the field being read
}

void CsvReader::quoted(CsvRecord& record, std::string& field)
{
    ++pos_;  // the opening quote
    for (;;) {
        const std::size_t quote = text_.find('"', pos_);
        if (quote == std::string_view::npos) {
            fail(record, "the quoted field is not closed before the end of the file");
            for (; pos_ < text_.size(); ++pos_) {
                if (text_[pos_] == '\n' ||
                    (text_[pos_] == '\r' && (pos_ + 1 == text_.size() || text_[pos_ + 1] != '\n')))
                    ++line_;
                field += text_[pos_];
            }
            return;
        }
        for (std::size_t i = pos_; i < quote; ++i)
            if (text_[i] == '\n' || (text_[i] == '\r' && text_[i + 1] != '\n')) ++line_;
        field.append(text_.substr(pos_, quote - pos_));
        pos_ = quote + 1;
        if (pos_ < text_.size() && text_[pos_] == '"') {
            field += '"';
            ++pos_;
            continue;
        }
        break;
    }
    // Only a separator or a line end may follow the closing quote.
    const std::size_t stop = fieldEnd(pos_);
    if (stop != pos_) {
        fail(record, "text after the closing quote (quote the whole field and double the quotes inside)");
        field.append(text_.substr(pos_, stop - pos_));
        pos_ = stop;
    }
}

void CsvReader::unquoted(CsvRecord& record, std::string& field)
{
    const std::size_t stop = fieldEnd(pos_);
    const std::string_view value = text_.substr(pos_, stop - pos_);
    if (value.find('"') != std::string_view::npos)
        fail(record, "a quote inside an unquoted field (quote the whole field and double the quotes inside)");
    field.assign(value);
    pos_ = stop;
}

bool CsvReader::next(CsvRecord& record)
{
    while (lineEnd()) {
    }
    if (pos_ >= text_.size()) return false;
    record.line = line_;
    record.error.clear();
    record.errorField = 0;
    fieldCount_ = 0;
    for (;;) {
        std::string& field = nextField(record);
        if (text_[pos_] == '"')
            quoted(record, field);
        else
            unquoted(record, field);
        if (pos_ < text_.size() && text_[pos_] == ',') {
            ++pos_;
            // A separator at the very end of the text leaves an empty last field.
            if (pos_ == text_.size()) {
                nextField(record);
                break;
            }
            continue;
        }
        lineEnd();
        break;
    }
    record.fields.resize(fieldCount_);
    return true;
}

std::string& CsvReader::nextField(CsvRecord& record)
{
    // The strings of the last record are written over, so their buffers serve every row.
    if (fieldCount_ == record.fields.size()) record.fields.emplace_back();
    std::string& field = record.fields[fieldCount_++];
    field.clear();
    return field;
}

}  // namespace velquora::vlqserver
