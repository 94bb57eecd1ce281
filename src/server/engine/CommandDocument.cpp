/*
 * Turns a client's bytes into a Command in one pass: convert to UTF-8, parse with pugixml, then
 * walk down from the root and copy what is found into strings that outlive the XML tree. The first
 * fault ends the walk with a ReplyError, so a caller gets a complete Command or none. The parser
 * leaves references such as &amp; as they stand, so each attribute value must pass through
 * replaceReferences before it is stored.
 */
#include "server/engine/CommandDocument.h"

#include <pugixml.hpp>

#include "server/engine/InputText.h"
#include "server/engine/ReplyError.h"
#include "text/Utf.h"

namespace velquora::engine {

namespace {

// Exactly one child element of that name: two would leave it unclear which one counts.
pugi::xml_node single(const pugi::xml_node& parent, const char* name)
{
    pugi::xml_node found = parent.child(name);
    if (!found)
        throw ReplyError(Refusal::Malformed,
                         std::string("The command has no ") + name + " element in " + parent.name());
    // Looks past siblings of other names, so a second element is found even when it does not
    // directly follow the first.
    if (found.next_sibling(name))
        throw ReplyError(Refusal::Malformed, std::string("The command has more than one ") + name +
                                                 " element in " + parent.name());
    return found;
}

std::string required(const pugi::xml_node& node, const char* name)
{
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        throw ReplyError(Refusal::Malformed,
                         std::string("The ") + node.name() + " element has no " + name + " attribute");
    // An attribute that is present but empty gets this far; only a missing one is refused above.
    return replaceReferences(attribute.value());
}

TableData readTable(const pugi::xml_node& table)
{
    TableData data{table.name(), false, {}};
    // A missing RECDATA is for the action to report: it knows whether the table belongs.
    if (!table.child("RECDATA")) return data;
    // An empty RECDATA therefore gives true with no records, which an action can tell from no
    // RECDATA at all.
    data.hasRecordList = true;
    pugi::xml_node records = single(table, "RECDATA");
    for (pugi::xml_node child : records.children()) {
        if (child.type() != pugi::node_element) continue;
        if (std::string_view(child.name()) != "UREC")
            throw ReplyError(Refusal::Malformed, std::string("Unexpected element ") + child.name() + " in " +
                                                     data.name + "/RECDATA");
        Record record;
        // Names are taken as they come, without a check: an attribute written twice gives two
        // entries.
        for (pugi::xml_attribute attribute : child.attributes())
            record.fields.emplace_back(attribute.name(), replaceReferences(attribute.value()));
        data.records.push_back(std::move(record));
    }
    return data;
}

}  // namespace

Command parseCommand(std::string_view document)
{
    const std::string text = dvk::text::clientTextToUtf8(document);
    pugi::xml_document xml;
    // Escapes are replaced here, not by the parser: it would turn a reference to NUL into
    // an end of string and one beyond Unicode into bytes that are no UTF-8.
    pugi::xml_parse_result parsed = xml.load_buffer(
        text.data(), text.size(), pugi::parse_default & ~pugi::parse_escapes, pugi::encoding_utf8);
    // The offset counts bytes of the converted text: after Windows-1253 input it runs ahead of the
    // client's own count, as each Greek letter takes two bytes in UTF-8.
    if (!parsed)
        throw ReplyError(Refusal::Malformed, std::string("The command is not well-formed XML: ") +
                                                 parsed.description() + " at byte " +
                                                 std::to_string(parsed.offset));

    pugi::xml_node root = xml.document_element();
    if (std::string_view(root.name()) != "VLQCOMMAND")
        throw ReplyError(Refusal::Malformed,
                         "The command's root element must be VLQCOMMAND, not " + shownValue(root.name()));

    pugi::xml_node definition = single(root, "ACTDEF");
    pugi::xml_node action = single(definition, "ACTDATA");

    Command command;
    // Asked first because single refuses a missing element: AUTHDATA may be absent, but not there
    // twice.
    if (definition.child("AUTHDATA")) {
        pugi::xml_node auth = single(definition, "AUTHDATA");
        command.user = required(auth, "USER");
        command.password = required(auth, "PASSWORD");
    } else {
        command.hasAuthData = false;
    }
    command.action = required(action, "ACTION");
    if (pugi::xml_attribute dmClass = action.attribute("DMCLASS"))
        command.businessClass = replaceReferences(dmClass.value());
    if (pugi::xml_attribute key = action.attribute("IDEMPOTENCYKEY"))
        command.idempotencyKey = replaceReferences(key.value());
    if (root.child("TABLEDATA")) {
        pugi::xml_node tables = single(root, "TABLEDATA");
        // Set before the loop, so a TABLEDATA without tables gives an empty list and not nullopt.
        command.tables.emplace();
        for (pugi::xml_node table : tables.children())
            if (table.type() == pugi::node_element) command.tables->push_back(readTable(table));
    }
    return command;
}

}  // namespace velquora::engine
