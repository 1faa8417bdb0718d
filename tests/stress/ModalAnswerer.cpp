// Answers popup menus, the file and colour dialogs, message boxes and the about box the way a
// user would: with the mouse on their buttons and items, or with Escape and Enter.
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "VolumeFixtures.h"

namespace {

// Watches the whole application for menus and modal dialogs being shown and answers each one from
// the event loop. The filter only counts the window and posts a call to answer, which picks the
// handler by window type and then posts itself again until the window is hidden or gone.
// beginEvent supplies the random source and starts a new record, into which the handlers write log
// lines, counts, accepted files and problems. Without a random source windows are just dismissed,
// which is the state that closeEverything sets up.
const char* const kAnsweredProperty = "tessaronStressSeen";

// A dialog may hold several button boxes; the first one with this button wins. The result can be
// null, which clickButton accepts.
QPushButton* dialogButton(QWidget* dialog, QDialogButtonBox::StandardButton which) {
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
        if (QPushButton* button = box->button(which)) return button;
    }
    return nullptr;
}

std::string text(const QString& s) {
    return s.toStdString();
}

// Told from the name filters and the accept mode: a *.json filter means settings, anything else a
// picture when saving and a volume when opening.
FileUse useOf(const QFileDialog* dialog) {
    const bool settings = dialog->nameFilters().join(QLatin1Char(' ')).contains(
        QStringLiteral("*.json"));
    if (dialog->acceptMode() == QFileDialog::AcceptSave) {
        return settings ? FileUse::SaveSettings : FileUse::SaveImage;
    }
    return settings ? FileUse::LoadSettings : FileUse::OpenVolume;
}

const char* nameOf(FileUse use) {
    switch (use) {
        case FileUse::SaveImage: return "save picture";
        case FileUse::SaveSettings: return "save settings";
        case FileUse::LoadSettings: return "load settings";
        default: return "open volume";
    }
}

}  // namespace

// A filter on the application object sees the events of every widget, so a dialog is caught
// wherever in the program it is created.
ModalAnswerer::ModalAnswerer(StressInput& input, const VolumeFixtures& fixtures)
    : input(input), fixtures(fixtures) {
    qApp->installEventFilter(this);
}

ModalAnswerer::~ModalAnswerer() {
    // qApp is null once the QApplication is destroyed, which may happen before this object goes.
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

// The random source is kept as a plain pointer and not owned. It must stay alive until the next
// call or until closeEverything clears it. The record of the previous event is discarded here, so
// it has to be read before.
void ModalAnswerer::beginEvent(StressRandom* eventRandom, QWidget* main, int yes) {
    random = eventRandom;
    mainWindow = main;
    yesPercent = yes;
    current = ModalRecord();
}

void ModalAnswerer::note(const std::string& line) {
    current.log.push_back(line);
}

// Returns false on every path, so the window still receives its show event. The isWidgetType test
// has to precede the static_cast, as other objects pass through here too.
bool ModalAnswerer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow()) return false;
    const bool menu = qobject_cast<QMenu*>(widget) != nullptr;
    // Dialogs that are not modal are left alone. Menus count even though they are not dialogs.
    const bool modalDialog = qobject_cast<QDialog*>(widget) != nullptr && widget->isModal();
    if (!menu && !modalDialog) return false;
    // Balanced by the decrement in answer when the window is found hidden or deleted, so a value
    // above 0 means that answers are still due.
    ++pending;
    QPointer<QWidget> guard(widget);
    // The zero timer lets the show finish first; the answer then runs from the event loop,
    // including the nested one of a modal exec. The guarded pointer turns null if the window is
    // deleted in the meantime, and the timer is dropped if this object is destroyed.
    QTimer::singleShot(0, this, [this, guard] { answer(guard, 0); });
    return false;
}

// One step of a chain that belongs to one shown window. Each step either ends the chain or acts
// once and posts the next step with attempt + 1. A second window raised by the action has its own
// show event, and so its own chain and count.
void ModalAnswerer::answer(QPointer<QWidget> window, int attempt) {
    // The only way out of the chain, so the count drops exactly once for it. The null test must
    // come before the visibility test.
    if (window.isNull() || !window->isVisible()) {
        --pending;
        return;
    }
    // A window opened by a press (the context menu comes at the right-button press) comes up
    // with the button still held; the user lets go of it before choosing.
    if (input.buttonsDown() != 0) input.releaseAll(window.data());
    if (random == nullptr) {
        // Outside an event (start-up or shut-down): close it quietly.
        if (auto* dialog = qobject_cast<QDialog*>(window.data())) dialog->reject();
        else window->close();
    } else if (attempt >= 6) {
        // Attempts 0 to 5 were real answers. Now the window is recorded as a problem and forced
        // shut, so that a stuck dialog does not hold up the run for good.
        current.problems.push_back("window did not close when answered: " +
                                   text(window->metaObject()->className()) + " \"" +
                                   text(window->windowTitle()) + "\"");
        if (auto* dialog = qobject_cast<QDialog*>(window.data())) dialog->reject();
        else window->close();
    } else if (auto* menu = qobject_cast<QMenu*>(window.data())) {
        answerMenu(menu);
    } else if (auto* fileDialog = qobject_cast<QFileDialog*>(window.data())) {
        answerFileDialog(fileDialog, attempt);
    } else if (auto* colourDialog = qobject_cast<QColorDialog*>(window.data())) {
        answerColourDialog(colourDialog);
    } else if (auto* box = qobject_cast<QMessageBox*>(window.data())) {
        answerMessageBox(box);
    } else if (auto* dialog = qobject_cast<QDialog*>(window.data())) {
        // Must stay the last branch: file, colour and message dialogs are QDialogs too and would
        // all end up here.
        answerOtherDialog(dialog);
    }
    // Answered windows close at once; one still open (a folder chosen in the file dialog, a
    // refused name) is answered again.
    QTimer::singleShot(0, this, [this, window, attempt] { answer(window, attempt + 1); });
}

// A missing button is no error here. The window stays open, answer tries again, and after six
// attempts the window is reported as not closing.
void ModalAnswerer::clickButton(QAbstractButton* button) {
    if (button == nullptr) return;
    input.click(button, button->rect().center());
}

// Called by the dialog handlers before they answer, while the modal window is still up.
void ModalAnswerer::blockedNoise() {
    if (random == nullptr || mainWindow.isNull() || !random->chance(10)) return;
    // Input to the main window while a modal window is up: Qt must hold it back.
    QWidget* main = mainWindow.data();
    if (random->chance(50)) {
        // The lower bound of 1 keeps the argument of below positive for a window with no width or
        // height.
        const QPoint p(random->below(std::max(1, main->width())),
                       random->below(std::max(1, main->height())));
        note("blocked click at " + std::to_string(p.x()) + "," + std::to_string(p.y()));
        input.click(main, p, random->chance(70) ? Qt::LeftButton : Qt::RightButton);
    } else {
        note("blocked key X");
        input.key(main, Qt::Key_X);
    }
}

// Has no attempt number, so popupMenus grows with each answer, also when the same menu is answered
// again.
void ModalAnswerer::answerMenu(QMenu* menu) {
    ++current.popupMenus;
    std::vector<QAction*> items;
    std::vector<int> weights;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible() || action->text().isEmpty()) continue;
        // items and weights grow in step, since the drawn index is used for both. With Exit and
        // three other entries the weights add up to 13, of which Exit has 1.
        items.push_back(action);
        // Exit is asked less often, so runs spend their time on the editor and the panel.
        weights.push_back(action->text() == QStringLiteral("&Beenden...") ? 1 : 4);
    }
    if (items.empty() || random->chance(12)) {
        note("menu: Escape");
        input.key(menu, Qt::Key_Escape);
        return;
    }
    QAction* chosen = items[size_t(random->weighted(weights))];
    note("menu: " + text(chosen->text()));
    current.chosenItem = text(chosen->text());
    // An entry of the files opened last opens its file as the file dialog would.
    if (menu->title() == QStringLiteral("Zuletzt geöffnet") && !chosen->data().toString().isEmpty()) {
        // Recorded here because no file dialog is involved whose fileSelected signal could do it.
        current.acceptedFile = text(chosen->data().toString());
        current.acceptedUse = FileUse::OpenVolume;
    }
    const QPoint p = menu->actionGeometry(chosen).center();
    // The pointer is moved onto the entry before the press, as a real mouse would arrive there
    // first.
    input.move(menu, p);
    input.click(menu, p);
}

// Can run several times for one dialog, for instance when a name was refused or a question about
// overwriting was answered with No. The count and the noise belong to the first attempt only.
void ModalAnswerer::answerFileDialog(QFileDialog* dialog, int attempt) {
    if (attempt == 0) {
        ++current.fileDialogs;
        blockedNoise();
    }
    // The fixtures hold no scan folders: a folder dialog is always cancelled.
    if (dialog->fileMode() == QFileDialog::Directory) {
        note("folder dialog: Cancel");
        clickButton(dialogButton(dialog, QDialogButtonBox::Cancel));
        return;
    }
    const FileUse use = useOf(dialog);
    // The property marks a dialog that is already connected, so a retry does not connect a second
    // time. The file is taken from the signal and not from the typed name, so a cancelled or
    // refused choice leaves no accepted file.
    if (!dialog->property(kAnsweredProperty).toBool()) {
        dialog->setProperty(kAnsweredProperty, true);
        connect(dialog, &QFileDialog::fileSelected, this, [this, use](const QString& file) {
            current.acceptedFile = file.toStdString();
            current.acceptedUse = use;
        });
    }
    // Cancelling grows likelier after the first attempt and is certain from attempt 3 on, well
    // before answer gives up at 6.
    const bool cancel = attempt >= 3 || random->chance(attempt == 0 ? 20 : 50);
    if (cancel) {
        if (random->chance(70)) {
            note("file dialog: Cancel");
            clickButton(dialogButton(dialog, QDialogButtonBox::Cancel));
        } else {
            note("file dialog: Escape");
            input.key(dialog, Qt::Key_Escape);
        }
        return;
    }
    std::string path;
    if (use == FileUse::OpenVolume) {
        // Good and bad volumes are drawn alike; the list must not be empty.
        const auto& all = fixtures.all();
        const VolumeFixture& fixture = all[size_t(random->below(int(all.size())))];
        note("file dialog: " + fixture.title + (fixture.good ? "" : " (bad)"));
        path = fixture.path;
    } else {
        path = use == FileUse::LoadSettings ? settingsPath() : savePath(use);
        // Cuts the fixture folder off the front for a shorter log line. This counts on every path
        // from savePath and settingsPath starting with that folder, as substr throws when the path
        // is shorter than the cut.
        note(std::string("file dialog (") + nameOf(use) + "): " + path.substr(
                                                                    fixtures.folder().size()));
    }
    // The object name of the text field in Qt's own file dialog. A native dialog has no such child
    // widget and ends in the problem below.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) {
        current.problems.push_back("file dialog without its name field");
        dialog->reject();
        return;
    }
    name->setText(QString::fromStdString(path));
    // The accept button has the role Save or Open depending on the mode, and asking for the wrong
    // one finds nothing.
    QPushButton* open = dialogButton(dialog, use == FileUse::SaveImage ||
                                                     use == FileUse::SaveSettings
                                                 ? QDialogButtonBox::Save
                                                 : QDialogButtonBox::Open);
    // A disabled button could not be clicked, so the Return key is then the way to accept.
    if (open != nullptr && open->isEnabled() && random->chance(70)) {
        clickButton(open);
    } else {
        input.key(name, Qt::Key_Return);
    }
}

void ModalAnswerer::answerColourDialog(QColorDialog* dialog) {
    ++current.colourDialogs;
    blockedNoise();
    // Index 0 is OK, 1 Cancel and 2 Escape.
    const int choice = random->weighted({65, 20, 15});
    if (choice == 0) {
        const QColor colour(random->below(256), random->below(256), random->below(256));
        note("colour dialog: OK " + text(colour.name()));
        // Set before OK is pressed, because the dialog returns the colour that is current at that
        // moment.
        dialog->setCurrentColor(colour);
        ++current.colourAccepted;
        clickButton(dialogButton(dialog, QDialogButtonBox::Ok));
    } else if (choice == 1) {
        note("colour dialog: Cancel");
        clickButton(dialogButton(dialog, QDialogButtonBox::Cancel));
    } else {
        note("colour dialog: Escape");
        input.key(dialog, Qt::Key_Escape);
    }
}

void ModalAnswerer::answerMessageBox(QMessageBox* box) {
    blockedNoise();
    const QString message = box->text();
    // Button texts include the mnemonic mark, so the labels passed in need the & as well.
    auto buttonWithText = [box](const QString& label) -> QAbstractButton* {
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == label) return b;
        }
        return nullptr;
    };
    if (message == QStringLiteral("Wollen Sie wirklich beenden?")) {
        ++current.exitQuestions;
        // The second draw happens only if the first one fails. With yesPercent 20 this makes 20 in
        // 100 Ja, 60 Nein (75 percent of the remaining 80) and 20 Escape.
        if (random->chance(yesPercent)) {
            note("exit question: Ja");
            current.exitConfirmed = true;
            clickButton(buttonWithText(QStringLiteral("&Ja")));
        } else if (random->chance(75)) {
            note("exit question: Nein");
            clickButton(buttonWithText(QStringLiteral("&Nein")));
        } else {
            note("exit question: Escape");
            input.key(box, Qt::Key_Escape);
        }
        return;
    }
    // Tested before the window title, so a failed load is counted as a load error and not a second
    // time among the general errors.
    if (message == QStringLiteral("Ein Fehler ist beim Laden der Volumsdaten aufgetreten.")) {
        ++current.loadErrorBoxes;
    } else if (box->windowTitle() == QStringLiteral("Fehler")) {
        ++current.errorBoxes;
    }
    note("message box \"" + text(message.left(60)) + "\"");
    const int choice = random->weighted({70, 15, 15});
    // A box without buttons falls through to the keys, and as choice is then 0 it gets Escape.
    if (choice == 0 && !box->buttons().isEmpty()) {
        clickButton(box->buttons().first());
    } else {
        input.key(box, choice == 1 ? Qt::Key_Return : Qt::Key_Escape);
    }
}

void ModalAnswerer::answerOtherDialog(QDialog* dialog) {
    // The local input hides the StressInput member, but only within this if statement; further
    // down input is the member again.
    if (auto* input = qobject_cast<QInputDialog*>(dialog);
        input != nullptr && dialog->windowTitle() == QStringLiteral("Als Voreinstellung speichern")) {
        answerPresetName(input);
        return;
    }
    // Any other dialog is one this class has no answer for. It is recorded and rejected, so the
    // run can go on.
    if (dialog->windowTitle() != QStringLiteral("Info über Tessaron")) {
        current.problems.push_back("unexpected dialog " + text(dialog->metaObject()->className()) +
                                   " \"" + text(dialog->windowTitle()) + "\"");
        dialog->reject();
        return;
    }
    ++current.aboutBoxes;
    blockedNoise();
    const int choice = random->weighted({60, 20, 20});
    if (choice == 0) {
        note("about box: OK");
        QAbstractButton* ok = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            // Hidden buttons are passed over; if several match, the last one is used.
            if (b->isVisible() && b->text() == QStringLiteral("OK")) ok = b;
        }
        if (ok != nullptr) clickButton(ok);
        else input.key(dialog, Qt::Key_Return);
    } else if (choice == 1) {
        note("about box: Escape");
        input.key(dialog, Qt::Key_Escape);
    } else {
        note("about box: close box");
        dialog->close();
    }
}

// The numbered names are bild-1, bild-2, einstellungen-1 and einstellungen-2. settingsPath asks
// for the same two settings files, so what was saved here can be loaded later.
std::string ModalAnswerer::savePath(FileUse use) {
    const std::string folder = fixtures.resultsFolder();
    const bool image = use == FileUse::SaveImage;
    // Two names that recur (the dialog then asks before it overwrites), now and then a folder
    // that does not exist.
    if (random->chance(8)) return folder + "/fehlt/datei" + (image ? ".png" : ".json");
    return folder + (image ? "/bild-" : "/einstellungen-") + std::to_string(1 + random->below(2)) +
           (image ? ".png" : ".json");
}

std::string ModalAnswerer::settingsPath() {
    const std::string folder = fixtures.resultsFolder();
    // The file need not exist: einstellungen-1 and -2 are there only after an earlier save, so
    // even these cases may be refused.
    switch (random->weighted({35, 25, 15, 10, 15})) {
        case 0: return folder + "/einstellungen-1.json";  // present once saved
        case 1: return folder + "/einstellungen-2.json";
        case 2: return folder + "/kaputt.json";           // refused: not JSON
        case 3: return folder + "/fehlt.json";            // the dialog refuses a missing file
        default: return fixtures.folder() + "/head.dat";  // a volume: no JSON
    }
}

void ModalAnswerer::answerPresetName(QInputDialog* dialog) {
    ++current.presetNameDialogs;
    blockedNoise();
    if (!dialog->property(kAnsweredProperty).toBool()) {
        dialog->setProperty(kAnsweredProperty, true);
        connect(dialog, &QInputDialog::textValueSelected, this, [this](const QString& name) {
            // The name is stored as trimmed, so blanks leave an empty presetName. The signal comes
            // only when the dialog is accepted.
            current.presetName = name.trimmed().toStdString();
        });
    }
    // Two names that recur (the program then asks before it replaces), one without a letter
    // or digit (refused) and blanks (nothing is saved).
    static const char* const names[] = {"Meine Knochen", "Weich 2", "!!!", "   "};
    // The weights follow the order of the names above; a new name needs a weight of its own.
    const char* name = names[random->weighted({40, 30, 15, 15})];
    // 0 is the OK button, 1 the Enter key, 2 Cancel and 3 Escape, so from 2 on nothing is typed.
    const int choice = random->weighted({60, 15, 15, 10});
    if (choice >= 2) {
        note(choice == 2 ? "preset name: Cancel" : "preset name: Escape");
        if (choice == 2) clickButton(dialogButton(dialog, QDialogButtonBox::Cancel));
        else input.key(dialog, Qt::Key_Escape);
        return;
    }
    note(std::string("preset name: \"") + name + (choice == 0 ? "\" OK" : "\" Enter"));
    auto* field = dialog->findChild<QLineEdit*>();
    if (field == nullptr) {
        current.problems.push_back("preset name dialog without its text field");
        dialog->reject();
        return;
    }
    field->setText(QString::fromUtf8(name));
    if (choice == 0) clickButton(dialogButton(dialog, QDialogButtonBox::Ok));
    else input.key(field, Qt::Key_Return);
}

void ModalAnswerer::closeEverything() {
    // Cleared first, so that answers still waiting in the event loop take the quiet branch and
    // draw no more random choices.
    random = nullptr;
    // Several rounds, because closing one window can uncover or raise another. The limit ends the
    // loop even if a window refuses to close.
    for (int round = 0; round < 5; ++round) {
        bool any = false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            if (auto* menu = qobject_cast<QMenu*>(w)) {
                menu->close();
                any = true;
            } else if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isModal()) {
                dialog->reject();
                any = true;
            }
        }
        if (!any) break;
        // Lets nested event loops return and waiting answers run, which also brings the count of
        // pending windows down before the next round looks again.
        QCoreApplication::processEvents();
    }
}
