#pragma once
// A folder as on a read-only mount, for tests: nothing can be created in it or removed from it,
// and its rights cannot be changed (a program that tries to make it private fails, as it would
// there). The files already in it stay as they are and could still be written, so a test that
// compares them byte for byte sees whether anything tried to change them.
//
// It sets the file system's immutable flag on the folder, which needs root (the CI runs as
// root) and a file system that has the flag (ext4, xfs, btrfs, tmpfs): `held()` says whether
// it took; a test skips the case when not. Undone when the object ends.
#include <QString>

namespace brenvoly::testing {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Whether the folder is read-only now; the system's reason when not.
    bool held() const { return held_; }
    const QString& whyNot() const { return whyNot_; }
    // Makes the folder writable again (also done at the end).
    void release();

private:
    QString path_;
    bool held_ = false;
    QString whyNot_;
};

}  // namespace brenvoly::testing
