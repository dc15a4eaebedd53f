/*
 * Carries stored files and preferences from an earlier application identifier into the folders of
 * the current one. A run passes its early exits, picks the first earlier identifier that has data
 * entries, copies those entries through a temporary folder, then imports preferences and writes
 * the marker. The chosen identifier is handed from the data step to the preferences step, so both
 * come from the same place when it has preferences. The helpers report failure by return value,
 * and the outermost method turns that into a missing marker.
 */
#include "kennung_umzug.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <optional>

#include "brenvoly/build_settings.h"

namespace brenvoly {

namespace {

// Hidden and System bring in dot files and special entries such as broken links, so a folder copy
// does not drop them silently. A missing folder gives an empty list.
QStringList entriesOf(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList dataEntriesOf(const QString& dir) {
    QStringList out;
    for (const QString& name : entriesOf(dir)) {
        if (KennungUmzug::isDataEntry(name)) out.append(name);
    }
    return out;
}

// Copies a file or a whole folder; false when anything in it failed.
bool copyEntry(const QString& from, const QString& to, const KennungUmzugOrte& orte) {
    const QFileInfo info(from);
    // A link to a folder is not walked: it goes to the single-file copy below, so the recursion
    // cannot run in circles through links.
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir().mkpath(to)) return false;
        for (const QString& name : entriesOf(from)) {
            if (!copyEntry(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name, orte)) return false;
        }
        return true;
    }
    return orte.copyFile ? orte.copyFile(from, to) : QFile::copy(from, to);
}

// The link test matters here: for a link to a folder only the link itself is removed, not the
// contents it points to.
void removeEntry(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) QDir(path).removeRecursively();
    else QFile::remove(path);
}

// Copies the data entries of `sourceDir` into a temporary folder beside `target`, then moves them
// into `target`. On any failure `target` is left as it was and false is answered.
bool carryOver(const QString& sourceDir, const QStringList& names, const QString& target, const QString& tempDir,
               const KennungUmzugOrte& orte) {
    // Leftovers of an interrupted run must go first, because QFile::copy refuses to overwrite an
    // existing file and the copy would fail at every start.
    removeEntry(tempDir);
    if (!QDir().mkpath(tempDir)) return false;
    for (const QString& name : names) {
        if (!copyEntry(sourceDir + QLatin1Char('/') + name, tempDir + QLatin1Char('/') + name, orte)) {
            removeEntry(tempDir);
            return false;
        }
    }
    // The names moved so far are the undo list. If the third of three renames fails, the first two
    // entries are removed from the target again; the originals still lie in the source folder.
    QStringList moved;
    for (const QString& name : names) {
        const QString to = target + QLatin1Char('/') + name;
        if (QFileInfo::exists(to) || !QDir().rename(tempDir + QLatin1Char('/') + name, to)) {
            for (const QString& done : moved) removeEntry(target + QLatin1Char('/') + done);
            removeEntry(tempDir);
            return false;
        }
        moved.append(name);
    }
    removeEntry(tempDir);
    return true;
}

// A missing file and a file without keys give the same empty answer, which callers read as "no
// preferences here".
QStringList preferenceKeysOf(const QString& file) {
    if (!QFileInfo::exists(file)) return {};
    QSettings settings(file, QSettings::IniFormat);
    return settings.allKeys();
}

// Writes `bytes` to `path` through a temporary file that replaces it.
bool writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

void importPreferences(const KennungUmzugOrte& orte, const std::optional<QString>& source) {
    const auto fileOf = [&orte](const QString& id) {
        return orte.preferencesBase + QLatin1Char('/') + id + QLatin1Char('/') + KennungUmzug::kPreferencesFile;
    };
    // Every key of the preferences file is the App's: any key means the current identifier has
    // preferences of its own.
    const QString target = fileOf(orte.currentId);
    if (!preferenceKeysOf(target).isEmpty()) return;
    QStringList candidates;
    // The identifier that supplied the data goes first, ahead of newer ones. If the second
    // identifier gave the data, its preferences win even when the first has some too.
    if (source) candidates.append(*source);
    candidates.append(orte.earlierIds);
    for (const QString& id : candidates) {
        const QString file = fileOf(id);
        if (preferenceKeysOf(file).isEmpty()) continue;
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = in.readAll();
        // QSaveFile does not create parent folders, so the current identifier's folder must exist
        // before the write.
        QDir().mkpath(QFileInfo(target).absolutePath());
        writeAtomically(target, bytes);
        return;
    }
}

}  // namespace

bool KennungUmzug::isDataEntry(const QString& name) {
    return name == QLatin1String("keys") || name.startsWith(QLatin1String("messages_v1")) ||
           name.startsWith(QLatin1String("signal_keys"));
}

KennungUmzugOrte KennungUmzugOrte::standard() {
    KennungUmzugOrte orte;
    orte.currentId = QString::fromUtf8(settings::kAppId);
    for (const char* id : settings::kEarlierAppIds) {
        // An empty identifier would turn into the path of the base folder itself, so it is left
        // out.
        if (id && *id) orte.earlierIds.append(QString::fromUtf8(id));
    }
    orte.dataBase = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    orte.preferencesBase = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return orte;
}

void KennungUmzug::ausfuehren() { ausfuehren(KennungUmzugOrte::standard()); }

void KennungUmzug::ausfuehren(const KennungUmzugOrte& orte) {
    try {
        // A build running under one of the earlier identifiers must do nothing, or it would pull
        // older data into a folder that counts as a source.
        if (orte.currentId.isEmpty() || orte.earlierIds.contains(orte.currentId)) return;
        if (orte.dataBase.isEmpty()) return;
        const QString target = orte.dataBase + QLatin1Char('/') + orte.currentId;
        const QString marker = target + QLatin1Char('/') + kMarker;
        if (QFileInfo::exists(marker)) return;
        // Both the renames and the marker need this folder to exist.
        QDir().mkpath(target);

        std::optional<QString> source;
        bool failed = false;
        if (dataEntriesOf(target).isEmpty()) {
            for (const QString& id : orte.earlierIds) {
                const QString from = orte.dataBase + QLatin1Char('/') + id;
                const QStringList names = dataEntriesOf(from);
                if (names.isEmpty()) continue;
                const QString temp = orte.dataBase + QStringLiteral("/.") + orte.currentId + QStringLiteral(".umzug");
                if (carryOver(from, names, target, temp, orte)) source = id;
                else failed = true;
                // The search ends at the first identifier with data, also after a failed copy, so
                // an older identifier's data does not take its place.
                break;
            }
        }
        if (!orte.preferencesBase.isEmpty()) importPreferences(orte, source);
        // A failed copy writes no marker, so the next start tries again.
        if (!failed) writeAtomically(marker, source ? source->toUtf8() : QByteArrayLiteral("-"));
    } catch (...) {
        // Nothing is reported: the worst case is a start without the earlier data.
    }
}

}  // namespace brenvoly
