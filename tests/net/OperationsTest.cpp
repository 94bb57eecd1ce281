// What an operator sees of requests: the outcome each one gets, its log line (text or
// JSON, never a password), the counters of /metrics, and /v1/ready. The routes run on a
// real engine over a demo database, without sockets.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "TempStore.h"
#include "server/http/Metrics.h"
#include "server/http/Outcome.h"
#include "server/http/RequestLog.h"
#include "server/http/Routes.h"
#include "server/http/ServerLog.h"
#include "server/store/sqlite/Sqlite.h"

namespace velquora::http {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Sent both in the Authorization header and inside a command document, so the scan over the log
// lines at the end covers both ways a password arrives.
constexpr const char* kSecret = "Zq-secret-9";  // a password no line may show

// Builds an HTTP Basic header value by Base64-encoding user:password. Each group of three bytes
// becomes one 24-bit number, cut into four 6-bit indexes into the table: "a:b" is 0x613A62, which
// gives 24, 19, 41, 34 and so "YTpi".
std::string basic(const std::string& user, const std::string& password)
{
    static const char* const table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = user + ":" + password;
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        // The cast to unsigned char comes first because a plain char may be signed: a byte from
        // 0x80 up would otherwise sign-extend and set bits above its own eight.
        unsigned n = static_cast<unsigned>(static_cast<unsigned char>(in[i])) << 16U;
        if (i + 1 < in.size()) n |= static_cast<unsigned>(static_cast<unsigned char>(in[i + 1])) << 8U;
        if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        // A last group of one byte ends in two '=' and one of two bytes ends in a single '='; the
        // missing bytes count as zero bits in n.
        out += i + 1 < in.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? table[n & 63] : '=';
    }
    return "Basic " + out;
}

// An empty optional as the authorization stands for a request without that header, which is what
// callers passing {} get.
Request makeRequest(std::string method, std::string path, std::string body,
                    std::optional<std::string> authorization)
{
    Request request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.body = std::move(body);
    request.authorization = std::move(authorization);
    return request;
}

// The command carries its credentials in the body, so its requests need no header. User and
// password are pasted in unescaped: a quote, an ampersand or an angle bracket in either would
// break the XML.
std::string insertDocument(const std::string& user, const std::string& password)
{
    return "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"" + user + "\" PASSWORD=\"" + password +
           "\"/><ACTDATA ACTION=\"DM_INSERT\" "
           "DMCLASS=\"TSTORECUSTTRADE\"/></ACTDEF><TABLEDATA><FINTRADE><RECDATA>"
           "<UREC DSRID=\"1\" FTRDATE=\"2024-03-15\" "
           "CUSID=\"3\"/></RECDATA></FINTRADE><STORETRADELINES><RECDATA>"
           "<UREC ITEID=\"5\" PRIMARYQTY=\"2\" "
           "PRICE=\"1.5\"/></RECDATA></STORETRADELINES></TABLEDATA></VLQCOMMAND>";
}

// Runs requests straight through the route handler, and finished() then does the logging and
// counting for them. The handler keeps pointers into the fixture, so it is declared after temp,
// metrics and readiness and is destroyed before them.
class Operations : public ::testing::Test {
protected:
    Operations()
    {
        RouteContext context;
        context.engine = &temp.engine();
        context.metrics = &metrics;
        // Goes through this on each call instead of copying the member, so a test can assign a new
        // readiness after the handler has been built.
        context.readiness = [this] { return readiness(); };
        handler = serverRoutes(std::move(context));
    }

    Response query(const std::string& user, const std::string& password, const std::string& sql)
    {
        return handler(makeRequest("POST", "/v1/query", sql, basic(user, password)));
    }
    Response execute(const std::string& document)
    {
        return handler(makeRequest("POST", "/v1/execute", document, {}));
    }
    Response get(const std::string& path) { return handler(makeRequest("GET", path, "", {})); }

    // What the server does with each finished request.
    void finished(const Request& request, const Response& response)
    {
        // Reads only the method and path of the request, so callers may pass one with an empty
        // body. The timings keep the values LogEntry starts with.
        LogEntry entry;
        entry.time = std::chrono::system_clock::now();
        entry.method = request.method;
        entry.path = request.path;
        entry.status = response.status;
        entry.user = response.user;
        entry.remote = "192.0.2.7";
        entry.outcome = response.outcome;
        entry.reason = response.reason;
        // Worked out once and handed to the counters and both loggers, so that they cannot
        // disagree about a request.
        const char* outcome = requestOutcome(entry.outcome, entry.status);
        metrics.request(entry.path, outcome, entry.duration, response.error);
        // Each request adds two lines, text first and JSON second: request k, counted from 0, is
        // at lines[2k] and lines[2k + 1]. The tests index by this.
        lines.push_back(textLog.requestLine(entry, outcome, entry.reason));
        lines.push_back(jsonLog.requestLine(entry, outcome, entry.reason));
    }

    dvk::testsupport::TempStore temp;
    Metrics metrics;
    // An empty string means the store is ready; a check that throws makes /v1/ready answer 503.
    std::function<std::string()> readiness = [] { return std::string(); };
    Handler handler;
    // Both loggers only build strings here, so they get -1, which is no open descriptor.
    ServerLog textLog{LogLevel::Debug, LogFormat::Text, -1};
    ServerLog jsonLog{LogLevel::Debug, LogFormat::Json, -1};
    std::vector<std::string> lines;
};

TEST_F(Operations, EachRequestGetsItsOutcomeInTheLogAndTheCounters)
{
    const std::string password = dvk::testsupport::kDemoPassword;
    // send is a function so that a request runs when the loop reaches its row, not while the table
    // is being built.
    struct Row {
        const char* name;
        std::function<std::pair<Request, Response>()> send;
        const char* outcome;
    };
    // Returns the request along with the response because finished() needs the method and path of
    // the one and the outcome of the other.
    auto sendQuery = [this](std::string user, std::string pw, std::string sql) {
        Request request = makeRequest("POST", "/v1/query", sql, basic(user, pw));
        return std::pair{request, handler(request)};
    };
    auto send = [this](Request request) { return std::pair{request, handler(request)}; };
    // The order matters. The row at index 3 is looked up by its line numbers below, and the two
    // demo2 rows are the first two of the five failures that lock the account.
    const Row rows[] = {
        {"a query", [&] { return sendQuery("demo", password, "SELECT CODE FROM CUSTOMER"); }, outcome::kOk},
        {"an insert",
         [&] { return send(makeRequest("POST", "/v1/execute", insertDocument("demo", password), {})); },
         outcome::kOk},
        {"a refused query", [&] { return sendQuery("demo", password, "DELETE FROM CUSTOMER"); },
         outcome::kRefused},
        {"a wrong password", [&] { return sendQuery("demo2", kSecret, "SELECT 1"); }, outcome::kAuthFailed},
        {"a wrong password in a command",
         [&] { return send(makeRequest("POST", "/v1/execute", insertDocument("demo2", kSecret), {})); },
         outcome::kAuthFailed},
        {"no credentials", [&] { return send(makeRequest("POST", "/v1/query", "SELECT 1", {})); },
         outcome::kAuthFailed},
        {"an unknown path", [&] { return send(makeRequest("GET", "/v2/anything", "", {})); },
         outcome::kBadRequest},
        {"a wrong method", [&] { return send(makeRequest("PUT", "/v1/query", "", {})); },
         outcome::kBadRequest},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto [request, response] = row.send();
        // The expected word is made a std::string so that the comparison is by content and not by
        // pointer.
        EXPECT_EQ(requestOutcome(response.outcome, response.status), std::string(row.outcome))
            << response.body;
        finished(request, response);
    }
    // Its fifth failure locks demo2 out: the next try is refused without a look at the password.
    Response locked;
    // The rows above already failed demo2 twice, so i = 0, 1 and 2 are failures three to five, and
    // i = 3 is the try that finds the account locked.
    for (int i = 0; i < 4; ++i) {
        locked = query("demo2", kSecret, "SELECT 1");
        finished(makeRequest("POST", "/v1/query", "", {}), locked);
    }
    EXPECT_EQ(locked.outcome, outcome::kLockedOut) << locked.body;

    // A store failure is a request line too, with its reason and time.
    store::sqlite::Connection(temp.path(), SQLITE_OPEN_READWRITE).exec("DROP TABLE STORETRADELINES");
    // The table was dropped over a second connection to the same file, so the engine learns of it
    // only when this insert reaches it.
    const Response failed = execute(insertDocument("demo", password));
    EXPECT_EQ(failed.outcome, outcome::kError) << failed.body;
    EXPECT_THAT(failed.reason, HasSubstr("STORETRADELINES"));
    finished(makeRequest("POST", "/v1/execute", "", {}), failed);
    // The last request's text line is the one before the end; its JSON twin is the very last.
    EXPECT_THAT(lines[lines.size() - 2], HasSubstr(" error \""));
    EXPECT_THAT(lines[lines.size() - 2],
                ::testing::MatchesRegex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T.* POST /v1/execute 503 .*"));

    // Covers both formats of all thirteen requests. A line break inside an entry would let one
    // request look like two.
    for (const std::string& line : lines) {
        EXPECT_THAT(line, Not(HasSubstr(kSecret)));
        EXPECT_THAT(line, Not(HasSubstr(password)));
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
    // Starts at 1 and steps by 2 to visit the JSON lines only; parse throws if one is malformed.
    for (std::size_t i = 1; i < lines.size(); i += 2) {
        const auto json = nlohmann::json::parse(lines[i]);
        EXPECT_TRUE(json.contains("outcome") && json.contains("time") && json.contains("status")) << lines[i];
    }
    EXPECT_THAT(lines[6], HasSubstr(" auth_failed"));
    EXPECT_EQ(nlohmann::json::parse(lines[7])["outcome"], "auth_failed");

    // Fetched without finished(), so this request does not count itself. The five auth_failed on
    // /v1/query are the wrong password, the missing credentials and the first three tries of the
    // loop.
    const std::string page = get("/metrics").body;
    EXPECT_THAT(page, HasSubstr("vlqserver_requests_total{route=\"/v1/query\",outcome=\"auth_failed\"} 5\n"));
    EXPECT_THAT(page, HasSubstr("vlqserver_requests_total{route=\"/v1/query\",outcome=\"locked_out\"} 1\n"));
    // An unknown path is counted under the route "other", so made-up paths cannot add new series.
    // The PUT has a known path and is not part of this 1.
    EXPECT_THAT(page, HasSubstr("vlqserver_requests_total{route=\"other\",outcome=\"bad_request\"} 1\n"));
    // The five auth_failed on /v1/query and the one on /v1/execute; the locked-out try is counted
    // apart.
    EXPECT_THAT(page, HasSubstr("vlqserver_logins_failed_total 6\n"));
    EXPECT_THAT(page, HasSubstr("vlqserver_lockouts_total 1\n"));
    // The fixture's Metrics leaves the insert counter out although a row above inserted a
    // document; one built with true as its third argument shows it.
    EXPECT_THAT(page, Not(HasSubstr("vlqserver_inserts_total"))) << "the companies' volume is theirs";
    Metrics shown({}, 0, true);
    shown.insert();
    EXPECT_THAT(shown.render(), HasSubstr("vlqserver_inserts_total 1\n"));
    EXPECT_THAT(page, HasSubstr("vlqserver_store_errors_total 1\n"));
    // Eight rows, four further tries by demo2 and the store failure make 13.
    EXPECT_THAT(page, HasSubstr("vlqserver_request_duration_seconds_count 13\n"));
    // One substring covers both users, demo and demo2: no label may carry a user name.
    EXPECT_THAT(page, Not(HasSubstr("demo")));
}

TEST_F(Operations, TheMetricsPageIsPrometheusText)
{
    metrics.request("/v1/query", outcome::kOk, std::chrono::milliseconds(3));
    metrics.request("/v1/query", outcome::kOk, std::chrono::seconds(20));
    // The handler holds a pointer to metrics, so gauges set now still show on the page it serves.
    metrics.setGauges([] {
        MetricGauges gauges;
        gauges.openConnections = 5;
        gauges.busyWorkers = 2;
        gauges.loginChecksWaiting = 3;
        gauges.databaseUp = false;
        gauges.pool = PoolGauges{7, 4, 20, 1, 12};
        // Large enough that default stream formatting of a double would give 1.9e+09; the page
        // must show all the digits.
        gauges.certificateNotAfter = 1'900'000'000;
        return gauges;
    });
    const Response page = get("/metrics");
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.contentType, HasSubstr("version=0.0.4"));
    // Every line is a comment or "name{labels} value"; each family has HELP and TYPE.
    const std::regex sample(R"(^[a-z_]+(\{[a-z_]+="[^"\n]*"(,[a-z_]+="[^"\n]*")*\})? [-+0-9.eInf]+$)");
    std::istringstream in(page.body);
    std::string line;
    int types = 0;
    while (std::getline(in, line)) {
        // Counted before the next test, which skips every line starting with "# ", the TYPE lines
        // among them.
        if (line.rfind("# TYPE ", 0) == 0) ++types;
        if (line.rfind("# ", 0) == 0) continue;
        EXPECT_TRUE(std::regex_match(line, sample)) << line;
    }
    // Pins the number of metric families, so adding or removing one means changing this figure.
    // The build information is not among them, as this Metrics has no version.
    EXPECT_EQ(types, 21);
    // Buckets are cumulative: the 3 ms request counts in 0.005 and in each larger bucket, so
    // le="10" still shows 1, and only +Inf also takes in the 20 s request.
    EXPECT_THAT(page.body, HasSubstr("vlqserver_request_duration_seconds_bucket{le=\"0.005\"} 1\n"));
    EXPECT_THAT(page.body, HasSubstr("vlqserver_request_duration_seconds_bucket{le=\"10\"} 1\n"));
    EXPECT_THAT(page.body, HasSubstr("vlqserver_request_duration_seconds_bucket{le=\"+Inf\"} 2\n"));
    EXPECT_THAT(page.body, HasSubstr("vlqserver_open_connections 5\n"));
    EXPECT_THAT(page.body, HasSubstr("vlqserver_busy_workers 2\n"));
    // The process values differ from run to run, so only their names are matched. The leading
    // newline ties the name to the start of a line; without it the TYPE comment of the same family
    // would match.
    for (const char* expected :
         {"vlqserver_route_duration_seconds_count{route=\"/v1/query\"} 2\n",
          "vlqserver_login_checks_waiting 3\n", "vlqserver_database_up 0\n", "vlqserver_pool_connections 7\n",
          "vlqserver_pool_in_use 4\n", "vlqserver_pool_size 20\n", "vlqserver_pool_waits_total 12\n",
          "vlqserver_tls_certificate_not_after_seconds 1900000000\n", "\nprocess_resident_memory_bytes ",
          "\nprocess_open_fds ", "\nprocess_start_time_seconds "})
        EXPECT_THAT(page.body, HasSubstr(expected));
    EXPECT_THAT(page.body, Not(HasSubstr("vlqserver_build_info"))) << "no version given";
    EXPECT_THAT(Metrics("1.2.3", 4).render(),
                HasSubstr("vlqserver_build_info{version=\"1.2.3\",schema=\"4\"} 1\n"));
}

// Readiness is driven by swapping the fixture's function, so no PostgreSQL is involved; the
// message only has to come through to the body.
TEST_F(Operations, ReadinessFollowsTheStoreAndMetricsCanBeOff)
{
    EXPECT_EQ(get("/v1/ready").status, 200);
    // Takes effect on the handler already built, since that calls the member anew for each
    // request.
    readiness = []() -> std::string { throw std::runtime_error("Cannot connect to PostgreSQL: refused"); };
    const Response down = get("/v1/ready");
    EXPECT_EQ(down.status, 503);
    EXPECT_THAT(down.body, HasSubstr("Cannot connect to PostgreSQL"));
    EXPECT_EQ(down.outcome, outcome::kError);
    EXPECT_EQ(get("/v1/health").status, 200) << "liveness does not touch the store";

    // With no metrics pointer in the context the path still answers, as a 404 that says why.
    RouteContext off;
    off.engine = &temp.engine();
    const Response page = serverRoutes(off)(makeRequest("GET", "/metrics", "", {}));
    EXPECT_EQ(page.status, 404);
    EXPECT_THAT(page.body, HasSubstr("metrics are off"));
}

// Uses a fixed time and checks whole lines, so a change to the layout, the escaping or the time
// format shows up here.
TEST(ServerLog, LevelsFilterAndEventsAreOneLine)
{
    EXPECT_EQ(requestLevel(outcome::kOk), LogLevel::Info);
    EXPECT_EQ(requestLevel(outcome::kAuthFailed), LogLevel::Warn);
    EXPECT_EQ(requestLevel(outcome::kError), LogLevel::Error);
    // The level is a threshold: Info falls below Warn and is dropped, Error lies above it and
    // passes.
    const ServerLog warn(LogLevel::Warn, LogFormat::Text, -1);
    EXPECT_FALSE(warn.enabled(LogLevel::Info));
    EXPECT_TRUE(warn.enabled(LogLevel::Error));
    // Level names match exactly, in lower case; an empty or unknown name is refused and not
    // replaced by a default.
    for (const char* bad : {"", "INFO", "verbose"}) EXPECT_FALSE(parseLogLevel(bad)) << bad;
    EXPECT_FALSE(parseLogFormat("xml"));

    // Milliseconds since 1970 in UTC: 1710495000 s is 2024-03-15 09:30:00, and the remaining 123
    // ms become .123.
    const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1710495000123));
    EXPECT_EQ(warn.eventLine(time, LogLevel::Warn, "a\nforged line"),
              "2024-03-15T09:30:00.123Z warn a\\x0Aforged line");
    const ServerLog json(LogLevel::Info, LogFormat::Json, -1);
    // 0xC4 opens a two-byte sequence that 0xE5 cannot complete, so the text is not UTF-8. The line
    // must still parse as JSON, or parse throws here.
    const auto parsed =
        nlohmann::json::parse(json.eventLine(time, LogLevel::Info, "bytes \xC4\xE5 not UTF-8"));
    EXPECT_EQ(parsed["level"], "info");
    EXPECT_EQ(parsed["time"], "2024-03-15T09:30:00.123Z");

    // DEL and C1 are controls to a terminal as C0 is: escaped in both formats, and a long
    // text is cut before it is escaped.
    EXPECT_EQ(warn.eventLine(time, LogLevel::Warn,
                             "a\x7F"
                             "b\xC2\x9B"
                             "c\xCE\xB1"),
              "2024-03-15T09:30:00.123Z warn a\\x7Fb\\xC2\\x9Bc\xCE\xB1");
    EXPECT_EQ(json.eventLine(time, LogLevel::Warn,
                             "a\x7F"
                             "b\xC2\x9B"
                             "c\xCE\xB1"),
              "{\"level\":\"warn\",\"message\":\"a\\u007fb\\u009bc\xCE\xB1\",\"time\":\"2024-03-15T09:30:00."
              "123Z\"}");
    // One MiB of a character that grows when escaped, to four characters in text and six in JSON.
    // The limit has to hold for the escaped line, with 1 added for its line end.
    const std::string flood(1 << 20, '\x7F');
    for (const ServerLog* log : {&warn, &json})
        EXPECT_LE(log->eventLine(time, LogLevel::Warn, flood).size() + 1, kLongestLogLine);
}

// For journald: each line written starts with its syslog priority, so "journalctl -p err"
// filters; and the journal's stream is recognised by JOURNAL_STREAM's device and inode.
TEST(ServerLog, LinesCarryTheirPriorityForTheJournal)
{
    // A pipe stands in for the journal's stream. The few short lines fit its buffer, so everything
    // can be written before anything is read.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        // The final true turns on the priority prefix.
        const ServerLog log(LogLevel::Debug, LogFormat::Text, ends[1], true);
        log.event(LogLevel::Error, "lost");
        log.event(LogLevel::Warn, "careful");
        log.event(LogLevel::Info, "started");
        log.event(LogLevel::Debug, "stages");
        // An empty entry is enough, as only the prefixes are compared: auth_failed logs at Warn,
        // giving <4>, and the stages line at Debug, giving <7>.
        LogEntry entry;
        log.request(entry, outcome::kAuthFailed, "");
    }
    ::close(ends[1]);
    std::string written;
    char buffer[4096];
    ssize_t n = 0;
    // Ends at end of file, which comes only because the write end was closed first; with it open
    // the read would wait forever.
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0)
        written.append(buffer, static_cast<std::size_t>(n));
    std::istringstream lines(written);
    std::string line;
    std::vector<std::string> prefixes;
    while (std::getline(lines, line)) prefixes.push_back(line.substr(0, 3));
    // At debug a request line is followed by its stages.
    EXPECT_EQ(prefixes, (std::vector<std::string>{"<3>", "<4>", "<6>", "<7>", "<4>", "<7>"}));

    // The reply time is what remains of the duration: 10 - 1 - 2 - 3 = 4 ms. The store's 0.5 ms is
    // part of the engine's 3 ms and is not subtracted again.
    LogEntry timed;
    timed.method = "POST";
    timed.path = "/v1/query";
    timed.requestId = "r-1";
    timed.duration = std::chrono::microseconds(10'000);
    timed.read = std::chrono::microseconds(1'000);
    timed.queued = std::chrono::microseconds(2'000);
    timed.handled = std::chrono::microseconds(3'000);
    timed.inStore = std::chrono::microseconds(500);
    EXPECT_THAT(ServerLog(LogLevel::Debug, LogFormat::Text, -1).stagesLine(timed),
                HasSubstr("debug request r-1 POST /v1/query: read 1.000 ms, queued 2.000 ms, engine 3.000 ms "
                          "(store 0.500 ms), reply 4.000 ms"));

    struct stat status {};
    ASSERT_EQ(::fstat(ends[0], &status), 0);
    // JOURNAL_STREAM has the form device:inode, so the pipe's own numbers make a value that must
    // match.
    const std::string mine = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    EXPECT_TRUE(isJournalStream(ends[0], mine.c_str()));
    // The right device with another inode is no match. A null pointer is what getenv returns for
    // an unset variable.
    EXPECT_FALSE(isJournalStream(ends[0], (std::to_string(status.st_dev) + ":1").c_str()));
    EXPECT_FALSE(isJournalStream(ends[0], nullptr));
    EXPECT_FALSE(isJournalStream(ends[0], "garbage"));
    ::close(ends[0]);
}

}  // namespace
}  // namespace velquora::http
