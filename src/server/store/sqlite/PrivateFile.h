#pragma once
// The database holds password hashes: whoever creates one (vlqserver init, the embedded
// library) makes it owner-only through this one path.
#include <string>

namespace velquora::store::sqlite {

struct PreparedFile {
    bool created = false;   // the file was not there before
    bool narrowed = false;  // it was there, readable by group or others, and no longer is
};

// Creates the missing folders (0700) and the file (0600) whatever the umask; an existing
// file and its -wal and -shm files lose any rights of group and others. Throws StoreError
// when a folder or the file cannot be made, or a folder on the way is a file.
PreparedFile preparePrivateFile(const std::string& path);

}  // namespace velquora::store::sqlite
