#include "server/engine/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velquora::engine {

RegularFile readRegularFile(const std::string& path, std::size_t largest)
{
    RegularFile file;
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; it is then refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.outcome = errno == ENOENT || errno == ENOTDIR ? RegularFile::Outcome::Missing
                                                           : RegularFile::Outcome::Failed;
        file.reason = std::strerror(errno);
        return file;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        file.reason = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        file.outcome = RegularFile::Outcome::NotRegular;
    } else if (static_cast<std::size_t>(info.st_size) > largest) {
        file.outcome = RegularFile::Outcome::TooLarge;
    } else {
        // One byte more than allowed tells a file that grew meanwhile.
        file.bytes.resize(largest + 1);
        std::size_t got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, file.bytes.data() + got, file.bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                file.reason = std::strerror(errno);
                break;
            }
            got += static_cast<std::size_t>(n);
            if (n == 0 || got == file.bytes.size()) {
                file.outcome = got > largest ? RegularFile::Outcome::TooLarge : RegularFile::Outcome::Read;
                break;
            }
        }
        file.bytes.resize(file.outcome == RegularFile::Outcome::Read ? got : 0);
    }
    ::close(fd);
    return file;
}

}  // namespace velquora::engine
