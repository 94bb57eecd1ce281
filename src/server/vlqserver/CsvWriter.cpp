/*
 * Gathers CSV records in memory and hands them to the stream in blocks. Each field passes through
 * write(), which puts the comma in front of it unless it is the record's first; endRecord() adds
 * the line end and flushes once 64 KiB have gathered. Whatever is left below that size reaches the
 * stream only through a last call of flush().
 */
#include "server/vlqserver/CsvWriter.h"

#include <stdexcept>

namespace velquora::vlqserver {

namespace {

constexpr std::size_t kFlushAt = std::size_t{64} * 1024;

bool needsQuotes(std::string_view text)
{
    return text.find_first_of(",\"\r\n") != std::string_view::npos ||
           (!text.empty() && (text.front() == ' ' || text.back() == ' '));
}

bool looksLikeFormula(std::string_view text)
{
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

}  // namespace

CsvWriter& CsvWriter::field(std::string_view text)
{
    return write(text, formulas_ == Formulas::Defused && looksLikeFormula(text));
}

CsvWriter& CsvWriter::number(std::string_view text)
{
    return write(text, false);
}

CsvWriter& CsvWriter::write(std::string_view text, bool defuse)
{
    if (!first_) buffer_ += ',';
    // Noted before any text is added, so endRecord() can tell a lone empty field: the buffer has
    // not grown since.
    if (first_) recordStart_ = buffer_.size();
    first_ = false;
    ++fields_;
    if (!defuse && !needsQuotes(text)) {
        buffer_ += text;
        return *this;
    }
    buffer_ += '"';
    // The mark goes inside the quotes: =A1 becomes "'=A1".
    if (defuse) buffer_ += '\'';
    for (char c : text) {
        if (c == '"') buffer_ += '"';
        buffer_ += c;
    }
    buffer_ += '"';
    return *this;
}

CsvWriter& CsvWriter::endRecord()
{
    // A record of one empty field would be an empty line, which readers skip.
    if (fields_ == 1 && buffer_.size() == recordStart_) buffer_ += "\"\"";
    fields_ = 0;
    buffer_ += "\r\n";
    first_ = true;
    if (buffer_.size() >= kFlushAt) flush();
    return *this;
}

void CsvWriter::flush()
{
    if (!buffer_.empty()) out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
    recordStart_ = 0;
    out_.flush();
    if (!out_) throw std::runtime_error("Writing the CSV failed");
}

}  // namespace velquora::vlqserver
