#include "dvk/transport/DatabaseEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "server/store/sqlite/SqliteStore.h"
#include "text/Error.h"

namespace dvk::transport {

namespace {

void createPrivateFolders(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (folder.empty() || fs::is_directory(folder, error)) {
        return;
    }
    if (fs::exists(folder, error)) {
        throw Error(ErrorKind::Io, folder.string() + " is not a folder");
    }
    createPrivateFolders(folder.parent_path());
    if (fs::create_directory(folder, error)) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    }
    if (error) {
        throw Error(ErrorKind::Io, "cannot create the folder " + folder.string() + ": " + error.message());
    }
}

// A new database file is made private (0600) before SQLite writes to it; SQLite gives its
// -wal and -shm files the same mode. False when the file was there already.
bool createPrivateFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            return false;
        }
        throw Error(ErrorKind::Io, std::strerror(errno));
    }
    ::close(fd);
    return true;
}

}  // namespace

std::shared_ptr<velquora::engine::Engine> openDatabaseEngine(const std::string& database)
{
    velquora::engine::EngineOptions options;
    options.create = true;
    options.demoData = true;
    bool created = false;
    try {
        createPrivateFolders(std::filesystem::absolute(database).parent_path());
        created = createPrivateFile(database);
        velquora::store::sqlite::SqliteOptions create;
        create.create = true;
        return velquora::engine::openEngine(velquora::store::sqlite::openSqliteStore(database, create),
                                            options);
    } catch (const std::exception& e) {
        if (created) {
            ::unlink(database.c_str());  // no half-made database left for the next attempt
        }
        throw Error(ErrorKind::Io, "cannot open the database " + database + ": " + e.what());
    }
}

}  // namespace dvk::transport
