#include "dvk/transport/DatabaseEngine.h"

#include <filesystem>
#include <system_error>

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

}  // namespace

std::shared_ptr<velquora::engine::Engine> openDatabaseEngine(const std::string& database)
{
    velquora::engine::EngineOptions options;
    options.create = true;
    options.demoData = true;
    try {
        createPrivateFolders(std::filesystem::absolute(database).parent_path());
        return velquora::engine::openSqliteEngine(database, options);
    } catch (const std::exception& e) {
        throw Error(ErrorKind::Io, "cannot open the database " + database + ": " + e.what());
    }
}

}  // namespace dvk::transport
