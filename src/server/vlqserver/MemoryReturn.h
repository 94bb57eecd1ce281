#pragma once
// The server's memory back to the system after large replies: the allocator keeps what a
// query's rows freed for reuse, in every arena a worker used, so an idle server would stay
// as large as its busiest moment. The server program only; libraries never touch the allocator.

namespace velquora::vlqserver {

// At start: the free memory at the end of a worker's arena goes back to the system once it
// passes a megabyte. glibc would otherwise raise that bound after each large reply, and
// returnFreeMemory never trims the end of a worker's arena.
void boundRetainedMemory();

// Gives the allocator's free pages back to the system (glibc; elsewhere nothing).
void returnFreeMemory();

}  // namespace velquora::vlqserver
