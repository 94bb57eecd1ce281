/*
 * Text is only ever appended: open() pushes the element's name and close() pops it for the end
 * tag, so the depth of the stack gives the indentation.
 */
#include "channel/CommandWriter.h"

#include <cassert>

#include "channel/Commands.h"

namespace dvk::channel {

void CommandWriter::startLine()
{
    if (!text_.empty()) text_ += "\r\n";
    text_.append(1 + 2 * open_.size(), ' ');
}

void CommandWriter::open(std::string_view element)
{
    startLine();
    text_ += '<';
    text_ += element;
    text_ += '>';
    open_.emplace_back(element);
}

void CommandWriter::close()
{
    assert(!open_.empty());
    // Popped before startLine(), so that the end tag lines up with its start tag: an element
    // opened inside one other gets three spaces both times.
    const std::string element = std::move(open_.back());
    open_.pop_back();
    startLine();
    text_ += "</";
    text_ += element;
    text_ += '>';
}

void CommandWriter::empty(std::string_view element, std::initializer_list<Attribute> attributes)
{
    startLine();
    text_ += '<';
    text_ += element;
    for (const auto& [name, value] : attributes) {
        text_ += ' ';
        text_ += name;
        text_ += "=\"";
        text_ += escapeAttribute(value);
        text_ += '"';
    }
    text_ += " />";
}

std::string CommandWriter::finish()
{
    assert(open_.empty());
    return std::move(text_);
}

}  // namespace dvk::channel
