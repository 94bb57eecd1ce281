#pragma once
// A free TCP port on 127.0.0.1: free when asked, so take it soon.
namespace dvk::testsupport {

int freeLoopbackPort();

}  // namespace dvk::testsupport
