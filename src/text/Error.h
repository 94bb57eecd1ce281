#pragma once
// The one exception family of the system. Inside C++ errors are exceptions; they are
// caught only by the GUI's handler guard and by libdvk's extern "C" functions.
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
