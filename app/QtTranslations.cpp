// Loads qtbase_de.qm from Qt's translations folder: the program's own texts are German, and its
// standard dialogs should not answer in another language.
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "DebugLog.h"

QTranslator* installQtTranslations(QCoreApplication& application) {
    // Owned by the application: it stays installed for the whole run.
    auto* translator = new QTranslator(&application);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_de"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        debugLog(
            "[Tessaron|CViewerApp|installQtTranslations]: Qts deutsche Übersetzungen "
            "fehlen in " +
            folder.toStdString() + " (Paket qt6-translations-l10n).");
        return nullptr;
    }
    return translator;
}
