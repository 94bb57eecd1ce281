// What an operator meets at the terminal: Ctrl-C at a password prompt gives the terminal its
// echo back, and a database the service user cannot write is refused in plain words.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "LoopbackPort.h"
#include "TempDir.h"
#include "TempStore.h"

namespace {

using namespace std::chrono_literals;

// Reaps the child within the time (SIGKILL after it); its wait status, or -1.
int reap(pid_t child, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return status;
}

bool echoOn(int terminal)
{
    termios settings{};
    return tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

// Drains what the program wrote to the terminal, so it never blocks on a full buffer.
void drain(int master)
{
    pollfd ready{master, POLLIN, 0};
    char buffer[256];
    while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0)
        if (::read(master, buffer, sizeof buffer) <= 0) return;
}

TEST(PasswordPrompt, CtrlCAtThePromptGivesTheTerminalItsEchoBack)
{
    dvk::testsupport::TempDir dir;
    const std::string database = dir.file("velquora.db");
    dvk::testsupport::createDemoDatabase(database);

    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(echoOn(slave));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(master);
        if (::login_tty(slave) != 0) ::_exit(126);
        ::execl(DVK_VLQSERVER, DVK_VLQSERVER, "user", "passwd", "demo", "--database", database.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }

    // Echo goes off once the prompt waits for the password.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (echoOn(slave) && std::chrono::steady_clock::now() < until) {
        drain(master);
        std::this_thread::sleep_for(10ms);
    }
    const bool prompted = !echoOn(slave);
    ::kill(child, SIGINT);
    const int status = reap(child, 10s);
    drain(master);
    const bool restored = echoOn(slave);
    ::close(master);
    ::close(slave);

    ASSERT_TRUE(prompted) << "the prompt never turned echo off";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_TRUE(restored) << "Ctrl-C left the terminal without echo";
}

// serve as another user; its exit status and what it wrote.
struct Outcome {
    int status = -1;
    std::string output;
};

Outcome serveAs(uid_t user, gid_t group, const std::string& database)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {};
    const std::string listen = "127.0.0.1:" + std::to_string(dvk::testsupport::freeLoopbackPort());
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        ::close(pipeEnds[0]);
        if (::setgroups(0, nullptr) != 0 && ::getuid() == 0) ::_exit(125);
        if (::setgid(group) != 0 || ::setuid(user) != 0) ::_exit(126);
        ::execl(DVK_VLQSERVER, DVK_VLQSERVER, "serve", "--database", database.c_str(), "--listen",
                listen.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    Outcome outcome;
    pollfd ready{pipeEnds[0], POLLIN, 0};
    char buffer[512];
    // A server that started after all stays up: stop reading after a while and kill it.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until && ::poll(&ready, 1, 200) >= 0) {
        if ((ready.revents & (POLLIN | POLLHUP)) == 0) continue;
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        outcome.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    const int status = reap(child, 2s);
    outcome.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// True when the user can run the server program at all: a build inside a folder only its
// owner may enter (a clone in a private home) is out of another user's reach.
bool canRunServer(uid_t user, gid_t group)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 && ::getuid() == 0) ::_exit(125);
        if (::setgid(group) != 0 || ::setuid(user) != 0) ::_exit(126);
        ::_exit(::access(DVK_VLQSERVER, X_OK) == 0 ? 0 : 1);
    }
    const int status = reap(child, 5s);
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(StartupChecks, ADatabaseTheServiceUserCannotWriteIsRefusedInPlainWords)
{
    // Root writes anywhere, so the check needs an ordinary user: nobody.
    uid_t user = ::getuid();
    gid_t group = ::getgid();
    if (user == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) GTEST_SKIP() << "running as root and there is no user nobody to drop to";
        user = nobody->pw_uid;
        group = nobody->pw_gid;
        if (!canRunServer(user, group))
            GTEST_SKIP() << "nobody cannot reach " << DVK_VLQSERVER
                         << ": the build lies in a folder only its owner "
                         << "may enter";
    }
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        fs::perms folder;
        fs::perms file;
        const char* says;
    };
    const fs::perms all = fs::perms::all;
    const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms enterable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    const Case cases[] = {
        {"file read-only", all, readable, "is not writable by this user"},
        {"folder read-only", readable | enterable, all,
         "the folder must be writable too: SQLite keeps its journal beside the database"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        dvk::testsupport::TempDir dir;
        const fs::path folder = dir.path() / "data";
        fs::create_directory(folder);
        const std::string database = (folder / "velquora.db").string();
        dvk::testsupport::createDemoDatabase(database);
        // The temporary folder itself is the owner's alone; the other user must reach data/.
        fs::permissions(dir.path(), readable | enterable | fs::perms::owner_write);
        fs::permissions(database, row.file);
        fs::permissions(folder, row.folder);

        const Outcome outcome = serveAs(user, group, database);
        fs::permissions(folder, all);
        EXPECT_NE(outcome.status, 0) << outcome.output;
        EXPECT_NE(outcome.output.find(row.says), std::string::npos) << outcome.output;
        EXPECT_NE(outcome.output.find(folder.string()), std::string::npos) << "names the place\n"
                                                                           << outcome.output;
    }
}

}  // namespace
