#pragma once
// The client's exceptions: what the user or a caller of libdvk is shown. The client side
// (text, clientdata, channel, libdvk, vlq, the program) throws these; they are caught by the
// program's handler guard, by libdvk's extern "C" functions and by vlq's main. The server
// keeps its own errors (the stores' StoreError, the engine's reply errors), which never
// leave it as exceptions: the engine turns them into reply texts.
#include <stdexcept>
#include <string>

namespace dvk {

enum class ErrorKind {
    Platform,  // texts that stand for the platform's own (variant conversion, dataset, files)
    Reply,     // the server's reply text, raised unchanged
    Packet,    // a data packet that cannot be read
    Usage,     // bad arguments from a caller
    Io,
};

// message() is exactly what the user sees (the error box adds only the full stop).
class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

}  // namespace dvk
