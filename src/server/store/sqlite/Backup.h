#pragma once
// Copies of a SQLite database that are safe to take while a server writes to it, and their
// return. A plain file copy of a database in WAL mode misses what is still in the -wal
// file; these go through SQLite's online backup, which copies one consistent snapshot.
#include <string>

namespace velquora::store::sqlite {

struct CopyCheck {
    int version = 0;  // the copy's schema version
};

// Copies the database at source to target (created owner-only, written beside it and
// renamed into place, so target is never half-written). An existing target is replaced
// only with overwrite, and never while a server serves it. Throws StoreError with the reason.
void backupDatabase(const std::string& source, const std::string& target, bool overwrite);

// Checks that the file is a whole Velquora database (integrity check, tables, a schema
// version this program knows, not newer, and no trigger, view, index or table the server's
// schema does not make); throws StoreError naming what is wrong.
CopyCheck checkCopy(const std::string& path);

// True when another connection has the database open (a server serving it).
bool databaseInUse(const std::string& path);
// Throws StoreError when it is: neither a backup nor a restore replaces a served database.
void requireNotInUse(const std::string& path);

// Puts the checked copy at target: refuses a target in use, and an existing one without
// overwrite; writes beside the target and renames, removing the old database's -wal and
// -shm files, which belong to the database being replaced. Returns the copy's check.
CopyCheck restoreDatabase(const std::string& copy, const std::string& target, bool overwrite);

}  // namespace velquora::store::sqlite
