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

}  // namespace

CsvWriter& CsvWriter::field(std::string_view text)
{
    if (!first_) buffer_ += ',';
    first_ = false;
    if (!needsQuotes(text)) {
        buffer_ += text;
        return *this;
    }
    buffer_ += '"';
    for (char c : text) {
        if (c == '"') buffer_ += '"';
        buffer_ += c;
    }
    buffer_ += '"';
    return *this;
}

CsvWriter& CsvWriter::endRecord()
{
    buffer_ += "\r\n";
    first_ = true;
    if (buffer_.size() >= kFlushAt) flush();
    return *this;
}

void CsvWriter::flush()
{
    if (!buffer_.empty()) out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
    out_.flush();
    if (!out_) throw std::runtime_error("Writing the CSV failed");
}

}  // namespace velquora::vlqserver
