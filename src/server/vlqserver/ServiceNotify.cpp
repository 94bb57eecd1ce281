/*
 * Sends one datagram to the Unix socket the environment names, opening and closing its own socket
 * on each call, so nothing is kept between calls.
 */
#include "server/vlqserver/ServiceNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velquora::vlqserver {

bool notifyServiceManager(std::string_view state)
{
    const char* named = std::getenv("NOTIFY_SOCKET");
    if (named == nullptr || (named[0] != '/' && named[0] != '@')) return false;
    const std::string path(named);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A name that fills sun_path is refused too, which leaves a zero byte after a file path.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    // "@name" is a socket in the abstract namespace: its name begins with a NUL byte.
    if (path[0] == '@') address.sun_path[0] = '\0';
    // Counts only the name's own bytes: in an abstract name trailing zeros would be part of it and
    // name another socket.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    return sent == static_cast<ssize_t>(state.size());
}

}  // namespace velquora::vlqserver
