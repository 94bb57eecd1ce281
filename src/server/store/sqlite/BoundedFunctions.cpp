#include "server/store/sqlite/BoundedFunctions.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "server/store/Store.h"

namespace velquora::store::sqlite {

namespace {

// Positions tried between looks at the clock: each costs at most one comparison of the
// needle, so a look comes every few milliseconds even for megabyte needles.
constexpr std::size_t kCheckEvery = 256;

FunctionDeadline& deadlineOf(sqlite3_context* context)
{
    return *static_cast<FunctionDeadline*>(sqlite3_user_data(context));
}

bool overdue(sqlite3_context* context)
{
    FunctionDeadline& deadline = deadlineOf(context);
    if (std::chrono::steady_clock::now() < deadline.at) return false;
    deadline.passed = true;
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return true;
}

std::string_view textOf(sqlite3_value* value)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                : std::string_view();
}

std::string_view blobOf(sqlite3_value* value)
{
    const auto* blob = static_cast<const char*>(sqlite3_value_blob(value));
    return blob ? std::string_view(blob, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                : std::string_view();
}

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// instr(X, Y): the 1-based place of the first Y in X, in characters (bytes when both are
// blobs); 0 when absent; NULL when either is NULL.
void instrFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    const int haystackType = sqlite3_value_type(argv[0]);
    const int needleType = sqlite3_value_type(argv[1]);
    if (haystackType == SQLITE_NULL || needleType == SQLITE_NULL) return;
    const bool bytes = haystackType == SQLITE_BLOB && needleType == SQLITE_BLOB;
    // Copies of mixed kinds, as their text forms: reading a blob as text converts it in place.
    sqlite3_value* haystackValue = sqlite3_value_dup(argv[0]);
    sqlite3_value* needleValue = sqlite3_value_dup(argv[1]);
    struct Release {
        sqlite3_value* a;
        sqlite3_value* b;
        ~Release()
        {
            sqlite3_value_free(a);
            sqlite3_value_free(b);
        }
    } release{haystackValue, needleValue};
    if (!haystackValue || !needleValue) return sqlite3_result_error_nomem(context);
    const std::string_view haystack = bytes ? blobOf(haystackValue) : textOf(haystackValue);
    const std::string_view needle = bytes ? blobOf(needleValue) : textOf(needleValue);
    if (needle.empty()) return sqlite3_result_int(context, 1);
    if (!bytes && (!sqlite3_value_text(haystackValue) || !sqlite3_value_text(needleValue)))
        return sqlite3_result_error_nomem(context);
    sqlite3_int64 place = 1;
    std::size_t tried = 0;
    for (std::size_t at = 0; at + needle.size() <= haystack.size();) {
        if (++tried % kCheckEvery == 0 && overdue(context)) return;
        if (std::memcmp(haystack.data() + at, needle.data(), needle.size()) == 0)
            return sqlite3_result_int64(context, place);
        ++place;
        do {
            ++at;
        } while (!bytes && at < haystack.size() && isContinuation(haystack[at]));
    }
    sqlite3_result_int(context, 0);
}

// replace(X, Y, Z): X with every Y replaced by Z; X itself when Y is empty; NULL when any is NULL.
void replaceFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) return;
    const std::string_view text = textOf(argv[0]);
    const std::string_view pattern = textOf(argv[1]);
    if (!sqlite3_value_text(argv[0]) || !sqlite3_value_text(argv[1]))
        return sqlite3_result_error_nomem(context);
    // SQLite's own rule: a pattern whose first byte ends it leaves X as it is.
    if (pattern.empty() || pattern.front() == '\0') return sqlite3_result_value(context, argv[0]);
    if (sqlite3_value_type(argv[2]) == SQLITE_NULL) return;
    const std::string_view replacement = textOf(argv[2]);
    const auto longest =
        static_cast<std::size_t>(sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1));
    std::string out;
    std::size_t tried = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (++tried % kCheckEvery == 0 && overdue(context)) return;
        if (at + pattern.size() <= text.size() &&
            std::memcmp(text.data() + at, pattern.data(), pattern.size()) == 0) {
            out.append(replacement);
            at += pattern.size();
        } else {
            out.push_back(text[at++]);
        }
        if (out.size() > longest) return sqlite3_result_error_toobig(context);
    }
    sqlite3_result_text64(context, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// trim(X, Y) and its one-sided forms: X without the characters of Y at its ends. The
// characters are looked up in a set, so the work grows with the lengths, not their product.
template <bool kLeft, bool kRight>
void trimFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) return;
    std::string_view text = textOf(argv[0]);
    const std::string_view set = textOf(argv[1]);
    if (!sqlite3_value_text(argv[0]) || !sqlite3_value_text(argv[1]))
        return sqlite3_result_error_nomem(context);
    // A character is a lead byte and the continuation bytes after it, as SQLite splits them.
    std::unordered_set<std::string_view> characters;
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0; at < set.size();) {
        std::size_t end = at + 1;
        if (static_cast<unsigned char>(set[at]) >= 0xC0)
            while (end < set.size() && isContinuation(set[end])) ++end;
        characters.insert(set.substr(at, end - at));
        if (std::find(lengths.begin(), lengths.end(), end - at) == lengths.end()) lengths.push_back(end - at);
        at = end;
    }
    auto matchAt = [&](std::size_t begin, std::size_t length) {
        return length <= text.size() && characters.count(text.substr(begin, length)) != 0;
    };
    if (kLeft) {
        for (bool cut = true; cut && !text.empty();) {
            cut = false;
            for (std::size_t length : lengths)
                if (matchAt(0, length)) {
                    text.remove_prefix(length);
                    cut = true;
                    break;
                }
        }
    }
    if (kRight) {
        for (bool cut = true; cut && !text.empty();) {
            cut = false;
            for (std::size_t length : lengths)
                if (length <= text.size() && matchAt(text.size() - length, length)) {
                    text.remove_suffix(length);
                    cut = true;
                    break;
                }
        }
    }
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void install(sqlite3* db, const char* name, int arguments,
             void (*function)(sqlite3_context*, int, sqlite3_value**), FunctionDeadline& deadline)
{
    if (sqlite3_create_function_v2(db, name, arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   &deadline, function, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw StoreError(std::string("Cannot prepare a query connection: ") + sqlite3_errmsg(db));
}

}  // namespace

void installBoundedFunctions(sqlite3* db, FunctionDeadline& deadline)
{
    install(db, "instr", 2, instrFunction, deadline);
    install(db, "replace", 3, replaceFunction, deadline);
    install(db, "trim", 2, trimFunction<true, true>, deadline);
    install(db, "ltrim", 2, trimFunction<true, false>, deadline);
    install(db, "rtrim", 2, trimFunction<false, true>, deadline);
}

}  // namespace velquora::store::sqlite
