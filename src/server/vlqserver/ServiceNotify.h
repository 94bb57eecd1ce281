#pragma once
// The service manager's readiness protocol (systemd's Type=notify): one datagram such as
// "READY=1" to the socket $NOTIFY_SOCKET names. Written here rather than linking libsystemd
// for one sendto(); without $NOTIFY_SOCKET (a shell, a test, another init) it does nothing.
#include <string_view>

namespace velquora::vlqserver {

// Sends state ("READY=1", "RELOADING=1", "STOPPING=1"); false when there is no socket
// named or the datagram could not be sent (the server goes on either way).
bool notifyServiceManager(std::string_view state);

}  // namespace velquora::vlqserver
