/*
 * XML is parsed into a tree and saved again with two spaces per level, then given CR LF line
 * breaks. On failure the result carries an error with its position and returns before text or
 * wellFormed is set.
 */
#include "channel/PrettyXml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstddef>

namespace dvk::channel {
namespace {

struct ToString final : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override
    {
        out.append(static_cast<const char*>(data), size);
    }
};

std::string place(std::string_view bytes, std::ptrdiff_t offset)
{
    const auto at = static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(bytes.size())));
    const std::string_view before = bytes.substr(0, at);
    const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(at - lineStart + 1);
}

}  // namespace

PrettyXml prettyXml(std::string_view bytes)
{
    PrettyXml result;
    pugi::xml_document document;
    // As UTF-8, which keeps every byte as it is (code page text included).
    const unsigned flags = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                           pugi::parse_pi | pugi::parse_doctype;
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.data(), bytes.size(), flags, pugi::encoding_utf8);
    if (!parsed) {
        result.error = place(bytes, parsed.offset) + ": " + parsed.description();
        return result;
    }
    if (!document.document_element()) {
        result.error =
            place(bytes, static_cast<std::ptrdiff_t>(bytes.size())) + ": No document element found";
        return result;
    }
    ToString writer;
    // format_no_declaration only stops pugixml from adding a declaration of its own; one that was
    // parsed is a node of the tree and is still written.
    document.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    std::string& text = writer.out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The extra sixteenth leaves room for the added CRs when lines average 16 bytes or more;
    // shorter lines only cost a reallocation.
    result.text.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') result.text += '\r';
        result.text += c;
    }
    result.wellFormed = true;
    return result;
}

}  // namespace dvk::channel
