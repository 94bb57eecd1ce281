#include "cli/KeptSessions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "text/Error.h"

namespace dvk::cli {
namespace {

constexpr std::size_t kLargestFile = 4096;

[[noreturn]] void refuse(const std::string& text)
{
    throw Error(ErrorKind::Usage, text);
}

std::string why()
{
    return std::strerror(errno);
}

// A stable name for the pair; the file itself repeats both, so two pairs of one name only
// miss each other's key.
std::string nameFor(std::string_view target, std::string_view user)
{
    std::uint64_t h = 14695981039346656037ULL;
    auto mix = [&h](std::string_view text) {
        for (const char c : text) {
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ULL;
        }
    };
    mix(target);
    mix(std::string_view("\0", 1));
    mix(user);
    char name[40];
    std::snprintf(name, sizeof name, "vlq-session-%016llx", static_cast<unsigned long long>(h));
    return name;
}

// A file holds the pair it is for, a line each, then the key and a newline.
std::string headerFor(std::string_view target, std::string_view user)
{
    return std::string(target) + '\n' + std::string(user) + '\n';
}

// Owner only, as ssh demands of its keys: a key others can read or swap is not a secret.
void requirePrivate(const struct stat& info, const std::filesystem::path& path)
{
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        refuse("the kept session " + path.string() +
               " is not private to you (owner only, mode 0600, in a 0700 folder): remove it and log in "
               "again");
}

}  // namespace

KeptSessions::KeptSessions(const Environment& env)
{
    const auto runtime = env.get("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty())
        refuse("no session can be kept: XDG_RUNTIME_DIR is not set (the login session's private folder)");
    if (!std::filesystem::path(*runtime).is_absolute())
        refuse("no session can be kept: XDG_RUNTIME_DIR is not an absolute path");
    folder_ = std::filesystem::path(*runtime) / "velquora";
}

std::optional<KeptSessions> KeptSessions::find(const Environment& env)
{
    const auto runtime = env.get("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty() || !std::filesystem::path(*runtime).is_absolute()) return std::nullopt;
    return KeptSessions(env);
}

std::filesystem::path KeptSessions::fileFor(std::string_view target, std::string_view user) const
{
    return folder_ / nameFor(target, user);
}

std::optional<std::string> KeptSessions::key(std::string_view target, std::string_view user) const
{
    const std::filesystem::path path = fileFor(target, user);
    // O_NONBLOCK: a FIFO planted in the folder opens at once (and is then refused as no file)
    // instead of hanging vlq until someone writes to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        refuse("cannot read the kept session " + path.string() + ": " + why());
    }
    struct stat info {};
    std::string content;
    if (::fstat(fd, &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            ::close(fd);
            refuse("the kept session " + path.string() + " is not a file");
        }
        struct stat folder {};
        if (::stat(folder_.c_str(), &folder) != 0) {
            ::close(fd);
            refuse("cannot read the kept session's folder " + folder_.string() + ": " + why());
        }
        try {
            requirePrivate(folder, folder_);
            requirePrivate(info, path);
        } catch (...) {
            ::close(fd);
            throw;
        }
        char buffer[kLargestFile];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) content.assign(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::string expected = headerFor(target, user);
    // Another pair of the same file name, or a file cut short: no key of this pair.
    if (!content.starts_with(expected) || !content.ends_with('\n') || content.size() == expected.size())
        return std::nullopt;
    return content.substr(expected.size(), content.size() - expected.size() - 1);
}

bool KeptSessions::anyFor(std::string_view user) const
{
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->path().filename().string().starts_with("vlq-session-")) continue;
        // Only a regular file, opened without waiting: a FIFO here must not hang vlq.
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        char buffer[kLargestFile];
        ssize_t n = 0;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        std::istringstream file(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0));
        std::string target;
        std::string name;
        if (std::getline(file, target) && std::getline(file, name) && name == user) return true;
    }
    return false;
}

void KeptSessions::keep(std::string_view target, std::string_view user, std::string_view key) const
{
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
        refuse("cannot make the folder " + folder_.string() + " for the kept session: " + why());
    struct stat folder {};
    if (::lstat(folder_.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        refuse("cannot keep the session: " + folder_.string() + " is not a folder");
    requirePrivate(folder, folder_);

    // Written aside and renamed over: a reader never sees half a key.
    const std::filesystem::path path = fileFor(target, user);
    const std::filesystem::path aside = path.string() + ".new";
    ::unlink(aside.c_str());
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) refuse("cannot write the kept session " + aside.string() + ": " + why());
    const std::string content = headerFor(target, user) + std::string(key) + '\n';
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    const int closed = ::close(fd);
    if (!written || closed != 0 || ::rename(aside.c_str(), path.c_str()) != 0) {
        const std::string reason = why();
        ::unlink(aside.c_str());
        refuse("cannot write the kept session " + path.string() + ": " + reason);
    }
}

bool KeptSessions::forget(std::string_view target, std::string_view user) const
{
    return ::unlink(fileFor(target, user).c_str()) == 0;
}

}  // namespace dvk::cli
