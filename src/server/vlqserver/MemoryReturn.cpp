#include "server/vlqserver/MemoryReturn.h"

#include <cstdlib>  // defines __GLIBC__ where it is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velquora::vlqserver {

namespace {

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
