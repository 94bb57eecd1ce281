// The programs of docs/examples, run as a reader would run them against a server of their
// own, so the integration guide cannot drift from what the server does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "ChildProcess.h"
#include "ServerProcess.h"
#include "TempDir.h"
#include "TempStore.h"

namespace {

using dvk::testsupport::runProgram;
using dvk::testsupport::ServerProcess;

constexpr const char* kPassword = "demo";

// The test's own PATH, so the examples find what a reader's shell would.
std::string inheritedPath()
{
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/usr/bin:/bin";
}

// Where a program is on the test's PATH; the name itself when it is nowhere.
std::string onPath(const std::string& name)
{
    std::stringstream folders(inheritedPath());
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return name;
}

class Examples : public ::testing::Test {
protected:
    void SetUp() override
    {
        database = dir.file("velquora.db");
        dvk::testsupport::createDemoDatabase(database, kPassword);
        server = std::make_unique<ServerProcess>(DVK_VLQSERVER, database);
    }

    // Runs argv with the settings the examples read; its output on failure.
    void expectRuns(const std::vector<std::string>& argv)
    {
        std::string output;
        const std::string vlqFolder = std::string(DVK_VLQ).substr(0, std::string(DVK_VLQ).rfind('/'));
        const int status = runProgram(argv, &output,
                                      {{"VELQUORA_URL", "http://" + server->address()},
                                       {"DVK_SERVER", server->address()},
                                       {"VLQ_USER", "demo"},
                                       {"VLQ_PASSWORD", kPassword},
                                       {"PKG_CONFIG_PATH", DVK_PKGCONFIG_DIR},
                                       {"PATH", vlqFolder + ":" + inheritedPath()},
                                       {"HOME", dir.path()},
                                       {"XDG_CONFIG_HOME", dir.file("config")}},
                                      std::chrono::seconds(120));
        EXPECT_EQ(status, 0) << output << "\n" << server->log();
    }

    dvk::testsupport::TempDir dir;
    std::string database;
    std::unique_ptr<ServerProcess> server;
};

const std::string kExamples = DVK_EXAMPLES_DIR;

TEST_F(Examples, CBuildsWithPkgConfigAndRuns)
{
    const std::string program = dir.file("order");
    expectRuns({onPath("sh"), "-c",
                "cc -std=c99 -Wall -Wextra -pedantic -Werror " DVK_EXAMPLE_CFLAGS
                " \"$0\" $(pkg-config --cflags --libs dvk) -o \"$1\" && \"$1\"",
                kExamples + "/order.c", program});
}

TEST_F(Examples, PythonOverHttp)
{
    expectRuns({onPath("python3"), kExamples + "/order.py"});
}

TEST_F(Examples, CurlAlone)
{
    expectRuns({onPath("bash"), kExamples + "/order-curl.sh"});
}

TEST_F(Examples, ShellWithVlq)
{
    expectRuns({onPath("bash"), kExamples + "/order.sh"});
}

}  // namespace
