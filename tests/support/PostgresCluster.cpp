#include "PostgresCluster.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

std::vector<std::string> PostgresCluster::asOwner(std::vector<std::string> argv) const
{
    // From the root folder: the test's own folder may be one the service user cannot enter (a
    // clone in a private home), and PostgreSQL's programs stop where they cannot read theirs.
    if (asServiceUser())
        argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", kServiceUser, "--", "/usr/bin/env", "-C", "/"});
    return argv;
}

std::string PostgresCluster::run(std::vector<std::string> argv) const
{
    argv = asOwner(std::move(argv));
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

PostgresCluster::PostgresCluster(bool durable, int maxConnections)
    : maxConnections_(maxConnections), bin_(binDir()), durable_(durable)
{
    if (asServiceUser()) handOver(dir_.path());
    run({program("initdb"), "-D", dir_.file("data"), "-U", "postgres", "-A", "trust", "-E", "UTF8",
         "--no-locale", "--no-sync", "--no-instructions"});
    start();
    startGuard();
}

PostgresCluster::~PostgresCluster()
{
    bool stopped = false;
    try {
        stop();
        stopped = true;
    } catch (...) {
        // The guard tries again with an immediate stop.
    }
    releaseGuard(stopped);
}

// The guard is a shell of its own session (out of reach of a runner that kills the test's
// process tree) waiting on a pipe only this process writes. "done" means the cluster is
// stopped; end of file without it means this process died, and the guard stops the server
// and removes the folder.
void PostgresCluster::startGuard()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("PostgreSQL test cluster: no pipe for its guard");
    std::vector<std::string> args = {"/bin/sh", "-c",
                                     "read -r word; [ \"$word\" = done ] && exit 0; "
                                     "dir=$1; shift; \"$@\"; rm -rf \"$dir\"",
                                     "guard", dir_.path().string()};
    for (auto& word :
         asOwner({program("pg_ctl"), "-D", dir_.file("data"), "-m", "immediate", "-w", "-t", "30", "stop"}))
        args.push_back(std::move(word));
    std::vector<char*> argv;
    for (auto& word : args) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t first = ::fork();
    if (first == 0) {
        // Only exec-safe calls from here: the test may have threads.
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        ::dup2(ends[0], STDIN_FILENO);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const int error = errno;
    ::close(ends[0]);
    if (quiet >= 0) ::close(quiet);
    if (first < 0) {
        ::close(ends[1]);
        throw std::runtime_error(std::string("PostgreSQL test cluster: cannot start its guard: ") +
                                 std::strerror(error));
    }
    int status = 0;
    ::waitpid(first, &status, 0);
    guard_ = ends[1];
}

void PostgresCluster::releaseGuard(bool stopped)
{
    if (guard_ < 0) return;
    if (stopped) {
        const char done[] = "done\n";
        [[maybe_unused]] const auto written = ::write(guard_, done, sizeof done - 1);
    }
    ::close(guard_);
    guard_ = -1;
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
             " -c max_connections=" + std::to_string(maxConnections_) + (durable_ ? "" : " -c fsync=off"),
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
