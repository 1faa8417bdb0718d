/*
 * Keeps a newest-first list of paths in the user's settings, read afresh on each call and written
 * back whole after a change.
 */
#include "RecentFiles.h"

#include <QFileInfo>
#include <QSettings>
#include <memory>

namespace {

const char* const kKey = "recentFiles";

// ~/.config/tessaron/tessaron.conf (XDG_CONFIG_HOME decides the folder).
std::unique_ptr<QSettings> programSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("tessaron"), QStringLiteral("tessaron"));
}

}  // namespace

QStringList RecentFiles::entries() {
    QStringList list = programSettings()->value(QLatin1String(kKey)).toStringList();
    list.removeAll(QString());
    list.removeDuplicates();
    while (list.size() > kMaximum) list.removeLast();
    return list;
}

void RecentFiles::add(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList list = entries();
    // Taking the path out first moves a known file to the front: adding b to the list a, b gives
    // b, a.
    list.removeAll(absolute);
    list.prepend(absolute);
    while (list.size() > kMaximum) list.removeLast();
    const std::unique_ptr<QSettings> settings = programSettings();
    settings->setValue(QLatin1String(kKey), list);
    settings->sync();
}

void RecentFiles::remove(const QString& path) {
    QStringList list = entries();
    // The path must have the absolute form that add stores, since it is compared unchanged;
    // without a match nothing is written.
    if (list.removeAll(path) == 0) return;
    const std::unique_ptr<QSettings> settings = programSettings();
    settings->setValue(QLatin1String(kKey), list);
    settings->sync();
}
