// Answers every window that opens on top of the main dialog while the stress driver runs, as a
// user would, with choices drawn from the current event's random stream: popup menus (an item
// or Escape), the file dialogs (a path typed into the name field and Open or Save, or Cancel: a
// volume to open, a picture or settings file to save in the results folder, a settings file to
// load; a folder or a refused name leaves the dialog open and it is answered again), the name
// dialog of a new preset, the colour dialog (a colour and OK, or Cancel, or Escape), message
// boxes (the exit question mostly with No) and the about box. While a modal window is up it may also send input to the blocked main window. It keeps
// a record of what it saw for the invariant checks and the trace.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "StressInput.h"
#include "StressRandom.h"

class VolumeFixtures;

// What a file dialog was for, told by its mode and its filter.
enum class FileUse { OpenVolume, SaveImage, SaveSettings, LoadSettings };

// What the windows on top showed and answered during one event.
struct ModalRecord {
    std::vector<std::string> log;
    // The file the file dialog accepted (empty when none), and what the dialog was for.
    std::string acceptedFile;
    FileUse acceptedUse = FileUse::OpenVolume;
    // The item chosen in the last popup menu (empty when none or Escape).
    std::string chosenItem;
    // The name accepted in the "Als Voreinstellung speichern" dialog (empty when cancelled).
    std::string presetName;
    int presetNameDialogs = 0;
    // The program's own error boxes ("Fehler") other than the load error.
    int errorBoxes = 0;
    int fileDialogs = 0;
    int colourDialogs = 0;
    int colourAccepted = 0;
    int loadErrorBoxes = 0;
    int exitQuestions = 0;
    bool exitConfirmed = false;
    int aboutBoxes = 0;
    int popupMenus = 0;
    // Windows that should never appear, or that did not close when answered.
    std::vector<std::string> problems;
};

class ModalAnswerer : public QObject {
public:
    ModalAnswerer(StressInput& input, const VolumeFixtures& fixtures);
    ~ModalAnswerer() override;

    // The random stream of the current event and a fresh record for it; mainWindow receives the
    // blocked input. yesPercent: how often the exit question is answered with Yes.
    void beginEvent(StressRandom* random, QWidget* mainWindow, int yesPercent);
    const ModalRecord& record() const { return current; }
    // Whether a window on top is still waiting for its answer.
    bool busy() const { return pending > 0; }
    // Closes whatever is still open (after a failure, so the run can end).
    void closeEverything();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answer(QPointer<QWidget> window, int attempt);
    void answerMenu(class QMenu* menu);
    void answerFileDialog(class QFileDialog* dialog, int attempt);
    void answerColourDialog(class QColorDialog* dialog);
    void answerMessageBox(class QMessageBox* box);
    void answerOtherDialog(class QDialog* dialog);
    void answerPresetName(class QInputDialog* dialog);
    // A name for a save dialog, or a file for the settings dialog, in the output folder.
    std::string savePath(FileUse use);
    std::string settingsPath();
    void blockedNoise();
    void clickButton(class QAbstractButton* button);
    void note(const std::string& text);

    StressInput& input;
    const VolumeFixtures& fixtures;
    StressRandom* random = nullptr;
    QPointer<QWidget> mainWindow;
    int yesPercent = 0;
    int pending = 0;
    ModalRecord current;
};
