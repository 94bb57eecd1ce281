#pragma once
// SQLite's instr(), replace() and the two-argument trim(), ltrim() and rtrim() do work that
// grows with the product of their arguments' lengths inside one step of the statement, where
// neither the progress handler nor sqlite3_interrupt() can stop them: instr() over two texts
// of a megabyte runs for many seconds. These versions give the same results and stop when
// the query's deadline has passed.
#include <sqlite3.h>

#include <chrono>

namespace velquora::store::sqlite {

struct FunctionDeadline {
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::time_point::max();
    bool passed = false;  // set by a function that stopped for it
};

// Registers the functions on the connection; the deadline must outlive it.
void installBoundedFunctions(sqlite3* db, FunctionDeadline& deadline);

}  // namespace velquora::store::sqlite
