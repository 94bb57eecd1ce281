#include "server/vlqserver/MemoryReturn.h"

#include <cstdlib>  // defines __GLIBC__ where it is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velquora::vlqserver {

namespace {

// Memory policy of the server, not speed: after thirty 59 MB replies the idle server kept
// 2.1 GB; with this threshold and a trim after each large reply it keeps 17-29 MB above its
// start (net_memory_attacks). No client program sets any of this.
constexpr int kKeptAtArenaEnd = 1 << 20;

}  // namespace

void boundRetainedMemory()
{
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, kKeptAtArenaEnd);
#endif
}

void returnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace velquora::vlqserver
