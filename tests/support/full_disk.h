#pragma once
// A full disk, made exact for tests: while a folder (or a file) is "full", every write SQLite
// makes to a file whose path starts with it fails with SQLITE_FULL ("database or disk is full"),
// as on a disk without room; reads, and files elsewhere, are untouched. Making room lets the
// writes through again.
//
// It works in SQLite's own file layer: install() makes a file system (VFS) that passes
// everything to the system's one, except those writes, SQLite's default, so the stores run as
// they are and meet the full disk where a real one would stop them. Connections opened before
// install() keep the system's file layer: install it before the App opens its stores. Safe from
// any thread.
//
//   FullDisk::install();                                // before the App starts
//   FullDisk::fill(dirs.applicationSupportDir());       // the App's writes fail from now on
//   FullDisk::makeRoom(dirs.applicationSupportDir());   // and succeed again
#include <QString>

namespace brenvoly::testing {

class FullDisk {
public:
    // Makes the full-disk file layer SQLite's default (once per process).
    static void install();
    // Writes to files under `pathPrefix` fail from now on.
    static void fill(const QString& pathPrefix);
    // Writes to files under `pathPrefix` succeed again.
    static void makeRoom(const QString& pathPrefix);
    // Every write succeeds again (at the end of a test).
    static void makeRoomEverywhere();
    // Writes refused since the process started (to see that a test met the full disk).
    static int refusedWrites();
};

}  // namespace brenvoly::testing
