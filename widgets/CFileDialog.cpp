// File-open dialog: filter translation and the chosen file.
#include "CFileDialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include "CWnd.h"
#include "WinDefs.h"

namespace {

// Wraps a QFileDialog that the constructor configures, doModal runs and the destructor deletes.
// Its parent is the top-level window of the given widget, else that of the main window, else none.
// A confirmed run stores the absolute path of the first selected file in chosenPath, and the three
// getters derive their results from that string alone, so they return empty text until a file was
// chosen.
QWidget* dialogParent(QWidget* parent) {
    if (parent != nullptr) return parent->window();
    CWnd* main = CWnd::getMainWnd();
    if (main != nullptr && main->getSafeHwnd() != nullptr) return main->getSafeHwnd()->window();
    return nullptr;
}

}  // namespace

CFileDialog::CFileDialog(bool openFileDialog, const std::string& defaultExtension,
                         const std::string& fileName, unsigned flags, const std::string& filter,
                         QWidget* parent) {
    dialog = new QFileDialog(dialogParent(parent));
    // Qt's own dialog: the same on every desktop and drivable in tests.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(openFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // OFN_FILEMUSTEXIST counts only for an open dialog; a save dialog takes AnyFile whatever the
    // flags say, so that a new name can be entered.
    dialog->setFileMode(openFileDialog && (flags & OFN_FILEMUSTEXIST) != 0
                            ? QFileDialog::ExistingFile
                            : QFileDialog::AnyFile);
    if (!defaultExtension.empty()) {
        dialog->setDefaultSuffix(QString::fromStdString(defaultExtension));
    }
    const QStringList filters = toNameFilters(filter);
    if (!filters.isEmpty()) dialog->setNameFilters(filters);
    if (!fileName.empty()) dialog->selectFile(QString::fromStdString(fileName));
}

CFileDialog::~CFileDialog() {
    delete dialog;
}

int CFileDialog::doModal() {
    // Cleared before the run, so that a cancelled second run does not leave the path of the first
    // one behind.
    chosenPath.clear();
    if (dialog->exec() != QDialog::Accepted) return IDCANCEL;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) return IDCANCEL;
    chosenPath = QFileInfo(files.first()).absoluteFilePath().toStdString();
    return IDOK;
}

std::string CFileDialog::getPathName() const {
    return chosenPath;
}

std::string CFileDialog::getFileName() const {
    return QFileInfo(QString::fromStdString(chosenPath)).fileName().toStdString();
}

std::string CFileDialog::getFileTitle() const {
    // Only the last extension goes: "a.b.dat" has the title "a.b".
    return QFileInfo(QString::fromStdString(chosenPath)).completeBaseName().toStdString();
}

QStringList CFileDialog::toNameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList result;
    // Takes the parts in pairs. "A|*.a||" splits into "A", "*.a" and two empty parts; the empty
    // description at index 2 ends the loop. A last part without a partner is dropped by the i + 1
    // test.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        if (description.isEmpty()) break;
        // Qt reads the patterns from the last parentheses, separated by blanks.
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString bracketed = QLatin1Char('(') + patterns + QLatin1Char(')');
        // "Images|*.png;*.jpg" becomes "Images (*.png *.jpg)", while "Data (*.dat)|*.dat" stays
        // "Data (*.dat)" instead of showing the pattern twice.
        result << (description.endsWith(bracketed) ? description
                                                   : description + QLatin1Char(' ') + bracketed);
    }
    return result;
}
