// Qt's own texts (the buttons and labels of the file, colour and message dialogs) in the
// program's language, German, from the translations Qt ships (Debian: qt6-translations-l10n).
#pragma once

class QCoreApplication;

// Installs Qt's German translations into the application; true when they were found. Without
// them Qt's texts stay English and a log line says so.
bool installQtTranslations(QCoreApplication& application);
