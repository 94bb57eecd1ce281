#pragma once
// Where the engine keeps its data. One interface, one implementation per database
// (sqlite/, postgres/). Every implementation keeps company isolation of queries
// inside itself: the engine passes the company, the store makes other rows invisible.
// Text is UTF-8 throughout. Calls are safe from several threads at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velquora::store {

// A failure of the store itself (file, connection, constraint): not the caller's fault.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A query the store refuses or cannot finish; what() is the text for the user.
class QueryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Timestamp {
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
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
};

struct Series {
    int32_t id = 0;
    std::string code;
    std::string description;
};

// ---- Queries ----

// What a result column is, from its declared type; Unknown when the store cannot tell
// (an expression), and the engine then looks at the values.
enum class ColumnKind { Unknown, Int32, Int64, Double, Text, Date, DateTime, Boolean, Bytes };

struct Column {
    std::string name;  // the select list's name or alias, as written
    ColumnKind kind = ColumnKind::Unknown;
    int size = 0;  // characters for Text when declared (VARCHAR(15) -> 15), else 0
};

using Value = std::variant<std::monostate, int64_t, double, std::string, Timestamp>;

struct QueryResult {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

struct QueryLimits {
    std::chrono::milliseconds time{10'000};
    std::size_t rows = 100'000;
    std::size_t bytes = std::size_t{64} * 1024 * 1024;  // of text and blob values, all rows together
};

// ---- Documents ----

struct NewSalesDocument {
    int32_t companyId = 0;
    std::string userName;
    int32_t seriesId = 0;
    Timestamp date;
    int32_t customerId = 0;
    int32_t itemId = 0;
    double quantity = 0;
    double price = 0;
};

// Which reference of a new document the store could not accept, checked inside the
// same transaction that writes it.
enum class InsertProblem { None, SeriesMissing, SeriesNotSales, CustomerMissing, ItemMissing };

struct InsertOutcome {
    InsertProblem problem = InsertProblem::None;
    int64_t documentId = 0;
    int32_t number = 0;     // the series' number given to the document
    std::string tradeCode;  // series code and number, as printed on the document
};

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

    virtual std::optional<Company> findCompany(int32_t id) = 0;
    // The company's sales series with the lowest id, if any.
    virtual std::optional<Series> firstSalesSeries(int32_t companyId) = 0;

    // Checks the references against the company, numbers and writes the document and its
    // line in one transaction; writes nothing when a problem is reported or thrown.
    virtual InsertOutcome insertSalesDocument(const NewSalesDocument& document) = 0;

    // One read-only statement that sees only the company's rows of the business tables.
    // Throws QueryError for anything refused, malformed or over a limit.
    virtual QueryResult query(int32_t companyId, std::string_view sql, const QueryLimits& limits) = 0;
};

}  // namespace velquora::store
