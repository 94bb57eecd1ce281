#include "PostgresCluster.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "ChildProcess.h"
#include "LoopbackPort.h"

namespace dvk::testsupport {

namespace {

namespace fs = std::filesystem;

constexpr const char* kServiceUser = "postgres";

// PostgreSQL will not run as root: the cluster then belongs to the service user.
bool asServiceUser()
{
    return ::geteuid() == 0;
}

void handOver(const fs::path& folder)
{
    const passwd* user = ::getpwnam(kServiceUser);
    if (user == nullptr)
        throw std::runtime_error(std::string("Running as root, PostgreSQL needs the system user ") +
                                 kServiceUser +
                                 " (installed with the postgresql package: scripts/install-deps.sh)");
    if (::chown(folder.c_str(), user->pw_uid, user->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + folder.string() + " to " + kServiceUser);
}

}  // namespace

std::string PostgresCluster::binDir()
{
    if (const char* configured = std::getenv("DVK_PG_BIN"); configured && *configured) {
        if (!fs::exists(fs::path(configured) / "initdb"))
            throw std::runtime_error(std::string("DVK_PG_BIN=") + configured + " holds no initdb");
        return configured;
    }
    fs::path best;
    int bestVersion = -1;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string name = entry.path().filename().string();
        const int version = std::atoi(name.c_str());
        if (version > bestVersion && fs::exists(entry.path() / "bin" / "initdb") &&
            fs::exists(entry.path() / "bin" / "pg_ctl")) {
            bestVersion = version;
            best = entry.path() / "bin";
        }
    }
    if (best.empty())
        throw std::runtime_error(
            "PostgreSQL's server programs (initdb, pg_ctl) are not installed under "
            "/usr/lib/postgresql/N/bin: run scripts/install-deps.sh, or set DVK_PG_BIN");
    return best.string();
}

std::string PostgresCluster::program(const std::string& name) const
{
    return (fs::path(bin_) / name).string();
}

std::string PostgresCluster::run(std::vector<std::string> argv) const
{
    if (asServiceUser()) argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", kServiceUser, "--"});
    std::string output;
    const int status = runProgram(argv, &output);
    if (status != 0) {
        std::string command;
        for (const auto& word : argv) command += word + " ";
        throw std::runtime_error("PostgreSQL test cluster: " + command + "failed (" + std::to_string(status) +
                                 "): " + output);
    }
    return output;
}

PostgresCluster::PostgresCluster(bool durable) : bin_(binDir()), durable_(durable)
{
    if (asServiceUser()) handOver(dir_.path());
    run({program("initdb"), "-D", dir_.file("data"), "-U", "postgres", "-A", "trust", "-E", "UTF8",
         "--no-locale", "--no-sync", "--no-instructions"});
    start();
}

PostgresCluster::~PostgresCluster()
{
    try {
        stop();
    } catch (...) {
        // The folder goes anyway; a server left behind dies with its data folder's removal.
    }
}

void PostgresCluster::start()
{
    if (running_) return;
    // A restart keeps the port, so URLs handed out stay valid.
    if (port_ == 0) port_ = freeLoopbackPort();
    // Loopback only, the socket in our folder. Without durability (fsync off) for tests:
    // they check the servers' behaviour, not the disk's, and are thrown away.
    run({program("pg_ctl"), "-D", dir_.file("data"), "-l", dir_.file("server.log"), "-w", "-t", "60", "-o",
         "-k " + dir_.path().string() + " -c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
             " -c max_connections=300" + (durable_ ? "" : " -c fsync=off"),
         "start"});
    running_ = true;
}

void PostgresCluster::stop()
{
    if (!running_) return;
    running_ = false;
    run({program("pg_ctl"), "-D", dir_.file("data"), "-m", "fast", "-w", "-t", "60", "stop"});
}

std::string PostgresCluster::url(const std::string& database) const
{
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PostgresCluster::createDatabase(const std::string& name)
{
    psql("postgres", "CREATE DATABASE \"" + name + "\" ENCODING 'UTF8' TEMPLATE template0");
    return url(name);
}

std::string PostgresCluster::psql(const std::string& database, const std::string& sql)
{
    return run({program("psql"), "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
                std::to_string(port_), "-U", "postgres", "-d", database, "-c", sql});
}

}  // namespace dvk::testsupport
