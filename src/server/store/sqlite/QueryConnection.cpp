#include "server/store/sqlite/QueryConnection.h"

#include "server/store/sqlite/BoundedTempVfs.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <utility>

#include "server/store/IsoTime.h"
#include "server/store/sqlite/DeclaredType.h"
#include "server/store/sqlite/Schema.h"

namespace velquora::store::sqlite {

namespace {

constexpr const char* kCompanyFunction = "vq_company";
constexpr int kProgressSteps = 1000;

bool sameName(std::string_view a, const char* b)
{
    return b && a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

bool isBusinessTable(const char* name)
{
    for (const auto& table : kBusinessTables)
        if (sameName(table.name, name)) return true;
    return false;
}

std::string randomSchemaName()
{
    std::random_device random;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = "vq";
    for (int i = 0; i < 32; ++i) name += kHex[random() % 16];
    return name;
}

// A file name as an SQLite URI, so the attachment can be read-only.
std::string readOnlyUri(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri + "?mode=ro";
}

std::string quoted(std::string_view name)
{
    return "\"" + std::string(name) + "\"";
}

const char* actionVerb(int action)
{
    switch (action) {
        case SQLITE_INSERT: return "insert rows";
        case SQLITE_UPDATE: return "update rows";
        case SQLITE_DELETE: return "delete rows";
        case SQLITE_ATTACH: return "attach a database";
        case SQLITE_DETACH: return "detach a database";
        case SQLITE_PRAGMA: return "run a PRAGMA";
        case SQLITE_TRANSACTION: return "control a transaction";
        case SQLITE_SAVEPOINT: return "use a savepoint";
        case SQLITE_ALTER_TABLE: return "alter a table";
        case SQLITE_ANALYZE: return "analyze tables";
        case SQLITE_REINDEX: return "rebuild an index";
        case SQLITE_CREATE_INDEX:
        case SQLITE_CREATE_TABLE:
        case SQLITE_CREATE_TEMP_INDEX:
        case SQLITE_CREATE_TEMP_TABLE:
        case SQLITE_CREATE_TEMP_TRIGGER:
        case SQLITE_CREATE_TEMP_VIEW:
        case SQLITE_CREATE_TRIGGER:
        case SQLITE_CREATE_VIEW:
        case SQLITE_CREATE_VTABLE: return "create an object";
        case SQLITE_DROP_INDEX:
        case SQLITE_DROP_TABLE:
        case SQLITE_DROP_TEMP_INDEX:
        case SQLITE_DROP_TEMP_TABLE:
        case SQLITE_DROP_TEMP_TRIGGER:
        case SQLITE_DROP_TEMP_VIEW:
        case SQLITE_DROP_TRIGGER:
        case SQLITE_DROP_VIEW:
        case SQLITE_DROP_VTABLE: return "drop an object";
        default: return "change the database";
    }
}

// Functions that reach outside the statement's data.
bool isForbiddenFunction(const char* name)
{
    return sameName("load_extension", name) || sameName("fts3_tokenizer", name);
}

void companyFunction(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_int(context, *static_cast<const int32_t*>(sqlite3_user_data(context)));
}

// The first word of the statement, past blanks and comments, in upper case.
std::string firstWord(std::string_view sql)
{
    std::size_t i = 0;
    while (i < sql.size()) {
        if (std::isspace(static_cast<unsigned char>(sql[i]))) {
            ++i;
        } else if (sql.compare(i, 2, "--") == 0) {
            i = sql.find('\n', i);
            if (i == std::string_view::npos) return {};
        } else if (sql.compare(i, 2, "/*") == 0) {
            i = sql.find("*/", i + 2);
            if (i == std::string_view::npos) return {};
            i += 2;
        } else {
            break;
        }
    }
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])) && word.size() < 20)
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    return word;
}

// Words that start a statement other than a query.
bool isStatementKeyword(const std::string& word)
{
    static const std::set<std::string> kWords{"INSERT",  "UPDATE", "DELETE",  "REPLACE",  "CREATE",
                                              "DROP",    "ALTER",  "ATTACH",  "DETACH",   "PRAGMA",
                                              "BEGIN",   "COMMIT", "END",     "ROLLBACK", "SAVEPOINT",
                                              "RELEASE", "VACUUM", "ANALYZE", "REINDEX",  "EXPLAIN"};
    return kWords.count(word) != 0;
}

// Only the tail after the statement: blanks and comments are fine, anything else is a
// second statement (or junk that would be one).
bool onlyBlanks(sqlite3* db, const char* tail)
{
    while (*tail && std::isspace(static_cast<unsigned char>(*tail))) ++tail;
    if (!*tail) return true;
    sqlite3_stmt* next = nullptr;
    int rc = sqlite3_prepare_v2(db, tail, -1, &next, nullptr);
    bool blank = rc == SQLITE_OK && next == nullptr;
    sqlite3_finalize(next);
    return blank;
}

void addColumnValue(ResultRows& rows, sqlite3_stmt* stmt, int column)
{
    // The column's value once, then read through it: one call into the statement instead of
    // one per question. Only this thread uses the connection while the statement runs.
    sqlite3_value* const value = sqlite3_column_value(stmt, column);
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER: rows.addInteger(static_cast<int64_t>(sqlite3_value_int64(value))); return;
        case SQLITE_FLOAT: rows.addReal(sqlite3_value_double(value)); return;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const void* p = sqlite3_value_blob(value);
            auto n = static_cast<std::size_t>(sqlite3_value_bytes(value));
            rows.addText(p ? std::string_view(static_cast<const char*>(p), n) : std::string_view());
            return;
        }
        default: rows.addNull();
    }
}

// Dates are kept as ISO text; a date column whose texts do not all read as dates is
// reported as text rather than guessed at.
void readDates(ResultRows& rows)
{
    using Kind = ResultRows::Kind;
    for (std::size_t c = 0; c < rows.columns.size(); ++c) {
        Column& column = rows.columns[c];
        if (column.kind != ColumnKind::Date && column.kind != ColumnKind::DateTime) continue;
        bool allDates = true;
        for (std::size_t r = 0; r < rows.rowCount() && allDates; ++r) {
            const Kind kind = rows.kind(r, c);
            allDates = kind != Kind::Integer && kind != Kind::Real &&
                       (kind != Kind::Text || parseIso(rows.text(r, c)));
        }
        if (!allDates) {
            column.kind = ColumnKind::Unknown;
            continue;
        }
        for (std::size_t r = 0; r < rows.rowCount(); ++r)
            if (rows.kind(r, c) == Kind::Text) rows.setTime(r, c, *parseIso(rows.text(r, c)));
    }
}

struct StatementGuard {
    sqlite3_stmt* stmt = nullptr;
    ~StatementGuard() { sqlite3_finalize(stmt); }
};

}  // namespace

QueryConnection::QueryConnection(const std::string& databasePath, InterruptTimer& timer,
                                 std::int64_t mapBytes, std::int64_t tempFileBytes)
    : connection_(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                  boundedTempVfs(tempFileBytes)),
      tempFileBytes_(tempFileBytes),
      timer_(timer),
      schema_(randomSchemaName())
{
    sqlite3* db = connection_.handle();
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_busy_timeout(db, 5000);
    {
        Statement attach(connection_, "ATTACH DATABASE ? AS " + quoted(schema_));
        attach.bind(1, readOnlyUri(databasePath)).run();
    }
    connection_.exec(
        ("PRAGMA " + quoted(schema_) + ".mmap_size = " + std::to_string(std::max<std::int64_t>(mapBytes, 0)))
            .c_str());
    if (sqlite3_create_function_v2(db, kCompanyFunction, 0,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, &company_,
                                   companyFunction, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw StoreError("Cannot prepare a query connection: " + connection_.lastError());
    installBoundedFunctions(db, functionDeadline_);
    {
        Statement tables(connection_,
                         "SELECT name FROM " + quoted(schema_) + ".sqlite_schema WHERE type = 'table'");
        while (tables.step()) realTables_.push_back(tables.text(0));
    }
    for (const auto& table : kBusinessTables) {
        std::string sql = "CREATE TEMP VIEW " + quoted(table.name) + " AS SELECT * FROM " + quoted(schema_) +
                          "." + quoted(table.name) + " WHERE " + quoted(table.companyColumn) + " = " +
                          kCompanyFunction + "()";
        connection_.exec(sql.c_str());
    }
    // Limits on what one statement may build in memory (the value length is set per query).
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, static_cast<int>(kMaxSqlBytes));
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kMaxPatternBytes);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 1);
    sqlite3_set_authorizer(db, &QueryConnection::authorize, this);
}

// SQLite's messages may name the attached database; its name stays ours.
std::string QueryConnection::hidden(std::string message) const
{
    for (auto at = message.find(schema_); at != std::string::npos; at = message.find(schema_, at))
        message.replace(at, schema_.size(), "main");
    return message;
}

bool QueryConnection::isRealTable(const char* name) const
{
    if (!name || strncasecmp(name, "sqlite_", 7) == 0) return true;
    for (const auto& table : realTables_)
        if (sameName(table, name)) return true;
    return false;
}

int QueryConnection::authorize(void* self, int action, const char* a, const char* b, const char* database,
                               const char* view)
{
    return static_cast<QueryConnection*>(self)->decide(action, a, b, database, view);
}

int QueryConnection::progress(void* self)
{
    auto* me = static_cast<QueryConnection*>(self);
    if (me->cancelled_ && me->cancelled_->load(std::memory_order_relaxed)) return 1;
    if (std::chrono::steady_clock::now() < me->deadline_) return 0;
    me->timedOut_ = true;
    return 1;
}

void QueryConnection::refuse(std::string reason)
{
    if (refusal_.empty()) refusal_ = std::move(reason);
}

int QueryConnection::decide(int action, const char* a, const char* b, const char* database, const char* view)
{
    if (ownStatement_) return SQLITE_OK;
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE: return SQLITE_OK;
        case SQLITE_READ:
            // No database: COUNT(*) straight on a table, or a read of a common table
            // expression. Only the first can reach a real table, so real names must qualify.
            if (!database) {
                if (isBusinessTable(a) || !isRealTable(a)) return SQLITE_OK;
                refuse(std::string("Queries may read only the business tables; ") + a +
                       " is not one of them");
                return SQLITE_DENY;
            }
            // Through a company view: the view itself (temp) or the table under it, which only
            // the views can name. COUNT(*) over a flattened view reads the table with an empty
            // column and no view name.
            if (isBusinessTable(a) && (sameName("temp", database) ||
                                       (sameName(schema_, database) && (sameName(a, view) || (b && !*b)))))
                return SQLITE_OK;
            refuse(std::string("Queries may read only the business tables; ") + (a ? a : "this table") +
                   " is not one of them");
            return SQLITE_DENY;
        case SQLITE_FUNCTION:
            if (!isForbiddenFunction(b)) return SQLITE_OK;
            refuse(std::string("Queries may not call the function ") + b);
            return SQLITE_DENY;
        default:
            refuse(std::string("Only a read-only SELECT is allowed; this statement would ") +
                   actionVerb(action));
            return SQLITE_DENY;
    }
}

QueryConnection::~QueryConnection()
{
    for (Prepared& prepared : prepared_) sqlite3_finalize(prepared.stmt);
    sqlite3_finalize(findUser_);
}

namespace {

// The authorizer lets our own statement through while it is prepared or stepped (a change
// of schema prepares it again inside a step); never while a client's is.
struct OwnStatement {
    bool& flag;
    explicit OwnStatement(bool& f) : flag(f) { flag = true; }
    ~OwnStatement() { flag = false; }
    OwnStatement(const OwnStatement&) = delete;
    OwnStatement& operator=(const OwnStatement&) = delete;
};

}  // namespace

sqlite3_stmt* QueryConnection::userStatement()
{
    if (findUser_) return findUser_;
    const std::string sql =
        "SELECT NAME, COMID, PASSWORDHASH, DISABLED FROM " + quoted(schema_) + ".USERS WHERE NAME = ?";
    const OwnStatement own(ownStatement_);
    if (sqlite3_prepare_v2(connection_.handle(), sql.c_str(), -1, &findUser_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(std::exchange(findUser_, nullptr));
        throw StoreError("Cannot read the users: " + hidden(sqlite3_errmsg(connection_.handle())));
    }
    return findUser_;
}

std::optional<ResultRows> QueryConnection::runFor(std::string_view userName, const UserAdmission& admit,
                                                  std::string_view sql, const QueryLimits& limits)
{
    sqlite3_stmt* const stmt = userStatement();
    // SQLite ends the read it began by itself only when no statement is left mid-way: the
    // lookup is kept at its row until the query is done, so both read one snapshot.
    struct Rewind {
        sqlite3_stmt* stmt;
        ~Rewind()
        {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    } rewind{stmt};
    // A null pointer would bind NULL, not the empty name.
    sqlite3_bind_text(stmt, 1, userName.empty() ? "" : userName.data(), static_cast<int>(userName.size()),
                      SQLITE_STATIC);
    int rc = SQLITE_OK;
    {
        const OwnStatement own(ownStatement_);
        rc = sqlite3_step(stmt);
    }
    std::optional<User> found;
    if (rc == SQLITE_ROW) {
        auto text = [stmt](int column) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
        };
        found = User{text(0), static_cast<int32_t>(sqlite3_column_int64(stmt, 1)), text(2),
                     sqlite3_column_int64(stmt, 3) != 0};
    } else if (rc != SQLITE_DONE) {
        throw StoreError("Cannot read the users: " + hidden(sqlite3_errmsg(connection_.handle())));
    }
    const std::optional<int32_t> company = admit(found);
    if (!company) return std::nullopt;
    return run(*company, sql, limits);
}

QueryConnection::Prepared& QueryConnection::prepare(std::string_view sql)
{
    // A statement that passed every check before is the same statement again: the checks
    // below are properties of its text. The company is read while it runs, and a change of
    // schema makes SQLite prepare it anew, through the authorizer.
    for (std::size_t i = 0; i < prepared_.size(); ++i) {
        if (prepared_[i].sql == sql) {
            std::rotate(prepared_.begin(), prepared_.begin() + static_cast<std::ptrdiff_t>(i),
                        prepared_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return prepared_.front();
        }
    }
    sqlite3* db = connection_.handle();
    StatementGuard guard;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &guard.stmt, &tail);
    if (rc != SQLITE_OK) {
        if (!refusal_.empty()) throw QueryError(QueryProblem::Refused, refusal_);
        throw QueryError(QueryProblem::Refused, "The query cannot run: " + hidden(sqlite3_errmsg(db)));
    }
    if (!guard.stmt) throw QueryError(QueryProblem::Refused, "The query is empty");
    // The tail is text SQLite stopped at; it lies inside sql, which need not end in a NUL.
    std::string rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    if (!onlyBlanks(db, rest.c_str()))
        throw QueryError(QueryProblem::Refused, "A query must be exactly one statement");
    if (!sqlite3_stmt_readonly(guard.stmt) || sqlite3_stmt_isexplain(guard.stmt))
        throw QueryError(QueryProblem::Refused, "Only a read-only SELECT is allowed");

    Prepared prepared{std::string(sql), nullptr, {}};
    const int count = sqlite3_column_count(guard.stmt);
    for (int c = 0; c < count; ++c) {
        const char* name = sqlite3_column_name(guard.stmt, c);
        const char* declared = sqlite3_column_decltype(guard.stmt, c);
        DeclaredType type = declaredType(declared ? declared : "");
        prepared.columns.push_back(Column{name ? name : "", type.kind, type.size});
    }
    if (prepared_.size() >= kPreparedStatements) {
        sqlite3_finalize(prepared_.back().stmt);
        prepared_.pop_back();
    }
    prepared.stmt = std::exchange(guard.stmt, nullptr);
    prepared_.insert(prepared_.begin(), std::move(prepared));
    return prepared_.front();
}

ResultRows QueryConnection::run(int32_t companyId, std::string_view sql, const QueryLimits& limits)
{
    if (sql.size() > kMaxSqlBytes)
        throw QueryError(QueryProblem::OverLimit,
                         "The query is too long (more than " + std::to_string(kMaxSqlBytes) + " bytes)");
    // SQLite would stop reading at a NUL and ignore what follows it.
    if (sql.find('\0') != std::string_view::npos)
        throw QueryError(QueryProblem::Refused, "The query holds a NUL character");
    // A clear answer for the common case; the authorizer below is what actually guards.
    const std::string word = firstWord(sql);
    if (isStatementKeyword(word))
        throw QueryError(QueryProblem::Refused,
                         "Only a read-only SELECT is allowed; this statement starts with " + word);

    sqlite3* db = connection_.handle();
    company_ = companyId;
    refusal_.clear();
    timedOut_ = false;
    functionDeadline_ = FunctionDeadline{};
    // Never below what the SQL itself may hold: its literals are values too.
    const auto valueBytes = static_cast<int>(
        std::clamp<std::size_t>(limits.valueBytes, kMaxSqlBytes, std::numeric_limits<int>::max()));
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, valueBytes);

    Prepared& prepared = prepare(sql);
    sqlite3_stmt* const stmt = prepared.stmt;
    // Back to its start however the run ends: a statement left mid-way would keep its read
    // transaction open.
    // The page caches it filled (temporary tables of a large sort or recursion too) are let
    // go: each reader keeps its own, and a pool of idle readers would keep them all.
    struct Rewind {
        sqlite3_stmt* stmt;
        ~Rewind()
        {
            sqlite3_reset(stmt);
            sqlite3_db_release_memory(sqlite3_db_handle(stmt));
        }
    } rewind{stmt};

    ResultRows result;
    result.columns = prepared.columns;
    const int count = static_cast<int>(prepared.columns.size());

    deadline_ = std::chrono::steady_clock::now() + limits.time;
    functionDeadline_.at = deadline_;
    cancelled_ = limits.cancelled;
    const InterruptTimer::Watch watch(timer_, db, deadline_, limits.cancelled);
    sqlite3_progress_handler(db, kProgressSteps, &QueryConnection::progress, this);
    struct ProgressOff {
        sqlite3* db;
        ~ProgressOff() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
    } progressOff{db};

    std::size_t rows = 0;
    std::size_t reportAt = 0;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (rows >= limits.rows)
            throw QueryError(
                QueryProblem::OverLimit,
                "The query returns more than " + std::to_string(limits.rows) + " rows; narrow it down");
        for (int c = 0; c < count; ++c) addColumnValue(result, stmt, c);
        ++rows;
        if (result.textBytes() > limits.bytes)
            throw QueryError(QueryProblem::OverLimit,
                             "The query's result is larger than " +
                                 std::to_string(limits.bytes / (std::size_t{1024} * 1024)) +
                                 " MB; narrow it down");
        if (limits.holding && result.heldBytes() >= reportAt) {
            limits.holding(result.heldBytes());
            reportAt = result.heldBytes() + kHoldingReportBytes;
        }
    }
    if (rc != SQLITE_DONE) {
        if (limits.cancelled && limits.cancelled->load())
            throw QueryError(QueryProblem::Refused, kQueryCancelled);
        if (timedOut_ || functionDeadline_.passed || (rc & 0xFF) == SQLITE_INTERRUPT)
            throw QueryError(
                QueryProblem::OverLimit,
                "The query ran longer than " + std::to_string(limits.time.count()) + " ms and was stopped");
        // Only temporary files are written through this connection's file system.
        if ((rc & 0xFF) == SQLITE_FULL)
            throw QueryError(
                QueryProblem::OverLimit,
                "The query needs more than " + std::to_string(tempFileBytes_ >> 20) +
                    " MB of temporary space (a sort, a grouping, a temporary table); narrow it down");
        if ((rc & 0xFF) == SQLITE_TOOBIG)
            throw QueryError(QueryProblem::OverLimit, "The query makes a text or blob longer than " +
                                                          std::to_string(valueBytes) +
                                                          " bytes; narrow it down");
        throw QueryError(QueryProblem::Refused, "The query failed: " + hidden(sqlite3_errmsg(db)));
    }
    readDates(result);
    return result;
}

}  // namespace velquora::store::sqlite
