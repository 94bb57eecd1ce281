/*
 * Answers two sales-document actions: a blank record for the client to fill in, and the insert of
 * a filled one. An insert first checks the shape of the command's tables, then parses each field
 * into a store document with line values and a running total. Those checks throw ReplyError, so a
 * command that fails one never reaches the store. The store's outcome then becomes reply XML, a
 * refusal naming the field at fault, or, for a repeat under the same idempotency key, the earlier
 * reply.
 */
#include <algorithm>
#include <map>

#include "server/engine/Actions.h"
#include "server/engine/Clock.h"
#include "server/engine/FieldParsing.h"
#include "server/engine/IdempotencyKey.h"
#include "server/engine/InputText.h"
#include "server/engine/ReplyError.h"
#include "server/engine/ReplyXml.h"

namespace velquora::engine {

namespace {

constexpr const char* kHeaderTable = "FINTRADE";
constexpr const char* kLineTable = "STORETRADELINES";
const std::vector<std::string> kHeaderFields{"DSRID", "FTRDATE", "CUSID"};
const std::vector<std::string> kLineFields{"ITEID", "PRIMARYQTY", "PRICE"};

using Fields = std::map<std::string, std::string>;

// Where a line's field stands, for the error texts: nothing for a document of one line, so
// its texts read as they always have.
struct LinePlace {
    std::size_t index = 0;
    bool several = false;
    std::string text() const { return several ? " in line " + std::to_string(index + 1) : std::string(); }
};

// Never returns, and callers rely on that: idField dereferences its optional right after the call,
// and amountField's cases need no break.
[[noreturn]] void invalid(const std::string& field, std::string_view value, const std::string& reason,
                          const LinePlace& place = {}, Refusal code = Refusal::InvalidField)
{
    throw ReplyError(code,
                     "Invalid " + field + " '" + shownValue(value) + "'" + place.text() + ": " + reason);
}

// Tells a table without RECDATA from one whose RECDATA is empty; counting the records is left to
// the caller. The last table of a name would win, so checkTables must have refused duplicates
// before.
const TableData& tableOf(const std::vector<TableData>& tables, const char* table)
{
    const TableData* found = nullptr;
    for (const auto& t : tables)
        if (t.name == table) found = &t;
    if (!found)
        throw ReplyError(Refusal::Malformed,
                         std::string("The command has no ") + table + " table in TABLEDATA");
    if (!found->hasRecordList)
        throw ReplyError(Refusal::Malformed, std::string("The command has no RECDATA element in ") + table);
    return *found;
}

// A record, checked against the fields it may and must carry.
Fields fieldsOf(const Record& record, const char* table, const std::vector<std::string>& allowed,
                const LinePlace& place = {})
{
    Fields fields;
    for (const auto& [name, value] : record.fields) {
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            throw ReplyError(Refusal::Malformed, std::string(table) + " has no field " + shownValue(name));
        // emplace keeps the first value and returns false for a repeated name, so a second value
        // is refused instead of silently dropped.
        if (!fields.emplace(name, value).second)
            throw ReplyError(Refusal::Malformed,
                             std::string(table) + " field " + name + " appears twice" + place.text());
    }
    for (const auto& name : allowed)
        if (!fields.count(name))
            throw ReplyError(Refusal::Malformed, std::string("The ") + table + " record" + place.text() +
                                                     " has no " + name + " field");
    // The allowed fields are also the required ones, so the map now holds exactly those names, and
    // later at() calls with them cannot throw.
    return fields;
}

// Refuses unknown and repeated tables only; a missing table is found later by tableOf.
void checkTables(const std::vector<TableData>& tables)
{
    std::map<std::string, int> seen;
    for (const auto& t : tables) {
        if (t.name != kHeaderTable && t.name != kLineTable)
            throw ReplyError(Refusal::Malformed, "Unknown table " + shownValue(t.name) + " in TABLEDATA of " +
                                                     kSalesDocumentClass);
        // A new entry starts at 0, so the first sighting gives 1 and the second gives 2, which is
        // refused.
        if (++seen[t.name] > 1)
            throw ReplyError(Refusal::Malformed, "TABLEDATA holds the table " + t.name + " twice");
    }
}

// Checks only the form of the id. Whether such a record exists is found out by the store and
// worded by reportProblem.
int32_t idField(const Fields& fields, const std::string& name, const LinePlace& place = {})
{
    const std::string& text = fields.at(name);
    auto id = parseId(text);
    if (!id) invalid(name, text, "not a whole number", place);
    return *id;
}

// The whole digits that remain when scale of the kAmountDigits are taken up by decimals; a scale
// of 2 leaves kAmountDigits - 2.
std::string digitsBeforePoint(int scale)
{
    return std::to_string(store::kAmountDigits - scale) + " digits before the point";
}

// Reads an amount at the column's scale and refuses what does not fit instead of rounding it: with
// a scale of 2, "1.255" is an error and does not become 1.26.
store::Decimal amountField(const Fields& fields, const std::string& name, int scale, bool zeroAllowed,
                           const LinePlace& place)
{
    const std::string& text = fields.at(name);
    const store::ParsedDecimal parsed = store::parseDecimal(text, scale);
    // Each case but None ends in a throw, so parsed.value is read below only when parsing
    // succeeded.
    switch (parsed.problem) {
        case store::DecimalProblem::None: break;
        case store::DecimalProblem::NotANumber: invalid(name, text, "not a number", place);
        case store::DecimalProblem::TooLarge:
            invalid(name, text, "too large (at most " + digitsBeforePoint(scale) + ")", place);
        case store::DecimalProblem::TooPrecise:
            invalid(name, text,
                    "more than " + std::to_string(scale) + " decimals (" + name + " keeps " +
                        std::to_string(scale) + "; it is not rounded)",
                    place, Refusal::TooPrecise);
    }
    const store::Decimal value = *parsed.value;
    // The part after the colon is the whole "negative or zero" test. A price of 0 therefore
    // passes, as zeroAllowed is true for it, while a quantity of 0 is refused.
    if (zeroAllowed ? value.isNegative() : value.isNegative() || value.isZero())
        invalid(name, text, zeroAllowed ? "must be zero or more" : "must be greater than zero", place);
    return value;
}

store::NewSalesLine lineOf(const Record& record, const LinePlace& place)
{
    const Fields fields = fieldsOf(record, kLineTable, kLineFields, place);
    store::NewSalesLine line;
    line.itemId = idField(fields, "ITEID", place);
    line.quantity = amountField(fields, "PRIMARYQTY", store::kQuantityScale, false, place);
    line.price = amountField(fields, "PRICE", store::kPriceScale, true, place);
    // Unlike the two inputs, the product may be rounded, to kValueScale. No value means that it
    // overflowed; the text then names PRICE, though the quantity has a part in it too.
    const std::optional<store::Decimal> value =
        store::multiplyRounded(line.quantity, line.price, store::kValueScale);
    if (!value)
        invalid("PRICE", fields.at("PRICE"),
                "the line's value (quantity × price) is too large (at most " +
                    digitsBeforePoint(store::kValueScale) + ")",
                place);
    line.value = *value;
    return line;
}

// Turns the command into a store document, header before lines, and stops at the first problem, so
// a client learns of one error at a time.
store::NewSalesDocument readDocument(const ActionContext& context, const Command& command)
{
    if (!command.tables)
        throw ReplyError(Refusal::Malformed, std::string("The DM_INSERT command has no TABLEDATA"));
    // Has to come before the tableOf calls, which do not notice a repeated table.
    checkTables(*command.tables);
    const TableData& headerTable = tableOf(*command.tables, kHeaderTable);
    if (headerTable.records.size() != 1)
        throw ReplyError(Refusal::Malformed, std::string(kHeaderTable) +
                                                 " must hold exactly one UREC record, not " +
                                                 std::to_string(headerTable.records.size()));
    const Fields header = fieldsOf(headerTable.records.front(), kHeaderTable, kHeaderFields);
    const TableData& lineTable = tableOf(*command.tables, kLineTable);
    const std::size_t lines = lineTable.records.size();
    if (lines == 0 || lines > context.sales.lines)
        throw ReplyError(Refusal::Malformed, std::string(kLineTable) + " must hold 1 to " +
                                                 std::to_string(context.sales.lines) + " UREC records, not " +
                                                 std::to_string(lines));

    store::NewSalesDocument document;
    // Company and user name come from the login. The command cannot set them, since fieldsOf
    // refuses any field outside its list.
    document.companyId = context.user.companyId;
    document.userName = context.user.name;
    document.seriesId = idField(header, "DSRID");
    const std::string& dateText = header.at("FTRDATE");
    auto date = parseDocumentDate(dateText);
    if (!date) invalid("FTRDATE", dateText, "not a date (d/M/yyyy or yyyy-MM-dd, optionally with a time)");
    document.date = *date;
    document.customerId = idField(header, "CUSID");
    for (std::size_t i = 0; i < lines; ++i) {
        // A document of one line passes false here, which keeps line numbers out of its error
        // texts.
        document.lines.push_back(lineOf(lineTable.records[i], LinePlace{i, lines > 1}));
        // Adds up the values already rounded per line, so the total agrees with the LINEVALUE
        // figures in the reply: lines of 10 and 2.5 give 12.5. The sum is checked after each line,
        // so an overflow stops the reading there.
        const std::optional<store::Decimal> total = store::added(document.total, document.lines.back().value);
        if (!total)
            throw ReplyError(Refusal::InvalidField, "The document's total value is too large (at most " +
                                                        digitsBeforePoint(store::kValueScale) + ")");
        document.total = *total;
    }
    return document;
}

// Returns only when the store reported no problem; otherwise it throws in the same wording as the
// parsing errors, with the ids taken from the parsed document.
void reportProblem(const ActionContext& context, const store::NewSalesDocument& document,
                   const store::InsertOutcome& outcome)
{
    const std::string company = " in company " + std::to_string(context.user.companyId);
    switch (outcome.problem) {
        case store::InsertProblem::SeriesMissing:
            invalid("DSRID", std::to_string(document.seriesId), "no such series" + company);
        case store::InsertProblem::SeriesNotSales:
            invalid("DSRID", std::to_string(document.seriesId), "not a sales series");
        case store::InsertProblem::CustomerMissing:
            invalid("CUSID", std::to_string(document.customerId), "no such customer" + company);
        case store::InsertProblem::ItemMissing: {
            // Keeps the store's line index inside the document. size() - 1 cannot wrap, as
            // readDocument refuses a document without lines.
            const std::size_t at = std::min(outcome.problemLine, document.lines.size() - 1);
            invalid("ITEID", std::to_string(document.lines[at].itemId), "no such item" + company,
                    LinePlace{at, document.lines.size() > 1});
        }
        case store::InsertProblem::None: break;
    }
}

// The written document: its header as always, then its total and its lines.
std::string insertReply(const store::NewSalesDocument& document, const store::InsertOutcome& outcome)
{
    pugi::xml_document reply;
    pugi::xml_node root = startReply(reply, "DM_INSERT", kSalesDocumentClass);
    pugi::xml_node header = root.append_child(kHeaderTable);
    header.append_attribute("ID") = static_cast<long long>(outcome.documentId);
    header.append_attribute("DSRID") = document.seriesId;
    header.append_attribute("DSRNUMBER") = outcome.number;
    header.append_attribute("TRADECODE") = outcome.tradeCode.c_str();
    // pugixml copies attribute text, so the temporary string may end with this statement.
    header.append_attribute("FTRDATE") = isoDate(document.date).c_str();
    header.append_attribute("CUSID") = document.customerId;
    header.append_attribute("TOTALVALUE") = document.total.text().c_str();
    pugi::xml_node lines = root.append_child(kLineTable);
    int number = 0;
    for (const store::NewSalesLine& line : document.lines) {
        pugi::xml_node entry = lines.append_child("UREC");
        // Numbers the lines from 1 in the order they were sent, the same count that error texts
        // use.
        entry.append_attribute("LINENUM") = ++number;
        entry.append_attribute("ITEID") = line.itemId;
        entry.append_attribute("PRIMARYQTY") = line.quantity.text().c_str();
        entry.append_attribute("PRICE") = line.price.text().c_str();
        entry.append_attribute("LINEVALUE") = line.value.text().c_str();
    }
    return replyText(reply);
}

}  // namespace

// Writes nothing to the store. The record has the same tables and fields that readDocument
// demands, so a client can fill it in and send it back with DM_INSERT.
std::string newSalesDocument(const ActionContext& context)
{
    std::optional<store::Series> series = context.store.firstSalesSeries(context.user.companyId);
    pugi::xml_document reply;
    pugi::xml_node root = startReply(reply, "DM_NEWREC", kSalesDocumentClass);
    pugi::xml_node tables = root.append_child("TABLEDATA");

    pugi::xml_node header = tables.append_child(kHeaderTable).append_child("RECDATA").append_child("UREC");
    // Left empty when the company has no sales series.
    header.append_attribute("DSRID") = series ? std::to_string(series->id).c_str() : "";
    header.append_attribute("FTRDATE") = isoDate(localTimestamp(context.now)).c_str();
    header.append_attribute("CUSID") = "";

    pugi::xml_node line = tables.append_child(kLineTable).append_child("RECDATA").append_child("UREC");
    line.append_attribute("ITEID") = "";
    // The starting values pass amountField as they stand: a quantity must be above zero, a price
    // need not be.
    line.append_attribute("PRIMARYQTY") = "1";
    line.append_attribute("PRICE") = "0";
    return replyText(reply);
}

std::string insertSalesDocument(const ActionContext& context, const Command& command)
{
    store::NewSalesDocument document = readDocument(context, command);
    // The claim ties the key to a digest of the parsed document, not of the command's text.
    // Without a key the document carries no claim.
    if (context.idempotencyKey)
        document.claim =
            store::IdempotencyClaim{*context.idempotencyKey, documentDigest(document), utcText(context.now),
                                    utcText(context.now + context.sales.keyLifetime)};
    // The store calls back with the written outcome, because the reply needs the id, number and
    // trade code that are known only then.
    const store::InsertOutcome outcome = context.store.insertSalesDocument(
        document, [&](const store::InsertOutcome& written) { return insertReply(document, written); });
    // An earlier outcome means the key was used before: the same digest gets the first reply
    // again, another digest is a conflict. Reading document.claim unchecked relies on the store
    // setting earlier only for a document with a claim.
    if (outcome.earlier) {
        if (outcome.earlier->digest == document.claim->digest) return outcome.earlier->reply;
        throw ReplyError(
            Refusal::IdempotencyConflict,
            "The idempotency key '" + shownValue(document.claim->key) +
                "' was given to another document by this user: send a new key with a new document");
    }
    // Has to stand before the reply, which would otherwise describe a document that was not
    // written.
    reportProblem(context, document, outcome);
    return insertReply(document, outcome);
}

}  // namespace velquora::engine
