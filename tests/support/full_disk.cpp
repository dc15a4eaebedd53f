/*
 * Puts a thin layer between SQLite and the system's VFS that forwards each call and may refuse
 * only writes. install() fills the one shared State and registers the layer; from then on
 * vfsOpen() wraps each file it opens, and the file functions reach the system's file through
 * sys(). fill() and makeRoom() only change a list of path prefixes. Each write looks it up anew,
 * so a change also reaches files that are already open.
 */
#include "support/full_disk.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace brenvoly::testing {

namespace {

// SQLite keeps pointers to vfs and methods after registration, so they live in this static object
// and must not move. The mutex guards only the prefix list; the counter is atomic, and the rest is
// written once in install().
struct State {
    std::mutex mutex;
    std::vector<std::string> full;  // path prefixes, as SQLite names the files
    std::atomic<int> refused{0};
    sqlite3_vfs* system = nullptr;
    sqlite3_vfs vfs{};
    sqlite3_io_methods methods{};
};

State& state() {
    static State s;
    return s;
}

// One open file: the system's file follows this header in the same allocation. SQLite keeps the
// name valid until the file is closed.
struct File {
    // Must stay the first member: SQLite only knows a sqlite3_file pointer, and the casts back to
    // File rely on both having the same address.
    sqlite3_file base;
    sqlite3_file* system;
    const char* name;
};

sqlite3_file* sys(sqlite3_file* f) { return reinterpret_cast<File*>(f)->system; }

bool isFull(const char* name) {
    // SQLite opens some temporary files without a name; those can match no prefix and are never
    // full.
    if (!name) return false;
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // Compares bytes and knows no folder borders: "/tmp/a" covers "/tmp/a/store.db" and
    // "/tmp/a/store.db-wal", but also "/tmp/ab.db".
    return std::any_of(s.full.begin(), s.full.end(),
                       [name](const std::string& prefix) { return std::strncmp(name, prefix.c_str(), prefix.size()) == 0; });
}

// Closes the system's file only; the memory around it belongs to SQLite.
int fileClose(sqlite3_file* f) { return sys(f)->pMethods->xClose(sys(f)); }
int fileRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return sys(f)->pMethods->xRead(sys(f), buffer, amount, offset);
}
int fileWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    // Decided before the system's layer is called, so a refused write leaves the file unchanged,
    // with no part of it written.
    if (isFull(reinterpret_cast<File*>(f)->name)) {
        // Counts write calls, not statements: a single transaction may add more than one.
        ++state().refused;
        return SQLITE_FULL;
    }
    return sys(f)->pMethods->xWrite(sys(f), buffer, amount, offset);
}
// Passes through for a full file too, as do syncing and locking.
int fileTruncate(sqlite3_file* f, sqlite3_int64 size) { return sys(f)->pMethods->xTruncate(sys(f), size); }
int fileSync(sqlite3_file* f, int flags) { return sys(f)->pMethods->xSync(sys(f), flags); }
int fileSize(sqlite3_file* f, sqlite3_int64* size) { return sys(f)->pMethods->xFileSize(sys(f), size); }
int fileLock(sqlite3_file* f, int level) { return sys(f)->pMethods->xLock(sys(f), level); }
int fileUnlock(sqlite3_file* f, int level) { return sys(f)->pMethods->xUnlock(sys(f), level); }
int fileCheckReservedLock(sqlite3_file* f, int* out) { return sys(f)->pMethods->xCheckReservedLock(sys(f), out); }
int fileControl(sqlite3_file* f, int op, void* arg) { return sys(f)->pMethods->xFileControl(sys(f), op, arg); }
int fileSectorSize(sqlite3_file* f) { return sys(f)->pMethods->xSectorSize(sys(f)); }
int fileDeviceCharacteristics(sqlite3_file* f) { return sys(f)->pMethods->xDeviceCharacteristics(sys(f)); }
// The state of WAL shared memory is kept in the system's file object, so this call and the three
// after it must be given that one and not the wrapper.
int fileShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return sys(f)->pMethods->xShmMap(sys(f), region, size, extend, out);
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return sys(f)->pMethods->xShmLock(sys(f), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* f) { sys(f)->pMethods->xShmBarrier(sys(f)); }
int fileShmUnmap(sqlite3_file* f, int deleteFlag) { return sys(f)->pMethods->xShmUnmap(sys(f), deleteFlag); }
int fileFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return sys(f)->pMethods->xFetch(sys(f), offset, amount, out);
}
int fileUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return sys(f)->pMethods->xUnfetch(sys(f), offset, page);
}

// Null until install() has run. The system's functions expect their own VFS as first argument, so
// each forwarder passes this and ignores the one it was given.
sqlite3_vfs* system() { return state().system; }

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* own = reinterpret_cast<File*>(file);
    // SQLite calls xClose after an open, even a failed one, whenever pMethods is set. Clearing it
    // first keeps that from happening on a file the system's layer never set up.
    own->base.pMethods = nullptr;
    // The first byte after the header, inside the room that szOsFile reserves in install().
    own->system = reinterpret_cast<sqlite3_file*>(own + 1);
    own->name = name;
    const int rc = system()->xOpen(system(), name, own->system, flags, outFlags);
    // A file the system's layer set up is closed through this one, also after a failure.
    if (own->system->pMethods) own->base.pMethods = &state().methods;
    return rc;
}
// Deleting needs no room, so files under a full prefix can still be removed.
int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) { return system()->xDelete(system(), name, syncDir); }
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return system()->xAccess(system(), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return system()->xFullPathname(system(), name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return system()->xDlOpen(system(), name); }
void vfsDlError(sqlite3_vfs*, int size, char* out) { system()->xDlError(system(), size, out); }
// A function that returns a function pointer, in the form the xDlSym field demands.
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return system()->xDlSym(system(), handle, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* handle) { system()->xDlClose(system(), handle); }
int vfsRandomness(sqlite3_vfs*, int size, char* out) { return system()->xRandomness(system(), size, out); }
int vfsSleep(sqlite3_vfs*, int micros) { return system()->xSleep(system(), micros); }
int vfsCurrentTime(sqlite3_vfs*, double* out) { return system()->xCurrentTime(system(), out); }
int vfsGetLastError(sqlite3_vfs*, int size, char* out) { return system()->xGetLastError(system(), size, out); }
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return system()->xCurrentTimeInt64(system(), out); }
int vfsSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
    return system()->xSetSystemCall(system(), name, call);
}
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs*, const char* name) {
    return system()->xGetSystemCall(system(), name);
}
const char* vfsNextSystemCall(sqlite3_vfs*, const char* name) { return system()->xNextSystemCall(system(), name); }

// The path as SQLite names the file: absolute, links resolved.
std::string sqlitePath(const QString& path) {
    const QFileInfo info(path);
    // A file that does not exist yet has no canonical path, so its folder is resolved and the name
    // appended: with /tmp/link pointing to /data, "/tmp/link/new.db" becomes "/data/new.db".
    const QString canonical = info.exists() ? info.canonicalFilePath()
                                            : QFileInfo(info.absolutePath()).canonicalFilePath() + QLatin1Char('/') +
                                                  info.fileName();
    return QFile::encodeName(canonical.isEmpty() ? info.absoluteFilePath() : canonical).toStdString();
}

}  // namespace

void FullDisk::install() {
    static std::once_flag once;
    // Threads that arrive during the first call wait until it is done; later calls do nothing.
    std::call_once(once, [] {
        State& s = state();
        // Must come before the registration below. Afterwards the default would be this layer
        // itself, and each forwarded call would end in endless recursion.
        s.system = sqlite3_vfs_find(nullptr);
        // The values go by position, so their order must match SQLite's struct. Version 3 tells
        // SQLite that the shared-memory and fetch methods are present.
        s.methods = sqlite3_io_methods{3,
                                       fileClose,
                                       fileRead,
                                       fileWrite,
                                       fileTruncate,
                                       fileSync,
                                       fileSize,
                                       fileLock,
                                       fileUnlock,
                                       fileCheckReservedLock,
                                       fileControl,
                                       fileSectorSize,
                                       fileDeviceCharacteristics,
                                       fileShmMap,
                                       fileShmLock,
                                       fileShmBarrier,
                                       fileShmUnmap,
                                       fileFetch,
                                       fileUnfetch};
        sqlite3_vfs& v = s.vfs;
        v.iVersion = 3;
        // SQLite allocates this many bytes per file. With 8-byte pointers the header takes 24, so
        // a system size of 120 would give 144, with the system's part starting at byte 24.
        v.szOsFile = static_cast<int>(sizeof(File)) + s.system->szOsFile;
        v.mxPathname = s.system->mxPathname;
        v.zName = "brenvoly_full_disk";
        v.xOpen = vfsOpen;
        v.xDelete = vfsDelete;
        v.xAccess = vfsAccess;
        v.xFullPathname = vfsFullPathname;
        v.xDlOpen = vfsDlOpen;
        v.xDlError = vfsDlError;
        v.xDlSym = vfsDlSym;
        v.xDlClose = vfsDlClose;
        v.xRandomness = vfsRandomness;
        v.xSleep = vfsSleep;
        v.xCurrentTime = vfsCurrentTime;
        v.xGetLastError = vfsGetLastError;
        v.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        v.xSetSystemCall = vfsSetSystemCall;
        v.xGetSystemCall = vfsGetSystemCall;
        v.xNextSystemCall = vfsNextSystemCall;
        // As the default it serves each connection that names no other VFS, without any change to
        // the code that opens it.
        sqlite3_vfs_register(&v, /*makeDefault=*/1);
    });
}

void FullDisk::fill(const QString& pathPrefix) {
    // Lets a test call fill() alone, but connections opened before this first call still bypass
    // the layer.
    install();
    State& s = state();
    const std::string prefix = sqlitePath(pathPrefix);
    const std::lock_guard<std::mutex> lock(s.mutex);
    // A prefix is kept once, so a single makeRoom() undoes repeated fills.
    if (std::find(s.full.begin(), s.full.end(), prefix) == s.full.end()) s.full.push_back(prefix);
}

void FullDisk::makeRoom(const QString& pathPrefix) {
    State& s = state();
    const std::string prefix = sqlitePath(pathPrefix);
    const std::lock_guard<std::mutex> lock(s.mutex);
    // Removes only the same prefix: after fill("/data"), making room for "/data/a.db" changes
    // nothing. An unknown prefix is ignored.
    std::erase(s.full, prefix);
}

void FullDisk::makeRoomEverywhere() {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // The count of refused writes stays as it is.
    s.full.clear();
}

// Never goes back to zero, so a test should compare the values before and after its own step.
int FullDisk::refusedWrites() { return state().refused.load(); }

}  // namespace brenvoly::testing
