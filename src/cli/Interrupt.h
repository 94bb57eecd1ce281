#pragma once
// Ctrl-C while a call is under way: vlq exits 130 at once. The process's exit closes the
// connection, so the server sees the client go and can stop the work.
namespace dvk::cli {

// While one lives, SIGINT writes "vlq: interrupted" and ends the process with 130.
class InterruptExit {
public:
    InterruptExit();
    ~InterruptExit();
    InterruptExit(const InterruptExit&) = delete;
    InterruptExit& operator=(const InterruptExit&) = delete;

private:
    bool installed_ = false;
};

}  // namespace dvk::cli
