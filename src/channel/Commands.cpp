/*
 * Command documents are built by nested open and close calls on a CommandWriter. Commands without
 * table data share buildActionOnly(), and an insert is an order with one line, so both come from
 * buildOrderCommand(). withIdempotencyKey() works the other way round: it takes a finished
 * document and splices bytes into it.
 */
#include "channel/Commands.h"

#include <string>

#include <pugixml.hpp>

#include "channel/CommandWriter.h"
#include "text/Error.h"
#include "text/XmlReference.h"

namespace dvk::channel {
namespace {

// Ids are plain decimal: a minus sign when negative, no padding.
std::string idText(int32_t id)
{
    return std::to_string(id);
}

// Leaves the writer at the depth it found it, so the caller has to hold the root element open
// around this call and may add siblings after it.
void writeActionDefinition(CommandWriter& w, std::string_view user, std::string_view password,
                           std::initializer_list<CommandWriter::Attribute> action)
{
    w.open("ACTDEF");
    w.empty("AUTHDATA", {{"USER", user}, {"PASSWORD", password}});
    w.empty("ACTDATA", action);
    w.close();
}

std::string buildActionOnly(std::string_view user, std::string_view password,
                            std::initializer_list<CommandWriter::Attribute> action)
{
    CommandWriter w;
    w.open("VLQCOMMAND");
    writeActionDefinition(w, user, password, action);
    w.close();
    return w.finish();
}

void writeTable(CommandWriter& w, std::string_view table,
                std::initializer_list<CommandWriter::Attribute> record)
{
    w.open(table);
    w.open("RECDATA");
    w.empty("UREC", record);
    w.close();
    w.close();
}

}  // namespace

// An empty result from namedEntity() means the character has no entity and is copied as it is, so
// bytes of any code page pass through: a<b becomes a&lt;b.
std::string escapeAttribute(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        const std::string_view entity = text::namedEntity(c);
        if (entity.empty())
            out += c;
        else
            out += entity;
    }
    return out;
}

std::string buildGenParamsCommand(std::string_view user, std::string_view password)
{
    return buildActionOnly(user, password, {{"ACTION", "VQ_GENPARAMS"}});
}

std::string buildNewRecCommand(std::string_view user, std::string_view password)
{
    return buildActionOnly(user, password, {{"ACTION", "DM_NEWREC"}, {"DMCLASS", "TSTORECUSTTRADE"}});
}

std::string buildSessionCommand(std::string_view user, std::string_view password)
{
    return buildActionOnly(user, password, {{"ACTION", "VQ_SESSION"}});
}

std::string buildEndSessionCommand(std::string_view user, std::string_view key)
{
    return buildActionOnly(user, key, {{"ACTION", "VQ_ENDSESSION"}});
}

// The braces fill OrderValues by position. Most neighbours are strings, so reordering its fields
// could still compile and put values under the wrong attributes. The last, empty member is the
// key, which keeps IDEMPOTENCYKEY out of the text.
std::string buildInsertCommand(const InsertValues& values)
{
    return buildOrderCommand({values.user,
                              values.password,
                              values.seriesId,
                              values.documentDate,
                              values.customerId,
                              {{values.itemId, values.quantity, values.price}},
                              {}});
}

std::string buildOrderCommand(const OrderValues& values)
{
    // Attributes hold views, so these strings must live until the writeTable() call below has
    // copied them into the text.
    const std::string seriesId = idText(values.seriesId);
    const std::string customerId = idText(values.customerId);

    CommandWriter w;
    w.open("VLQCOMMAND");
    // An initializer list has a fixed length, so the optional attribute needs a second list. An
    // empty key leaves the attribute out rather than writing it with an empty value.
    if (values.idempotencyKey.empty())
        writeActionDefinition(w, values.user, values.password,
                              {{"ACTION", "DM_INSERT"}, {"DMCLASS", "TSTORECUSTTRADE"}});
    else
        writeActionDefinition(w, values.user, values.password,
                              {{"ACTION", "DM_INSERT"},
                               {"DMCLASS", "TSTORECUSTTRADE"},
                               {"IDEMPOTENCYKEY", values.idempotencyKey}});
    w.open("TABLEDATA");
    writeTable(w, "FINTRADE", {{"DSRID", seriesId}, {"FTRDATE", values.documentDate}, {"CUSID", customerId}});
    w.open("STORETRADELINES");
    w.open("RECDATA");
    // All lines are UREC elements of one RECDATA; an order without lines still gets the empty
    // RECDATA pair.
    for (const OrderLine& line : values.lines) {
        const std::string itemId = idText(line.itemId);
        w.empty("UREC", {{"ITEID", itemId}, {"PRIMARYQTY", line.quantity}, {"PRICE", line.price}});
    }
    // Closes RECDATA, STORETRADELINES, TABLEDATA and VLQCOMMAND in turn; finish() asserts that
    // nothing is left open.
    w.close();
    w.close();
    w.close();
    w.close();
    return w.finish();
}

// The parsed tree serves only to check the document and find the place to insert. Saving the tree
// instead would rewrite spacing and line breaks that have to stay as they were.
std::string withIdempotencyKey(std::string_view document, std::string_view key)
{
    // Read as UTF-8 whatever the bytes: offsets then count bytes of the document itself, and
    // Windows-1253 bytes pass through untouched.
    pugi::xml_document xml;
    if (!xml.load_buffer(document.data(), document.size(), pugi::parse_default, pugi::encoding_utf8))
        throw Error(ErrorKind::Usage, "the command document is not well-formed XML");
    const pugi::xpath_node_set actions = xml.select_nodes("/VLQCOMMAND/ACTDEF/ACTDATA");
    if (actions.size() != 1)
        throw Error(ErrorKind::Usage, "the command document has no single VLQCOMMAND/ACTDEF/ACTDATA element");
    const pugi::xml_node action = actions.first().node();
    // value() is the text after entities are resolved, so it is compared with the raw key: a&amp;b
    // in the document matches the key a&b.
    if (const pugi::xml_attribute given = action.attribute("IDEMPOTENCYKEY")) {
        if (given.value() == key) return std::string(document);
        throw Error(ErrorKind::Usage, "the command document names another idempotency key");
    }
    // offset_debug() is where the element's name starts.
    const auto at = static_cast<std::size_t>(action.offset_debug()) + std::string_view("ACTDATA").size();
    std::string out(document);
    // The insertion goes right behind the element's name and brings its own leading space. With
    // <ACTDATA ACTION="X" /> at offset 0 the name starts at 1, so the insertion is at 1 + 7 = 8,
    // before the space that precedes ACTION.
    out.insert(at, " IDEMPOTENCYKEY=\"" + escapeAttribute(key) + "\"");
    return out;
}

}  // namespace dvk::channel
