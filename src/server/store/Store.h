#pragma once
// Where the engine keeps its data. One interface, one implementation per database
// (sqlite/, postgres/). Every implementation keeps company isolation of queries
// inside itself: the engine passes the company, the store makes other rows invisible.
// Text is UTF-8 throughout. Calls are safe from several threads at once.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/store/Decimal.h"
#include "server/store/Pool.h"
#include "server/store/QueryResult.h"
#include "server/store/ResultRows.h"

namespace velquora::store {

// A failure of the store itself (file, connection, constraint): not the caller's fault.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database is there, but every connection this process may hold stayed in use.
class StoreBusy : public StoreError {
public:
    using StoreError::StoreError;
};

// Why a query was not answered, as the client's code for it tells: a statement the guard
// does not run (or that fails), one that went over a limit, one holding a parameter.
enum class QueryProblem { Refused, OverLimit, Parameter };

// A query the store refuses or cannot finish; what() is the text for the user.
class QueryError : public std::runtime_error {
public:
    QueryError(QueryProblem problem, const std::string& text) : std::runtime_error(text), problem_(problem) {}
    QueryProblem problem() const { return problem_; }

private:
    QueryProblem problem_;
};

struct Company {
    int32_t id = 0;
    std::string code;
    std::string name;
};

struct User {
    std::string name;
    int32_t companyId = 0;
    std::string passwordHash;  // the hasher's own text form; never a password
    bool disabled = false;     // refused at login like a wrong password
};

// A kept login. The store holds only a digest of its key, so reading the table gives nobody a
// key; binding is a digest of the user's password hash when it began, so a new password ends it.
struct Session {
    std::string digest;
    std::string userName;
    std::string binding;
    std::string expires;  // UTC as "2026-12-18T09:20:00Z": such texts order as the times do
};

struct Series {
    int32_t id = 0;
    std::string code;
    std::string description;
};

// ---- Queries ----

struct QueryLimits {
    std::chrono::milliseconds time{10'000};
    std::size_t rows = 100'000;
    std::size_t bytes = std::size_t{64} * 1024 * 1024;  // of text and blob values, all rows together
    // The longest text or blob the statement may build, even inside an expression (SQLite;
    // PostgreSQL bounds such work by the time limit alone).
    std::size_t valueBytes = std::size_t{1024} * 1024;
    // Turns true when nobody waits for the answer any more (the client went away): the
    // store stops the statement soon after and throws QueryError(kQueryCancelled). Null:
    // never. Must outlive the call.
    const std::atomic<bool>* cancelled = nullptr;
    // Told how many bytes of memory the result holds as it grows (every 256 KiB or so). It
    // may throw to stop the statement; the store lets the exception through once its
    // connection is ready for the next statement. Empty: not told.
    std::function<void(std::size_t)> holding;
};

// How often QueryLimits::holding is told, in bytes of growth.
inline constexpr std::size_t kHoldingReportBytes = std::size_t{256} * 1024;

// The longest idempotency key, and the longest reply kept under one.
inline constexpr int kIdempotencyKeyLength = 255;
inline constexpr int kKeptReplyLength = 10 * 1024 * 1024;

inline constexpr const char* kQueryCancelled = "The query was cancelled: the client went away";

// What the caller makes of the user a store found under a name (as findUser finds it): the
// company whose rows the query sees, or nullopt to run nothing. May throw to refuse.
using UserAdmission = std::function<std::optional<int32_t>(const std::optional<User>&)>;

// ---- Documents ----

struct NewSalesLine {
    int32_t itemId = 0;
    Decimal quantity{0, kQuantityScale};
    Decimal price{0, kPriceScale};
    Decimal value{0, kValueScale};  // quantity × price, rounded once to the value's scale
};

// An insert sent with an idempotency key: the store records the key with the reply, in the
// document's transaction, and hands back an earlier reply under the same key instead of
// writing again.
struct IdempotencyClaim {
    std::string key;
    std::string digest;   // of the document without its credentials
    std::string now;      // UTC, as Session::expires; keys expired before it are pruned
    std::string expires;  // when this key may be forgotten
};

struct NewSalesDocument {
    int32_t companyId = 0;
    std::string userName;
    int32_t seriesId = 0;
    Timestamp date;
    int32_t customerId = 0;
    std::vector<NewSalesLine> lines;  // 1 or more, numbered from 1 in this order
    Decimal total{0, kValueScale};    // the sum of the lines' values
    std::optional<IdempotencyClaim> claim;
};

// Which reference of a new document the store could not accept, checked inside the
// same transaction that writes it.
enum class InsertProblem { None, SeriesMissing, SeriesNotSales, CustomerMissing, ItemMissing };

// What an earlier insert under the same user and key answered.
struct KeptReply {
    std::string digest;
    std::string reply;
};

struct InsertOutcome {
    InsertProblem problem = InsertProblem::None;
    std::size_t problemLine = 0;  // with ItemMissing: the index of the first such line
    int64_t documentId = 0;
    int32_t number = 0;     // the series' number given to the document
    std::string tradeCode;  // series code and number, as printed on the document
    // Set when the claim's key was recorded already: then nothing was written.
    std::optional<KeptReply> earlier;
};

// The reply to a written document, made inside its transaction so a claim keeps it.
using InsertReply = std::function<std::string(const InsertOutcome&)>;

// ---- Demo and bulk data ----

struct DemoCustomer {
    std::string code, name, taxId, city, phone;
};
struct DemoItem {
    std::string code, description, unit;
    double wholesalePrice = 0, retailPrice = 0;
};
struct DemoSeries {
    std::string code, description;
    bool sales = true;
};
struct DemoCompany {
    Company company;
    std::vector<DemoSeries> series;
    std::vector<DemoCustomer> customers;
    std::vector<DemoItem> items;
    std::vector<User> users;
};

class Store {
public:
    virtual ~Store() = default;

    // The connections to a database server, for the metrics; nullopt for a store without.
    virtual std::optional<PoolFigures> pool() const { return std::nullopt; }

    // True when the database has its tables.
    virtual bool hasSchema() = 0;
    // Creates the tables and writes the companies with their records (ids given by the
    // store) in one transaction, unless the tables exist already because another process
    // was first. True when it created them.
    virtual bool createSchema(const std::vector<DemoCompany>& companies) = 0;

    virtual std::optional<User> findUser(std::string_view name) = 0;
    // Fails with StoreError when the company does not exist or the name is taken.
    virtual void addUser(const User& user) = 0;
    // False when there is no such user.
    virtual bool setPasswordHash(std::string_view userName, std::string_view passwordHash) = 0;

    // Also removes the sessions that expired before now (a text as Session::expires), and the
    // user's oldest ones beyond keepPerUser (at least 1: the new one stays), in one
    // transaction: sessions of one user begun at once never leave more.
    virtual void addSession(const Session& session, std::string_view now, std::size_t keepPerUser) = 0;
    virtual std::optional<Session> findSession(std::string_view digest) = 0;
    // False when there is no such session.
    virtual bool removeSession(std::string_view digest) = 0;

    virtual std::optional<Company> findCompany(int32_t id) = 0;
    // The company's sales series with the lowest id, if any.
    virtual std::optional<Series> firstSalesSeries(int32_t companyId) = 0;

    // Checks the references against the company, numbers and writes the document and its
    // lines in one transaction; writes nothing when a problem is reported or thrown, or when
    // the document's claim finds its key recorded already (outcome.earlier). reply is called
    // once the document is written, before the commit; with a claim, its text is kept.
    virtual InsertOutcome insertSalesDocument(const NewSalesDocument& document, const InsertReply& reply) = 0;

    // One read-only statement that sees only the company's rows of the business tables.
    // Throws QueryError for anything refused, malformed or over a limit.
    virtual QueryResult query(int32_t companyId, std::string_view sql, const QueryLimits& limits) = 0;
    // The same rows held compactly: what the engine turns into a packet. A store that can
    // fill them as it steps through the statement does so.
    virtual ResultRows queryRows(int32_t companyId, std::string_view sql, const QueryLimits& limits);
    // queryRows for the user of this name, admitted by the caller from the user the store
    // finds. A store that can looks the user up in the query's own read of the database, so
    // a user it finds is the user the rows are read for, and one read costs less than two.
    // Nullopt, with nothing run, when admit admits nobody.
    virtual std::optional<ResultRows> queryRowsFor(std::string_view userName, const UserAdmission& admit,
                                                   std::string_view sql, const QueryLimits& limits);
};

}  // namespace velquora::store
