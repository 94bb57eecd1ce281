#pragma once
// A read connection that runs outside SQL safely. The database is attached read-only
// under a random schema name; in the temporary schema each business table is shadowed by
// a view that shows only the current company's rows; an authorizer lets a statement read
// those views and nothing else (the connection's own lookup of a user is the one statement
// it lets past), and refuses every write. The time limit holds through a
// progress handler, an interrupt from a timer, and functions that watch the clock; the
// length limit keeps any one value, and so any one step, small.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/store/Store.h"
#include "server/store/sqlite/BoundedFunctions.h"
#include "server/store/sqlite/InterruptTimer.h"
#include "server/store/sqlite/Sqlite.h"

namespace velquora::store::sqlite {

class QueryConnection {
public:
    // The timer must outlive the connection.
    // tempFileBytes: the most any one temporary file of a query (a sort's runs, a temporary
    // table) may hold.
    QueryConnection(const std::string& databasePath, InterruptTimer& timer, std::int64_t mapBytes,
                    std::int64_t tempFileBytes);
    ~QueryConnection();
    QueryConnection(const QueryConnection&) = delete;
    QueryConnection& operator=(const QueryConnection&) = delete;

    // Throws QueryError with the text for the user.
    ResultRows run(int32_t companyId, std::string_view sql, const QueryLimits& limits);
    // run() for the user of this name, looked up in the same read of the file as the rows
    // (Store::queryRowsFor).
    std::optional<ResultRows> runFor(std::string_view userName, const UserAdmission& admit,
                                     std::string_view sql, const QueryLimits& limits);

    static constexpr std::size_t kMaxSqlBytes = std::size_t{64} * 1024;
    // LIKE and GLOB compare pattern against text character by character for every place a
    // wildcard may stand: a long pattern over a long text is one very long step. At this
    // length and a value of 1 MiB, such a step takes well under a second.
    static constexpr int kMaxPatternBytes = 100;
    // Statements kept prepared for the next run of the same text: clients repeat theirs.
    static constexpr std::size_t kPreparedStatements = 16;

private:
    struct Prepared {
        std::string sql;
        sqlite3_stmt* stmt;
        std::vector<Column> columns;
    };
    // The statement for this text, checked, from the cache or prepared now. Throws QueryError.
    Prepared& prepare(std::string_view sql);

    static int authorize(void* self, int action, const char* a, const char* b, const char* database,
                         const char* view);
    static int progress(void* self);
    int decide(int action, const char* a, const char* b, const char* database, const char* view);
    void refuse(std::string reason);
    bool isRealTable(const char* name) const;
    sqlite3_stmt* userStatement();
    std::string hidden(std::string message) const;

    Connection connection_;
    std::int64_t tempFileBytes_;
    InterruptTimer& timer_;
    FunctionDeadline functionDeadline_;
    std::string schema_;  // the hidden name of the attached database
    std::vector<std::string> realTables_;
    int32_t company_ = 0;
    std::string refusal_;
    std::chrono::steady_clock::time_point deadline_;
    bool timedOut_ = false;
    const std::atomic<bool>* cancelled_ = nullptr;  // of the statement running
    std::vector<Prepared> prepared_;                // most recently used first
    sqlite3_stmt* findUser_ = nullptr;              // ours, not a client's: read past the authorizer
    bool ownStatement_ = false;                     // while findUser_ is prepared or stepped
};

}  // namespace velquora::store::sqlite
