#include "channel/Commands.h"

#include <string>

#include "channel/CommandWriter.h"
#include "text/XmlReference.h"

namespace dvk::channel {
namespace {

// Ids are plain decimal: a minus sign when negative, no padding.
std::string idText(int32_t id)
{
    return std::to_string(id);
}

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
    const std::string seriesId = idText(values.seriesId);
    const std::string customerId = idText(values.customerId);

    CommandWriter w;
    w.open("VLQCOMMAND");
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
    for (const OrderLine& line : values.lines) {
        const std::string itemId = idText(line.itemId);
        w.empty("UREC", {{"ITEID", itemId}, {"PRIMARYQTY", line.quantity}, {"PRICE", line.price}});
    }
    w.close();
    w.close();
    w.close();
    w.close();
    return w.finish();
}

}  // namespace dvk::channel
