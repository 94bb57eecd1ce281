/*
 * Turns the command line and the settings file into one ServeSettings, driven by a single table
 * that holds the name, the usage text and the parser of each setting. For each name in the table a
 * flag wins over the file's line, and both go through the same parser. A parser throws BadValue
 * with a text that reads on from the setting's name; the reader adds the name and makes it a
 * UsageError for a flag or a note on the line for the file. Mistakes in the file are gathered and
 * thrown together. The admin commands reuse the same reading to find their database and settings.
 */
#include "server/vlqserver/ServeSettings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "server/engine/RegularFile.h"
#include "server/http/ListenAddress.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/ServerLimits.h"
#include "text/SettingsText.h"

namespace velquora::vlqserver {

namespace {

// A value a setting cannot take; what() says what it takes ("a whole number from 1 up").
class BadValue : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One row of the table; its name is the flag, the key in the file and the usage entry at once. The
// pointers are not owned and must stay valid as long as the static table does, as string literals
// do.
struct Setting {
    const char* name;
    const char* value;  // for the usage
    const char* what;
    // Writes the parsed value into the settings, or throws BadValue with a text that leaves out
    // the setting's name.
    std::function<void(ServeSettings&, const std::string&)> apply;
};

// The message for a file that is too large says 1 MiB in words and has to change along with this.
constexpr std::size_t kLargestSettingsFile = std::size_t{1024} * 1024;
// A day. It also bounds login-check-wait, drain-period and pool-wait, so a change here moves those
// too.
constexpr double kLongestQuerySeconds = 86'400;
constexpr std::size_t kMostRows = 1'000'000'000;
// A month: a key kept longer is a password that never changes.
constexpr std::size_t kLongestSessionHours = std::size_t{24} * 31;
// A reply kept under an idempotency key lists every line: this bounds its size.
constexpr std::size_t kMostDocumentLines = 10'000;
// Longer waits would leave the service down well after its database is back.
constexpr double kLongestReconnectWaitSeconds = 60;
// Beyond this a minimum is a typo: nobody types such passwords.
constexpr std::size_t kLongestMinimum = 1024;

// The whole text must be digits: 10k stops at the k and is refused, as are a sign, a leading space
// and a number too large for the type. 0 is refused too, so a limit read through here cannot be
// switched off with it.
std::size_t wholeNumber(const std::string& text, std::size_t max)
{
    std::size_t n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || n < 1 || n > max)
        throw BadValue("takes a whole number from 1 to " + std::to_string(max) + ", not '" + text + "'");
    return n;
}

// Takes fractions, with a point whatever the locale: 0.1 gives 100 ms. The largest value is itself
// allowed.
std::chrono::milliseconds seconds(const std::string& text, double max)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Written as !(value > 0) because from_chars also reads nan, which fails every comparison and
    // would pass a test for value <= 0. Infinity is caught by the upper bound.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value > 0) ||
        value > max)
        throw BadValue("takes seconds, more than 0 and at most " + std::to_string(static_cast<long>(max)) +
                       ", not '" + text + "'");
    // Rounded to the nearest millisecond, but at least 1: 0.0001 s would round to 0, and a
    // positive setting would become no time at all.
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(value * 1000)));
}

// The words are compared as they stand, so On or TRUE is refused.
bool onOff(const std::string& text)
{
    static const std::set<std::string> on{"on", "yes", "true", "1"}, off{"off", "no", "false", "0"};
    if (on.count(text)) return true;
    if (off.count(text)) return false;
    throw BadValue("takes on or off, not '" + text + "'");
}

// An empty value that was given is a mistake, not the same as a setting left out.
std::string nonEmpty(const std::string& text)
{
    if (text.empty()) throw BadValue("needs a value");
    return text;
}

// Built on the first call and shared from then on. The order of the rows is the order of the usage
// text and also the order in which readServeSettings applies the values.
const std::vector<Setting>& ownSettings()
{
    static const std::vector<Setting> all = [] {
        std::vector<Setting> own{
            {"database", "PATH|URL",
             "a SQLite file, or postgresql://user@host/db (password in PGPASSWORD or ~/.pgpass)",
             [](ServeSettings& s, const std::string& v) { s.database = nonEmpty(v); }},
            {"listen", "ADDR:PORT", "where to listen (default 127.0.0.1:8444; :PORT is every interface)",
             [](ServeSettings& s, const std::string& v) {
                 auto address = http::parseListenAddress(v);
                 if (!address) throw BadValue("takes ADDR:PORT, [IPv6]:PORT, ADDR or :PORT, not '" + v + "'");
                 s.server.host = address->host;
                 s.server.port = address->port;
             }},
            {"tls-cert", "FILE", "the server's certificate (chain), PEM; with tls-key: HTTPS",
             [](ServeSettings& s, const std::string& v) {
                 // Whichever of the two TLS settings comes first creates the pair. A pair with
                 // only one half filled is caught at the end of readServeSettings, when both have
                 // had their turn.
                 if (!s.server.tls) s.server.tls.emplace();
                 s.server.tls->certificate = nonEmpty(v);
             }},
            {"tls-key", "FILE", "its private key, PEM",
             [](ServeSettings& s, const std::string& v) {
                 // Must not replace a pair that exists, or the certificate set just before would
                 // be lost.
                 if (!s.server.tls) s.server.tls.emplace();
                 s.server.tls->privateKey = nonEmpty(v);
             }},
            {"query-time-limit", "SECONDS", "longest a query may run (default 10)",
             [](ServeSettings& s, const std::string& v) {
                 s.engine.queryTimeLimit = seconds(v, kLongestQuerySeconds);
             }},
            {"query-row-limit", "N", "most rows in a query's result (default 100000)",
             [](ServeSettings& s, const std::string& v) {
                 s.engine.queryRowLimit = wholeNumber(v, kMostRows);
             }},
            {"query-byte-limit", "BYTES", "most bytes of text in a query's result (default 67108864)",
             [](ServeSettings& s, const std::string& v) {
                 // Half the range of the type, so that two such amounts can still be added without
                 // overflow.
                 s.engine.queryByteLimit = wholeNumber(v, std::numeric_limits<std::size_t>::max() / 2);
             }},
            {"reply-memory", "BYTES",
             "memory the rows of unsent query replies may hold, in all (default 134217728)",
             [](ServeSettings& s, const std::string& v) {
                 s.engine.replyMemoryBytes = wholeNumber(v, std::numeric_limits<std::size_t>::max() / 2);
             }},
            {"reply-memory-per-user", "BYTES", "the same for one user's replies (default 100663296)",
             [](ServeSettings& s, const std::string& v) {
                 s.engine.replyMemoryPerUserBytes =
                     wholeNumber(v, std::numeric_limits<std::size_t>::max() / 2);
             }},
            {"session-hours", "N", "how long a session begun by 'vlq login --keep' lasts (default 12)",
             [](ServeSettings& s, const std::string& v) {
                 s.engine.sessionLifetime = std::chrono::hours(wholeNumber(v, kLongestSessionHours));
             }},
            {"document-lines", "N", "most lines one sales document may have (default 500, at most 10000)",
             [](ServeSettings& s, const std::string& v) {
                 s.engine.documentLines = wholeNumber(v, kMostDocumentLines);
             }},
            {"idempotency-hours", "N",
             "how long an insert's Idempotency-Key keeps its reply, in hours (default 24, at most 744)",
             [](ServeSettings& s, const std::string& v) {
                 // Shares the bound of session-hours, 24 * 31 = 744. The usage text above states
                 // that number by hand.
                 s.engine.idempotencyKeyLifetime = std::chrono::hours(wholeNumber(v, kLongestSessionHours));
             }},
            {"sessions-per-user", "N",
             "sessions one user holds; a new one ends the oldest beyond it (default 16)",
             [](ServeSettings& s, const std::string& v) {
                 s.engine.sessionsPerUser = wholeNumber(v, 100'000);
             }},
            {"log-level", "LEVEL", "error, warn, info (default) or debug",
             [](ServeSettings& s, const std::string& v) {
                 auto level = http::parseLogLevel(v);
                 if (!level) throw BadValue("takes error, warn, info or debug, not '" + v + "'");
                 s.logLevel = *level;
             }},
            {"log-format", "FORMAT", "text (default) or json: one JSON object per line",
             [](ServeSettings& s, const std::string& v) {
                 auto format = http::parseLogFormat(v);
                 if (!format) throw BadValue("takes text or json, not '" + v + "'");
                 s.logFormat = *format;
             }},
            {"log-priority", "auto|on|off",
             "start each log line with its syslog priority (<3> error ... <7> debug) for journald; "
             "auto (default): when standard error is the journal",
             [](ServeSettings& s, const std::string& v) {
                 // Clears the choice and does not store one, which leaves it to runServe to look
                 // at standard error.
                 if (v == "auto")
                     s.logPriority.reset();
                 else
                     s.logPriority = onOff(v);
             }},
            {"metrics", "on|off", "GET /metrics with the server's counters (default on)",
             [](ServeSettings& s, const std::string& v) { s.metrics = onOff(v); }},
            {"metrics-inserts", "on|off",
             "/metrics shows the count of documents written, every company's together (default off: "
             "anyone who reaches /metrics would read the companies' sales volume)",
             [](ServeSettings& s, const std::string& v) { s.metricsInserts = onOff(v); }},
            {"min-password-length", "N",
             "the fewest characters of a password user add and passwd take (default 8)",
             [](ServeSettings& s, const std::string& v) {
                 s.minPasswordLength = wholeNumber(v, kLongestMinimum);
             }},
            {"login-checks-at-once", "N",
             "password checks of new logins run at once (default: one per usable core, at most half "
             "the workers)",
             [](ServeSettings& s, const std::string& v) {
                 s.engine.loginChecksAtOnce = wholeNumber(v, 1024);
             }},
            {"login-checks-waiting", "N", "password checks that may wait for a turn (default 64)",
             [](ServeSettings& s, const std::string& v) {
                 s.engine.loginChecksWaiting = wholeNumber(v, 1'000'000);
             }},
            {"login-checks-per-address", "N",
             "password checks one client address may have running or waiting (default 48)",
             [](ServeSettings& s, const std::string& v) {
                 s.engine.loginChecksPerAddress = wholeNumber(v, 1'000'000);
             }},
            {"login-check-wait", "SECONDS", "longest a password check waits for its turn (default 20)",
             [](ServeSettings& s, const std::string& v) {
                 s.engine.loginCheckWait = seconds(v, kLongestQuerySeconds);
             }},
            {"trusted-proxies", "ADDR[/BITS] ...",
             "proxies whose X-Forwarded-For names the client (default none: the header is ignored)",
             [](ServeSettings& s, const std::string& v) {
                 // The value replaces the list and does not add to it. Commas count as spaces, so
                 // "A,B C" gives three entries, and an empty value leaves no trusted proxy.
                 s.server.trustedProxies.clear();
                 std::string list = v;
                 std::replace(list.begin(), list.end(), ',', ' ');
                 std::istringstream words(list);
                 std::string word;
                 while (words >> word) {
                     auto range = http::parseAddressRange(word);
                     if (!range) throw BadValue("takes addresses or ADDR/BITS ranges, not '" + word + "'");
                     s.server.trustedProxies.push_back(std::move(*range));
                 }
             }},
            {"drain-period", "SECONDS",
             "after SIGTERM, /v1/ready fails while everything is still served this long, so load "
             "balancers move away; then the listener closes (default 5)",
             [](ServeSettings& s, const std::string& v) {
                 s.drainPeriod = seconds(v, kLongestQuerySeconds);
             }},
            {"pool-size", "N",
             "PostgreSQL connections this server holds open at most (default 20: four servers fit "
             "max_connections = 100)",
             [](ServeSettings& s, const std::string& v) { s.poolSize = wholeNumber(v, 10'000); }},
            {"pool-wait", "SECONDS", "longest a request waits for one of them (default 5)",
             [](ServeSettings& s, const std::string& v) { s.poolWait = seconds(v, kLongestQuerySeconds); }},
            {"reconnect-first-wait", "SECONDS",
             "PostgreSQL unreachable: calls fail at once this long before the next connect, "
             "doubling after each failure (default 0.1)",
             [](ServeSettings& s, const std::string& v) {
                 s.reconnect.first = seconds(v, kLongestReconnectWaitSeconds);
             }},
            {"reconnect-longest-wait", "SECONDS", "the bound of that wait (default 2)",
             [](ServeSettings& s, const std::string& v) {
                 s.reconnect.longest = seconds(v, kLongestReconnectWaitSeconds);
             }},
        };
        // The front end's limits: the same names as their flags, one table for both.
        for (const ServerLimit& limit : serverLimits()) {
            // Made a string so that the comparisons below look at the text and not at the pointer.
            const std::string unit = limit.unit;
            // Copied into the lambda, which is called long after this loop has ended.
            const std::string name = limit.name;
            own.push_back({limit.name,
                           unit == "bytes"     ? "BYTES"
                           : unit == "seconds" ? "SECONDS"
                                               : "N",
                           limit.what, [name](ServeSettings& settings, const std::string& value) {
                               // setServerLimit words its errors for the command line, with the
                               // flag in front. The table's callers add the name themselves, so it
                               // has to come off here.
                               try {
                                   setServerLimit(settings.server, name, value);
                               } catch (const UsageError& e) {
                                   const std::string text = e.what();
                                   const std::string flag = "--" + name + " ";
                                   // "--body-limit takes ..." becomes "takes ...". Left whole, a
                                   // flag's error would name it twice, and one from the file would
                                   // show a flag nobody typed. A text without the prefix passes
                                   // unchanged.
                                   throw BadValue(text.rfind(flag, 0) == 0 ? text.substr(flag.size()) : text);
                               }
                           }});
        }
        return own;
    }();
    return all;
}

// Feeds both the options that Arguments accepts and the loop that applies them, so a new row in
// the table becomes a flag and a file key with no further code.
std::vector<std::string> allNames()
{
    std::vector<std::string> names;
    for (const auto& setting : ownSettings()) names.emplace_back(setting.name);
    return names;
}

// The error for a name outside the table is worded to follow the name, like those of the parsers.
void apply(ServeSettings& settings, const std::string& name, const std::string& value)
{
    for (const auto& setting : ownSettings()) {
        if (name == setting.name) {
            setting.apply(settings, value);
            return;
        }
    }
    throw BadValue("is not a setting");
}

// Returns nothing only when no file was named and the default one is missing. A file named with
// --config has to exist.
std::optional<dvk::text::SettingsText> readSettingsFile(const std::optional<std::string>& given,
                                                        const std::string& defaultFile)
{
    const std::string path = given ? *given : defaultFile;
    // With an error code the test does not throw for a path that is missing or cannot be looked
    // at; it is then false, and the read below finds out why. A folder is told apart here to get a
    // message of its own.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw std::runtime_error("The settings file " + path + " is a folder");
    using Outcome = engine::RegularFile::Outcome;
    const engine::RegularFile file = engine::readRegularFile(path, kLargestSettingsFile);
    switch (file.outcome) {
        case Outcome::Read: return dvk::text::SettingsText(file.bytes, path);
        case Outcome::Missing:
            // The default file is optional. A missing file that was named goes on to the error at
            // the end.
            if (!given) return std::nullopt;
            break;
        case Outcome::NotRegular:
            throw std::runtime_error("The settings file " + path +
                                     " is not a regular file (a FIFO or a device?)");
        case Outcome::TooLarge:
            throw std::runtime_error("The settings file " + path + " is larger than 1 MiB");
        case Outcome::Failed: break;
    }
    // Reached by a named file that is missing and by a failed read; the other outcomes have
    // returned or thrown above.
    throw std::runtime_error("Cannot read the settings file " + path + ": " + file.reason);
}

}  // namespace

// what() gives the mistakes one to a line, while mistakes_ keeps them apart. The base class is
// initialised first, so the text is put together before the move empties the vector.
SettingsFileError::SettingsFileError(std::vector<std::string> mistakes)
    : std::runtime_error([&mistakes] {
          std::string text;
          for (const std::string& mistake : mistakes) text += (text.empty() ? "" : "\n") + mistake;
          return text;
      }()),
      mistakes_(std::move(mistakes))
{
}

// Throws UsageError for the command line and SettingsFileError for the file. What it returns has a
// database and, where TLS is set, both of its files.
ServeSettings readServeSettings(const std::vector<std::string>& args, const std::string& defaultFile)
{
    const std::vector<std::string> names = allNames();
    std::set<std::string> options(names.begin(), names.end());
    // A flag but not a row of the table, so the loop below applies no such key from the file.
    options.insert("config");
    Arguments arguments(args, options, {});
    if (!arguments.positional().empty())
        throw UsageError("serve takes no word '" + arguments.positional().front() + "'");

    ServeSettings settings;
    // Set before any value is applied, so listen from a flag or the file overwrites them.
    settings.server.host = http::kDefaultHost;
    settings.server.port = http::kDefaultPort;
    std::optional<dvk::text::SettingsText> file;
    try {
        file = readSettingsFile(arguments.option("config"), defaultFile);
    } catch (const std::runtime_error& e) {
        // A file that cannot be read is reported with the same type as one with mistakes in it, so
        // a caller has one type to catch for both.
        throw SettingsFileError({e.what()});
    }
    if (file) settings.settingsFile = file->fileName();

    for (const std::string& name : names) {
        const dvk::text::Setting* line = file ? file->find(name) : nullptr;
        // When the flag wins, the file's line is not parsed, so a bad value on that line is not
        // noted here.
        if (auto flag = arguments.option(name)) {
            try {
                apply(settings, name, *flag);
            } catch (const BadValue& e) {
                // A bad flag ends the reading at once, unlike a bad value in the file.
                throw UsageError("--" + name + " " + e.what());
            }
            // Keeps the text as it was given, not the parsed value, and only once the value has
            // been accepted.
            settings.given[name] = *flag;
        } else if (line != nullptr) {
            try {
                apply(settings, name, line->value);
                settings.given[name] = line->value;
            } catch (const BadValue& e) {
                // Noted with its line, and the loop goes on, so one run shows the bad values of
                // the whole file.
                file->note(*line, name + " " + e.what());
            }
        }
    }
    if (file) {
        // Asked for after the loop, when the notes on bad values are in.
        std::vector<std::string> mistakes = file->mistakes();
        if (!mistakes.empty()) throw SettingsFileError(std::move(mistakes));
    }

    // Comes after the file's mistakes, so a bad database line is reported for what it is and not
    // as a missing setting.
    if (settings.database.empty())
        throw UsageError("--database is required (or database = in the settings file)");
    // The pair exists as soon as either setting was given, so an empty half means that the other
    // one came alone.
    if (settings.server.tls &&
        (settings.server.tls->certificate.empty() || settings.server.tls->privateKey.empty()))
        throw UsageError("tls-cert and tls-key go together");
    return settings;
}

// A name that is not in the set, an unknown one included, answers false. drain-period is left out,
// unlike drain-timeout, because SignalWatcher copies it when serving starts.
bool changesWhileServing(const std::string& name)
{
    // What a reload hands on: the log, /metrics, the TLS pair, the front end's per-request
    // limits (each connection takes those current when it begins) and the engine's query
    // limits and session lifetime (each request takes those current when it begins).
    // Everything else was built into the socket, the store or the pools at start.
    static const std::set<std::string> live{"log-level",       "log-format",
                                            "metrics",         "tls-cert",
                                            "tls-key",         "header-limit",
                                            "header-count",    "body-limit",
                                            "compress-above",  "head-timeout",
                                            "body-timeout",    "idle-timeout",
                                            "write-timeout",   "tls-handshake-timeout",
                                            "drain-timeout",   "query-time-limit",
                                            "query-row-limit", "query-byte-limit",
                                            "session-hours"};
    return live.count(name) != 0;
}

// Hands on only --config and --database, because serve's reader refuses options it does not know
// and an admin command may have others. The rest comes from the file or the defaults. The file is
// read even when --database is given, so mistakes in it still throw.
ServeSettings adminSettingsOf(const Arguments& arguments, const std::string& defaultFile)
{
    std::vector<std::string> args;
    if (const auto config = arguments.option("config")) args = {"--config", *config};
    if (const auto database = arguments.option("database")) {
        if (database->empty()) throw UsageError("--database needs a value");
        args.insert(args.end(), {"--database", *database});
    }
    return readServeSettings(args, defaultFile);
}

std::string databaseOf(const Arguments& arguments, const std::string& defaultFile)
{
    const auto database = arguments.option("database");
    const auto config = arguments.option("config");
    // A database on the command line is returned without opening any settings file, so a mistake
    // in the file does not stop the command. Without it the whole file is read and checked, and a
    // database missing there is a UsageError.
    if (database) {
        if (database->empty()) throw UsageError("--database needs a value");
        return *database;
    }
    std::vector<std::string> args;
    if (config) args = {"--config", *config};
    return readServeSettings(args, defaultFile).database;
}

// Made from the same table as the parsing, in the order of its rows.
std::string serveSettingsUsage()
{
    std::string text;
    for (const auto& setting : ownSettings()) {
        std::string flag = "  --" + std::string(setting.name) + " " + setting.value;
        // Pads the flag so that the explanations line up at column 40: "  --tls-key FILE" has 16
        // characters and gets 24 spaces. The test keeps resize from cutting a longer one.
        if (flag.size() < 40) flag.resize(40, ' ');
        text += flag + setting.what + "\n";
    }
    return text;
}

}  // namespace velquora::vlqserver
