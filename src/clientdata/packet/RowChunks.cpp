/*
 * Cuts packet text by scanning for tags instead of parsing it. splitRows separates the row text
 * from a small packet that keeps the metadata, and nextRowPiece is then called with the same pos
 * until pos reaches the end of the rows. Rows and pieces are views, so the packet text must
 * outlive them.
 */
#include "clientdata/packet/RowChunks.h"

namespace dvk::clientdata::packet {

namespace {

// A start tag `<NAME` (followed by a blank, '/' or '>') from `from`; npos when none.
size_t findStartTag(std::string_view text, std::string_view tag, size_t from)
{
    for (size_t at = text.find(tag, from); at != std::string_view::npos; at = text.find(tag, at + 1)) {
        // The character after the name decides: "<ROW" also begins "<ROWDATA", where the 'D'
        // rejects the match.
        size_t next = at + tag.size();
        if (next < text.size()) {
            char c = text[next];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>') {
                return at;
            }
        }
    }
    return std::string_view::npos;
}

// The '>' that ends the tag starting at `at`, skipping quoted attribute values.
size_t findTagEnd(std::string_view text, size_t at)
{
    char quote = 0;
    for (size_t i = at; i < text.size(); ++i) {
        char c = text[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<PacketParts> splitRows(std::string_view xml)
{
    size_t open = findStartTag(xml, "<ROWDATA", 0);
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    size_t openEnd = findTagEnd(xml, open);
    // A self-closed <ROWDATA/> has no rows to cut.
    if (openEnd == std::string_view::npos || xml[openEnd - 1] == '/') {
        return std::nullopt;
    }
    size_t close = xml.rfind("</ROWDATA");
    if (close == std::string_view::npos || close <= openEnd) {
        return std::nullopt;
    }
    PacketParts parts;
    parts.head.reserve(openEnd + 1 + xml.size() - close);
    // The head keeps both ROWDATA tags with nothing between them, so it still parses as a packet.
    parts.head.append(xml.substr(0, openEnd + 1)).append(xml.substr(close));
    parts.rows = xml.substr(openEnd + 1, close - openEnd - 1);
    return parts;
}

std::string_view nextRowPiece(std::string_view rows, size_t& pos, size_t target)
{
    size_t start = pos;
    size_t cut = rows.size();
    // With 100 bytes of rows and a target of 40, the search starts at 40; a tag at 52 gives the
    // piece 0 to 52, and the remaining 48 are searched from 92. The target must be above zero, or
    // a cut at pos itself makes no progress.
    if (rows.size() - start > target) {
        cut = findStartTag(rows, "<ROW", start + target);
        if (cut == std::string_view::npos) {
            cut = rows.size();
        }
    }
    pos = cut;
    return rows.substr(start, cut - start);
}

}  // namespace dvk::clientdata::packet
