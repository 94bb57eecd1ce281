#include "dvk/transport/DatabaseEngine.h"

#include <filesystem>
#include <system_error>

#include "text/Error.h"

namespace dvk::transport {

namespace {

void createPrivateFolders(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    if (folder.empty() || fs::is_directory(folder)) {
        return;
    }
    createPrivateFolders(folder.parent_path());
    std::error_code error;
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
    createPrivateFolders(std::filesystem::absolute(database).parent_path());
    velquora::engine::EngineOptions options;
    options.create = true;
    options.demoData = true;
    try {
        return velquora::engine::openSqliteEngine(database, options);
    } catch (const std::exception& e) {
        throw Error(ErrorKind::Io, "cannot open the database " + database + ": " + e.what());
    }
}

}  // namespace dvk::transport
