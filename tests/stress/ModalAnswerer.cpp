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
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "VolumeFixtures.h"

namespace {

const char* const kAnsweredProperty = "tessaronStressSeen";

QPushButton* dialogButton(QWidget* dialog, QDialogButtonBox::StandardButton which) {
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
        if (QPushButton* button = box->button(which)) return button;
    }
    return nullptr;
}

std::string text(const QString& s) {
    return s.toStdString();
}

}  // namespace

ModalAnswerer::ModalAnswerer(StressInput& input, const VolumeFixtures& fixtures)
    : input(input), fixtures(fixtures) {
    qApp->installEventFilter(this);
}

ModalAnswerer::~ModalAnswerer() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

void ModalAnswerer::beginEvent(StressRandom* eventRandom, QWidget* main, int yes) {
    random = eventRandom;
    mainWindow = main;
    yesPercent = yes;
    current = ModalRecord();
}

void ModalAnswerer::note(const std::string& line) {
    current.log.push_back(line);
}

bool ModalAnswerer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow()) return false;
    const bool menu = qobject_cast<QMenu*>(widget) != nullptr;
    const bool modalDialog = qobject_cast<QDialog*>(widget) != nullptr && widget->isModal();
    if (!menu && !modalDialog) return false;
    ++pending;
    QPointer<QWidget> guard(widget);
    QTimer::singleShot(0, this, [this, guard] { answer(guard, 0); });
    return false;
}

void ModalAnswerer::answer(QPointer<QWidget> window, int attempt) {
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
        answerOtherDialog(dialog);
    }
    // Answered windows close at once; one still open (a folder chosen in the file dialog, a
    // refused name) is answered again.
    QTimer::singleShot(0, this, [this, window, attempt] { answer(window, attempt + 1); });
}

void ModalAnswerer::clickButton(QAbstractButton* button) {
    if (button == nullptr) return;
    input.click(button, button->rect().center());
}

void ModalAnswerer::blockedNoise() {
    if (random == nullptr || mainWindow.isNull() || !random->chance(10)) return;
    // Input to the main window while a modal window is up: Qt must hold it back.
    QWidget* main = mainWindow.data();
    if (random->chance(50)) {
        const QPoint p(random->below(std::max(1, main->width())),
                       random->below(std::max(1, main->height())));
        note("blocked click at " + std::to_string(p.x()) + "," + std::to_string(p.y()));
        input.click(main, p, random->chance(70) ? Qt::LeftButton : Qt::RightButton);
    } else {
        note("blocked key X");
        input.key(main, Qt::Key_X);
    }
}

void ModalAnswerer::answerMenu(QMenu* menu) {
    ++current.popupMenus;
    std::vector<QAction*> items;
    std::vector<int> weights;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible() || action->text().isEmpty()) continue;
        // Saving pictures and loading or saving settings files have tests of their own
        // (tst_CMainDlgFile); the model here knows opening volumes, not those files.
        static const QStringList notModelled = {QStringLiteral("Bild speichern..."),
                                                QStringLiteral("Einstellungen speichern..."),
                                                QStringLiteral("Einstellungen laden...")};
        if (notModelled.contains(action->text())) continue;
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
    const QPoint p = menu->actionGeometry(chosen).center();
    input.move(menu, p);
    input.click(menu, p);
}

void ModalAnswerer::answerFileDialog(QFileDialog* dialog, int attempt) {
    if (attempt == 0) {
        ++current.fileDialogs;
        blockedNoise();
    }
    if (!dialog->property(kAnsweredProperty).toBool()) {
        dialog->setProperty(kAnsweredProperty, true);
        connect(dialog, &QFileDialog::fileSelected, this,
                [this](const QString& file) { current.acceptedFile = file.toStdString(); });
    }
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
    const auto& all = fixtures.all();
    const VolumeFixture& fixture = all[size_t(random->below(int(all.size())))];
    note("file dialog: " + fixture.title + (fixture.good ? "" : " (bad)"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) {
        current.problems.push_back("file dialog without its name field");
        dialog->reject();
        return;
    }
    name->setText(QString::fromStdString(fixture.path));
    QPushButton* open = dialogButton(dialog, QDialogButtonBox::Open);
    if (open != nullptr && open->isEnabled() && random->chance(70)) {
        clickButton(open);
    } else {
        input.key(name, Qt::Key_Return);
    }
}

void ModalAnswerer::answerColourDialog(QColorDialog* dialog) {
    ++current.colourDialogs;
    blockedNoise();
    const int choice = random->weighted({65, 20, 15});
    if (choice == 0) {
        const QColor colour(random->below(256), random->below(256), random->below(256));
        note("colour dialog: OK " + text(colour.name()));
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
    auto buttonWithText = [box](const QString& label) -> QAbstractButton* {
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == label) return b;
        }
        return nullptr;
    };
    if (message == QStringLiteral("Wollen Sie wirklich beenden?")) {
        ++current.exitQuestions;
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
    if (message == QStringLiteral("Ein Fehler ist beim Laden der Volumsdaten aufgetreten.")) {
        ++current.loadErrorBoxes;
    }
    note("message box \"" + text(message.left(60)) + "\"");
    const int choice = random->weighted({70, 15, 15});
    if (choice == 0 && !box->buttons().isEmpty()) {
        clickButton(box->buttons().first());
    } else {
        input.key(box, choice == 1 ? Qt::Key_Return : Qt::Key_Escape);
    }
}

void ModalAnswerer::answerOtherDialog(QDialog* dialog) {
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

void ModalAnswerer::closeEverything() {
    random = nullptr;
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
        QCoreApplication::processEvents();
    }
}
