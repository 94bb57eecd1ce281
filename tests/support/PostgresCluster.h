#pragma once
// A PostgreSQL cluster of a test's own: initdb into a temporary folder, a server on a free
// loopback port, stopped and removed at the end. Run as root (CI), the server runs as the
// system user postgres, since PostgreSQL refuses to run as root. A guard process outlives a
// test that crashes or is killed and then stops the server and removes its folder.
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"

namespace dvk::testsupport {

class PostgresCluster {
public:
    // Throws std::runtime_error saying what is missing or what failed (the binaries are
    // found in DVK_PG_BIN, else the newest /usr/lib/postgresql/N/bin). durable: flush
    // commits to disk as a production server does (benchmarks); tests do without.
    // maxConnections: PostgreSQL's max_connections (its own default is 100).
    explicit PostgresCluster(bool durable = false, int maxConnections = 300);
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    int port() const { return port_; }
    // A URL for the superuser postgres (trust authentication on loopback only).
    std::string url(const std::string& database = "postgres") const;
    // A new UTF8 database; its URL.
    std::string createDatabase(const std::string& name);
    // Runs one SQL text as the superuser in the database, through psql; its output.
    std::string psql(const std::string& database, const std::string& sql);

    // A restart keeps the port.
    void stop();
    void start();

    // The folder holding the PostgreSQL programs; throws when there is none.
    static std::string binDir();

private:
    std::string program(const std::string& name) const;
    int maxConnections_ = 300;
    std::string run(std::vector<std::string> argv) const;
    std::vector<std::string> asOwner(std::vector<std::string> argv) const;
    void startGuard();
    void releaseGuard(bool stopped);

    TempDir dir_;
    std::string bin_;
    bool durable_ = false;
    int port_ = 0;
    bool running_ = false;
    int guard_ = -1;  // write end of the guard's pipe: "done" or, on a crash, end of file
};

}  // namespace dvk::testsupport
