// Qt's own texts (the buttons and labels of the file, colour and message dialogs) in the
// program's language, German, from the translations Qt ships (Debian: qt6-translations-l10n).
#pragma once

class QCoreApplication;
class QTranslator;

// Installs Qt's German translations into the application and returns the installed translator
// (owned by the application), or null when they were not found: Qt's texts then stay English
// and a log line says so.
QTranslator* installQtTranslations(QCoreApplication& application);
