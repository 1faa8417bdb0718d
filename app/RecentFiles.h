// The files and folders opened last, newest first, kept in the program's settings (QSettings
// under the program's name, key "recentFiles") so the list outlives the run.
#pragma once

#include <QStringList>

class RecentFiles {
public:
    static constexpr int kMaximum = 8;

    // The stored list (at most kMaximum entries, newest first).
    static QStringList entries();
    // Puts path first (absolute, once) and keeps the newest kMaximum.
    static void add(const QString& path);
    // Takes path out of the list.
    static void remove(const QString& path);
};
