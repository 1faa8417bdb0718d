// The file-open dialog over QFileDialog: a filter in the "description|pattern|...||" form,
// must-exist checking, and the chosen path and file title after a confirmation.
#pragma once

#include <QString>
#include <string>

class QFileDialog;
class QWidget;

class CFileDialog {
public:
    // openFileDialog selects an open (not save) dialog; defaultExtension and fileName may be
    // empty; flags are OFN_ values; filter is "description|pattern|...|" ending with "||".
    CFileDialog(bool openFileDialog, const std::string& defaultExtension,
                const std::string& fileName, unsigned flags, const std::string& filter,
                QWidget* parent = nullptr);
    ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // Runs the dialog modally: IDOK when a file was chosen, else IDCANCEL.
    int doModal();
    // Full path, the name with extension, and the title (name without folder and extension).
    std::string getPathName() const;
    std::string getFileName() const;
    std::string getFileTitle() const;

    // The Qt name filters for a filter string, e.g. "Volume Data Files (*.dat)".
    static QStringList toNameFilters(const std::string& filter);
    // The dialog while it runs, so that tests and scripted runs can drive it.
    QFileDialog* getQFileDialog() const { return dialog; }

private:
    QFileDialog* dialog = nullptr;
    std::string chosenPath;
};
