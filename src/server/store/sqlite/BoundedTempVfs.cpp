/*
 * Wraps the system's SQLite VFS in one that caps how far temporary files may grow and passes
 * everything else through. A caller asks for a bound in bytes and gets the name of a registered
 * VFS, built on first request and reused after that. When SQLite opens a file through it, vfsOpen
 * opens the system's file in the same allocation and notes whether the bound applies. Later calls
 * reach the file methods, which forward to that inner file; fileWrite alone consults the bound.
 */
#include "server/store/sqlite/BoundedTempVfs.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace velquora::store::sqlite {

namespace {

// The open flags that mark a file as temporary. Main databases, their rollback journals and WAL
// files carry other flags, so the bound never applies to them.
constexpr int kTemporaryKinds =
    SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_SUBJOURNAL;

// Our file, with the system VFS's file right after it in the same allocation.
struct BoundedFile {
    // Must stay the first member: SQLite holds the file as a plain sqlite3_file pointer, and
    // bounded() casts that pointer back to this type.
    sqlite3_file base;
    sqlite3_int64 limit;  // -1: not a temporary file, no bound
    // The address just past this struct. It is valid only because make() adds the system file's
    // size to szOsFile, the size SQLite allocates.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

BoundedFile* bounded(sqlite3_file* file)
{
    return reinterpret_cast<BoundedFile*>(file);
}

sqlite3_file* realOf(sqlite3_file* file)
{
    return bounded(file)->real();
}

// Closes the inner file only. The memory of both belongs to SQLite, so nothing is freed here.
int fileClose(sqlite3_file* f)
{
    return realOf(f)->pMethods->xClose(realOf(f));
}
int fileRead(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset)
{
    return realOf(f)->pMethods->xRead(realOf(f), data, amount, offset);
}
// The bound is on where a write ends, not on the total written, so rewriting earlier parts of the
// file costs nothing. With a limit of 1000, 100 bytes at offset 900 end at 1000 and pass; at
// offset 901 they are refused whole with SQLITE_FULL, before the system's file is touched.
int fileWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
{
    const sqlite3_int64 limit = bounded(f)->limit;
    if (limit >= 0 && offset + amount > limit) return SQLITE_FULL;
    return realOf(f)->pMethods->xWrite(realOf(f), data, amount, offset);
}
int fileTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int fileSync(sqlite3_file* f, int flags)
{
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int fileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int fileLock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int fileUnlock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int fileCheckReservedLock(sqlite3_file* f, int* out)
{
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int fileControl(sqlite3_file* f, int op, void* arg)
{
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int fileSectorSize(sqlite3_file* f)
{
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int fileDeviceCharacteristics(sqlite3_file* f)
{
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int fileShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int fileShmLock(sqlite3_file* f, int offset, int count, int flags)
{
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, count, flags);
}
void fileShmBarrier(sqlite3_file* f)
{
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int fileShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int fileFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return realOf(f)->pMethods->xFetch(realOf(f), offset, amount, out);
}
int fileUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
{
    return realOf(f)->pMethods->xUnfetch(realOf(f), offset, page);
}

// Version 3 methods; those a real file lacks are never called (its own version is given).
sqlite3_io_methods methodsFor(int version)
{
    // Zeroed first, so the methods a lower version lacks stay null.
    sqlite3_io_methods m{};
    m.iVersion = version;
    m.xClose = fileClose;
    m.xRead = fileRead;
    m.xWrite = fileWrite;
    m.xTruncate = fileTruncate;
    m.xSync = fileSync;
    m.xFileSize = fileSize;
    m.xLock = fileLock;
    m.xUnlock = fileUnlock;
    m.xCheckReservedLock = fileCheckReservedLock;
    m.xFileControl = fileControl;
    m.xSectorSize = fileSectorSize;
    m.xDeviceCharacteristics = fileDeviceCharacteristics;
    if (version >= 2) {
        m.xShmMap = fileShmMap;
        m.xShmLock = fileShmLock;
        m.xShmBarrier = fileShmBarrier;
        m.xShmUnmap = fileShmUnmap;
    }
    if (version >= 3) {
        m.xFetch = fileFetch;
        m.xUnfetch = fileUnfetch;
    }
    return m;
}

// Indexed by version minus one. Open files keep pointers into this table, so it has to outlast
// them.
const sqlite3_io_methods kMethods[] = {methodsFor(1), methodsFor(2), methodsFor(3)};

// One registered VFS: ours, the system's under it, and the bound.
struct Bounded {
    sqlite3_vfs vfs{};
    sqlite3_vfs* real = nullptr;
    sqlite3_int64 limit = 0;
    // vfs.zName points into this string, so it must not change once make() has set it.
    std::string name;
};

Bounded* ownerOf(sqlite3_vfs* vfs)
{
    return static_cast<Bounded*>(vfs->pAppData);
}

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    Bounded* owner = ownerOf(vfs);
    auto* ours = bounded(file);
    // SQLite calls xClose after a failed open if pMethods is set, so it stays null until the
    // system's file is known to have methods.
    ours->base.pMethods = nullptr;
    // Decided once per open; a file keeps its bound until it is closed.
    ours->limit = (flags & kTemporaryKinds) != 0 ? owner->limit : -1;
    sqlite3_file* real = ours->real();
    const int rc = owner->real->xOpen(owner->real, name, real, flags, outFlags);
    // Tests the methods rather than rc: an open that failed but left methods set still needs its
    // xClose, which SQLite can reach only through ours.
    if (real->pMethods != nullptr) {
        // Clamped to the versions kMethods covers: a version 4 file is offered as 3, at index 2,
        // and anything below 1 as 1, at index 0.
        const int version = real->pMethods->iVersion < 1   ? 1
                            : real->pMethods->iVersion > 3 ? 3
                                                           : real->pMethods->iVersion;
        ours->base.pMethods = &kMethods[version - 1];
    }
    return rc;
}
// Like the other VFS calls here, hands the system's VFS its own pointer, not ours, since its
// methods read their own fields from it.
int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    return ownerOf(vfs)->real->xDelete(ownerOf(vfs)->real, name, syncDir);
}
int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    return ownerOf(vfs)->real->xAccess(ownerOf(vfs)->real, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return ownerOf(vfs)->real->xFullPathname(ownerOf(vfs)->real, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs* vfs, const char* name)
{
    return ownerOf(vfs)->real->xDlOpen(ownerOf(vfs)->real, name);
}
void vfsDlError(sqlite3_vfs* vfs, int size, char* out)
{
    ownerOf(vfs)->real->xDlError(ownerOf(vfs)->real, size, out);
}
void (*vfsDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    return ownerOf(vfs)->real->xDlSym(ownerOf(vfs)->real, handle, symbol);
}
void vfsDlClose(sqlite3_vfs* vfs, void* handle)
{
    ownerOf(vfs)->real->xDlClose(ownerOf(vfs)->real, handle);
}
int vfsRandomness(sqlite3_vfs* vfs, int size, char* out)
{
    return ownerOf(vfs)->real->xRandomness(ownerOf(vfs)->real, size, out);
}
int vfsSleep(sqlite3_vfs* vfs, int micros)
{
    return ownerOf(vfs)->real->xSleep(ownerOf(vfs)->real, micros);
}
int vfsCurrentTime(sqlite3_vfs* vfs, double* out)
{
    return ownerOf(vfs)->real->xCurrentTime(ownerOf(vfs)->real, out);
}
int vfsGetLastError(sqlite3_vfs* vfs, int size, char* out)
{
    // An absent xGetLastError is answered with 0, no error code.
    return ownerOf(vfs)->real->xGetLastError
               ? ownerOf(vfs)->real->xGetLastError(ownerOf(vfs)->real, size, out)
               : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    return ownerOf(vfs)->real->xCurrentTimeInt64(ownerOf(vfs)->real, out);
}

// Builds the VFS without registering it. The result lives on the heap because zName and pAppData
// point into it; moving the unique_ptr leaves those addresses unchanged.
std::unique_ptr<Bounded> make(sqlite3_int64 limit)
{
    // Null asks for the default VFS. Ours are registered as non-default, so a second bound does
    // not wrap the first through this lookup.
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    if (real == nullptr) throw std::runtime_error("SQLite has no file system");
    auto owner = std::make_unique<Bounded>();
    owner->real = real;
    owner->limit = limit;
    // The limit is part of the name, so VFSes with different bounds can be registered side by
    // side: 1048576 gives "velquora-bounded-temp-1048576".
    owner->name = "velquora-bounded-temp-" + std::to_string(limit);
    sqlite3_vfs& vfs = owner->vfs;
    // Version 2: the system's current-time-in-64-bits is always there on this platform.
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(BoundedFile)) + real->szOsFile;
    vfs.mxPathname = real->mxPathname;
    vfs.zName = owner->name.c_str();
    vfs.pAppData = owner.get();
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.xAccess = vfsAccess;
    vfs.xFullPathname = vfsFullPathname;
    vfs.xDlOpen = vfsDlOpen;
    vfs.xDlError = vfsDlError;
    vfs.xDlSym = vfsDlSym;
    vfs.xDlClose = vfsDlClose;
    vfs.xRandomness = vfsRandomness;
    vfs.xSleep = vfsSleep;
    vfs.xCurrentTime = vfsCurrentTime;
    vfs.xGetLastError = vfsGetLastError;
    vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    return owner;
}

}  // namespace

const char* boundedTempVfs(std::int64_t bytesPerFile)
{
    static std::mutex mutex;
    // Registered VFSes live as long as the process: SQLite keeps pointers to them.
    static std::map<std::int64_t, std::unique_ptr<Bounded>> registered;
    // Held through both lookup and registration, so two threads asking for the same bound cannot
    // each register a VFS.
    std::lock_guard lock(mutex);
    // A new bound gets an empty slot. If building or registering throws, the slot stays empty and
    // the next call tries again.
    auto& slot = registered[bytesPerFile];
    if (!slot) {
        auto owner = make(bytesPerFile);
        // The 0 keeps the system's VFS as the default; only connections that name this one are
        // bounded.
        if (sqlite3_vfs_register(&owner->vfs, 0) != SQLITE_OK) throw std::bad_alloc();
        slot = std::move(owner);
    }
    return slot->name.c_str();
}

}  // namespace velquora::store::sqlite
