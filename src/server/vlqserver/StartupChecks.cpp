/*
 * Checks run against the database and the engine: one throws with a readable reason when SQLite
 * could not write, the other reports which demo users still accept the demo password.
 */
#include "server/vlqserver/StartupChecks.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "server/engine/DemoData.h"

namespace velquora::vlqserver {

void checkSqliteWritable(const std::string& path)
{
    const std::filesystem::path file(path);
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : std::string(".");
    // A file that does not exist yet passes, and the folder check below then decides whether it
    // can be created.
    if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT)
        throw std::runtime_error("The database " + path + " is not writable by this user (" +
                                 std::strerror(errno) + "): the server writes documents and passwords to it");
    // Creating a file in a folder takes both write and search permission, hence the two flags.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw std::runtime_error(
            "The folder " + folder + " of the database is not writable by this user (" +
            std::strerror(errno) +
            "): the folder must be writable too: SQLite keeps its journal beside the database");
}

// Attempts a real query as each demo user and returns the names that got in; an empty result means
// neither did.
std::vector<std::string> usersWithTheDemoPassword(engine::Engine& engine)
{
    const std::string password = engine::demoPasswordSetting();
    std::vector<std::string> found;
    for (const char* user : {engine::kDemoUser, engine::kSecondDemoUser}) {
        // A data packet (not an error text) means the login was taken.
        const std::string reply =
            engine.query("SELECT COUNT(*) FROM COMPANY", engine::Credentials{user, password});
        if (!reply.empty() && reply.front() == '<') found.emplace_back(user);
    }
    return found;
}

}  // namespace velquora::vlqserver
