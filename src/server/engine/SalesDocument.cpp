#include <algorithm>
#include <map>

#include "server/engine/Actions.h"
#include "server/engine/FieldParsing.h"
#include "server/engine/InputText.h"
#include "server/engine/ReplyError.h"
#include "server/engine/ReplyXml.h"

namespace velquora::engine {

namespace {

constexpr const char* kHeaderTable = "FINTRADE";
constexpr const char* kLineTable = "STORETRADELINES";
const std::vector<std::string> kHeaderFields{"DSRID", "FTRDATE", "CUSID"};
const std::vector<std::string> kLineFields{"ITEID", "PRIMARYQTY", "PRICE"};

// Refuse amounts no sales line can have, before they overflow a line value.
constexpr double kLargestAmount = 1e12;

using Fields = std::map<std::string, std::string>;

[[noreturn]] void invalid(const std::string& field, std::string_view value, const std::string& reason)
{
    throw ReplyError(Refusal::InvalidField, "Invalid " + field + " '" + shownValue(value) + "': " + reason);
}

// The one record of a table, checked against the fields it may and must carry.
Fields recordOf(const std::vector<TableData>& tables, const char* table,
                const std::vector<std::string>& allowed)
{
    const TableData* found = nullptr;
    for (const auto& t : tables)
        if (t.name == table) found = &t;
    if (!found)
        throw ReplyError(Refusal::Malformed,
                         std::string("The command has no ") + table + " table in TABLEDATA");
    if (!found->hasRecordList)
        throw ReplyError(Refusal::Malformed, std::string("The command has no RECDATA element in ") + table);
    if (found->records.size() != 1)
        throw ReplyError(Refusal::Malformed, std::string(table) + " must hold exactly one UREC record, not " +
                                                 std::to_string(found->records.size()));
    Fields fields;
    for (const auto& [name, value] : found->records.front().fields) {
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            throw ReplyError(Refusal::Malformed, std::string(table) + " has no field " + shownValue(name));
        if (!fields.emplace(name, value).second)
            throw ReplyError(Refusal::Malformed, std::string(table) + " field " + name + " appears twice");
    }
    for (const auto& name : allowed)
        if (!fields.count(name))
            throw ReplyError(Refusal::Malformed,
                             std::string("The ") + table + " record has no " + name + " field");
    return fields;
}

void checkTables(const std::vector<TableData>& tables)
{
    std::map<std::string, int> seen;
    for (const auto& t : tables) {
        if (t.name != kHeaderTable && t.name != kLineTable)
            throw ReplyError(Refusal::Malformed, "Unknown table " + shownValue(t.name) + " in TABLEDATA of " +
                                                     kSalesDocumentClass);
        if (++seen[t.name] > 1)
            throw ReplyError(Refusal::Malformed, "TABLEDATA holds the table " + t.name + " twice");
    }
}

int32_t idField(const Fields& fields, const std::string& name)
{
    const std::string& text = fields.at(name);
    auto id = parseId(text);
    if (!id) invalid(name, text, "not a whole number");
    return *id;
}

double amountField(const Fields& fields, const std::string& name, bool zeroAllowed)
{
    const std::string& text = fields.at(name);
    auto value = parseDecimal(text);
    if (!value) invalid(name, text, "not a number");
    if (zeroAllowed ? *value < 0 : *value <= 0)
        invalid(name, text, zeroAllowed ? "must be zero or more" : "must be greater than zero");
    if (*value > kLargestAmount) invalid(name, text, "too large");
    return *value;
}

store::NewSalesDocument readDocument(const ActionContext& context, const Command& command)
{
    if (!command.tables)
        throw ReplyError(Refusal::Malformed, std::string("The DM_INSERT command has no TABLEDATA"));
    checkTables(*command.tables);
    const Fields header = recordOf(*command.tables, kHeaderTable, kHeaderFields);
    const Fields line = recordOf(*command.tables, kLineTable, kLineFields);

    store::NewSalesDocument document;
    document.companyId = context.user.companyId;
    document.userName = context.user.name;
    document.seriesId = idField(header, "DSRID");
    const std::string& dateText = header.at("FTRDATE");
    auto date = parseDocumentDate(dateText);
    if (!date) invalid("FTRDATE", dateText, "not a date (d/M/yyyy or yyyy-MM-dd, optionally with a time)");
    document.date = *date;
    document.customerId = idField(header, "CUSID");
    document.itemId = idField(line, "ITEID");
    document.quantity = amountField(line, "PRIMARYQTY", false);
    document.price = amountField(line, "PRICE", true);
    return document;
}

void reportProblem(const ActionContext& context, const store::NewSalesDocument& document,
                   store::InsertProblem problem)
{
    const std::string company = " in company " + std::to_string(context.user.companyId);
    switch (problem) {
        case store::InsertProblem::SeriesMissing:
            invalid("DSRID", std::to_string(document.seriesId), "no such series" + company);
        case store::InsertProblem::SeriesNotSales:
            invalid("DSRID", std::to_string(document.seriesId), "not a sales series");
        case store::InsertProblem::CustomerMissing:
            invalid("CUSID", std::to_string(document.customerId), "no such customer" + company);
        case store::InsertProblem::ItemMissing:
            invalid("ITEID", std::to_string(document.itemId), "no such item" + company);
        case store::InsertProblem::None: break;
    }
}

}  // namespace

std::string newSalesDocument(const ActionContext& context)
{
    std::optional<store::Series> series = context.store.firstSalesSeries(context.user.companyId);
    pugi::xml_document reply;
    pugi::xml_node root = startReply(reply, "DM_NEWREC", kSalesDocumentClass);
    pugi::xml_node tables = root.append_child("TABLEDATA");

    pugi::xml_node header = tables.append_child(kHeaderTable).append_child("RECDATA").append_child("UREC");
    header.append_attribute("DSRID") = series ? std::to_string(series->id).c_str() : "";
    header.append_attribute("FTRDATE") = isoDate(localTimestamp(context.now)).c_str();
    header.append_attribute("CUSID") = "";

    pugi::xml_node line = tables.append_child(kLineTable).append_child("RECDATA").append_child("UREC");
    line.append_attribute("ITEID") = "";
    line.append_attribute("PRIMARYQTY") = "1";
    line.append_attribute("PRICE") = "0";
    return replyText(reply);
}

std::string insertSalesDocument(const ActionContext& context, const Command& command)
{
    const store::NewSalesDocument document = readDocument(context, command);
    const store::InsertOutcome outcome = context.store.insertSalesDocument(document);
    reportProblem(context, document, outcome.problem);

    pugi::xml_document reply;
    pugi::xml_node root = startReply(reply, "DM_INSERT", kSalesDocumentClass);
    pugi::xml_node header = root.append_child(kHeaderTable);
    header.append_attribute("ID") = static_cast<long long>(outcome.documentId);
    header.append_attribute("DSRID") = document.seriesId;
    header.append_attribute("DSRNUMBER") = outcome.number;
    header.append_attribute("TRADECODE") = outcome.tradeCode.c_str();
    header.append_attribute("FTRDATE") = isoDate(document.date).c_str();
    header.append_attribute("CUSID") = document.customerId;
    return replyText(reply);
}

}  // namespace velquora::engine
