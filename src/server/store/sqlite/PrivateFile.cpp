/*
 * Makes a database file that only its owner can use, or takes group and other rights from one that
 * exists. The folders come first, then an exclusive create, whose outcome decides between a new
 * file and narrowing the old one.
 */
#include "server/store/sqlite/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "server/store/Store.h"

namespace velquora::store::sqlite {

namespace {

namespace fs = std::filesystem;

// Each missing folder on the way, owner-only whatever the umask.
void createPrivateFolders(const fs::path& folder)
{
    std::error_code error;
    // Ends the recursion; a folder that exists keeps its rights.
    if (folder.empty() || fs::is_directory(folder, error)) return;
    if (fs::exists(folder, error)) throw StoreError(folder.string() + " is not a folder");
    // mkdir makes one level only, so parents come first.
    createPrivateFolders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) == 0) {
        ::chmod(folder.c_str(), 0700);
    } else if (errno != EEXIST) {
        // Another process may have made it meanwhile; anything else is a real failure.
        throw StoreError("Cannot create the folder " + folder.string() + ": " + std::strerror(errno));
    }
}

// The journal files beside it hold the same data.
bool narrowExisting(const std::string& path)
{
    bool narrowed = false;
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        struct stat status {};
        // A missing journal file is simply skipped. Mode 0644 has 044 under the mask and becomes
        // 0600 below.
        if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 077) == 0)
            continue;
        if (::chmod(file.c_str(), status.st_mode & 0700) == 0 && file == path) narrowed = true;
    }
    return narrowed;
}

}  // namespace

PreparedFile preparePrivateFile(const std::string& path)
{
    // Made absolute because a bare file name has an empty parent path.
    createPrivateFolders(fs::absolute(fs::path(path)).parent_path());
    // O_EXCL joins the existence check and the creation, so only one of two processes starting
    // together reports the file as created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
        return {true, false};
    }
    if (errno != EEXIST) throw StoreError("Cannot create the database " + path + ": " + std::strerror(errno));
    return {false, narrowExisting(path)};
}

}  // namespace velquora::store::sqlite
