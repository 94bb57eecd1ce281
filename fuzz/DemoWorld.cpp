/*
 * Builds the database that fuzz targets share and plants in it what a reply must not leak. A setup
 * connection adds customers under a random name and collects the password hashes' parts, and is
 * closed before the engine opens the same file. A second connection then stays open beside the
 * engine to notice its commits, while the engine's clock moves only through nextRequest.
 */
#include "DemoWorld.h"

#include <random>
#include <stdexcept>
#include <string_view>

namespace dvk::fuzz {

namespace {

// Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database. The caller
// closes the handle; a failed open can still leave one, so it is closed here.
sqlite3* openFile(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    return db;
}

// Runs sql with text parameters; calls row for each result row's first column.
template <typename Row>
void run(sqlite3* db, const char* sql, const std::vector<std::string>& params, Row&& row)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot prepare ") + sql + ": " + sqlite3_errmsg(db));
    // SQLite numbers parameters from 1.
    for (std::size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        row(text ? std::string(reinterpret_cast<const char*>(text)) : std::string());
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        throw std::runtime_error(std::string("cannot run ") + sql + ": " + sqlite3_errmsg(db));
}

std::string randomMarker()
{
    std::random_device random;
    static constexpr char kLetters[] = "BCDFGHJKLMNPQRSTVWXZ";
    std::string marker = "QX";
    // 20 letters in 22 places make a chance match hopeless, and plain letters need no escaping in
    // a reply.
    for (int i = 0; i < 22; ++i) marker += kLetters[random() % 20];
    return marker;
}

// "$argon2id$v=19$m=..,t=..,p=..$<salt>$<hash>": the salt and the hash are the parts no
// input can guess.
void addHashParts(const std::string& hash, std::vector<std::string>& secrets)
{
    // Searches from the end: the last '$' precedes the hash, the one before it the salt.
    std::size_t hashStart = hash.rfind('$');
    std::size_t saltStart =
        hashStart == std::string::npos ? std::string::npos : hash.rfind('$', hashStart - 1);
    if (saltStart == std::string::npos) throw std::runtime_error("unexpected password hash form");
    secrets.push_back(hash.substr(saltStart + 1, hashStart - saltStart - 1));
    secrets.push_back(hash.substr(hashStart + 1));
}

}  // namespace

DemoWorld& DemoWorld::get()
{
    static DemoWorld world;
    return world;
}

DemoWorld::DemoWorld() : clock_(std::make_shared<testsupport::FixedClock>())
{
    sqlite3* setup = openFile(temp_.path());
    std::string marker = randomMarker();
    // Adds one customer for each user other than kUser, in that user's company.
    run(setup,
        "INSERT INTO CUSTOMER (COMID, CODE, NAME) SELECT COMID, 'FZ-SECRET', ? FROM USERS WHERE NAME <> ?",
        {marker, kUser}, [](const std::string&) {});
    run(setup, "SELECT PASSWORDHASH FROM USERS", {},
        [&](const std::string& hash) { addHashParts(hash, hashSecrets_); });
    // Copied before the marker joins, since another company's user may rightly see that name.
    firstCompanySecrets_ = hashSecrets_;
    firstCompanySecrets_.push_back(marker);
    sqlite3_close(setup);

    auto options = testsupport::testEngineOptions(clock_);
    // Short limits keep each input fast; hitting them is a path worth fuzzing too.
    options.queryTimeLimit = std::chrono::milliseconds(200);
    options.queryRowLimit = 2000;
    engine_ = temp_.openEngine(options);
    // data_version reports commits by other connections only, so the watcher cannot be the
    // engine's own.
    watcher_ = openFile(temp_.path());
}

DemoWorld::~DemoWorld()
{
    // Both connections close before temp_ is destroyed.
    engine_.reset();
    sqlite3_close(watcher_);
}

void DemoWorld::nextRequest()
{
    // Now and then back to the start, so the clock stays in years a date can show.
    if (++requests_ % 100'000 == 0) clock_->set(testsupport::FixedClock::localNoon(2024, 3, 15));
    // 100,000 steps of 61 seconds move the clock about 71 days between resets.
    clock_->advance(std::chrono::seconds(61));
}

int64_t DemoWorld::dataVersion()
{
    int64_t version = -1;
    run(watcher_, "PRAGMA data_version", {}, [&](const std::string& text) { version = std::stoll(text); });
    return version;
}

}  // namespace dvk::fuzz
