// The main dialog on an X display for the program's tests.
#include "MainDlgFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ModalDriver.h"
#include "Phantom.h"
#include "RayCaster.h"
#include "TextureManager.h"

MainDlgFixture::MainDlgFixture() : dialog(std::make_unique<CMainDlg>()) {
    CWnd::setMainWnd(dialog.get());
    dialog->create();
    ready = QTest::qWaitForWindowExposed(frame());
    QOpenGLWidget* view = dialog->getOpenGLWnd().getGLWidget();
    for (int i = 0; i < 500 && ready && !(view != nullptr && view->isValid()); ++i) {
        QTest::qWait(10);
    }
    ready = ready && view != nullptr && view->isValid();
    runIdle();
}

MainDlgFixture::~MainDlgFixture() {
    CWnd::setMainWnd(nullptr);
    dialog.reset();
    TextureManager::destroyInstance();
    RayCaster::destroyInstance();
    QCoreApplication::processEvents();
}

QWidget* MainDlgFixture::frame() const {
    return dialog->getFrame();
}

QWidget* MainDlgFixture::client() const {
    return dialog->getSafeHwnd();
}

QWidget* MainDlgFixture::widget(int id) const {
    CWnd* control = dialog->getDlgItem(id);
    return control == nullptr ? nullptr : control->getSafeHwnd();
}

std::string MainDlgFixture::writeVolume(const std::string& name, int dimX, int dimY, int dimZ,
                                        const std::vector<int16_t>& samples) {
    const QString path = dir.filePath(QString::fromStdString(name));
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeVolumeFile(path.toStdString(), dimX, dimY, dimZ, samples);
    return path.toStdString();
}

std::string MainDlgFixture::writePhantom(const std::string& name, int dimX, int dimY, int dimZ) {
    return writeVolume(name, dimX, dimY, dimZ, generatePhantom(dimX, dimY, dimZ));
}

std::string MainDlgFixture::writeTruncated(const std::string& name) {
    const QString path = dir.filePath(QString::fromStdString(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // 16 x 16 x 16 promised, 10 samples given.
        const char header[6] = {16, 0, 16, 0, 16, 0};
        file.write(header, 6);
        file.write(QByteArray(20, '\x01'));
    }
    return path.toStdString();
}

void MainDlgFixture::answerNextMessageBox(const QString& button, MessageBoxSeen* seen) {
    whenModal([button, seen](QWidget* active) {
        auto* box = qobject_cast<QMessageBox*>(active);
        if (box == nullptr) {
            // Another modal window (the file dialog) is still up: wait for the box.
            answerNextMessageBox(button, seen);
            return;
        }
        if (seen != nullptr) {
            seen->shown = true;
            seen->text = box->text();
            seen->caption = box->windowTitle();
            seen->detailedText = box->detailedText();
            seen->icon = int(box->icon());
            for (QAbstractButton* b : box->buttons()) {
                // The box's own button that shows the detailed text is not an answer.
                if (!box->detailedText().isEmpty() && box->buttonRole(b) == QMessageBox::ActionRole) {
                    continue;
                }
                seen->buttons << b->text();
            }
            if (seen->whileShown) seen->whileShown();
        }
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
        box->reject();
    });
}

void MainDlgFixture::triggerMenu(const QString& text) {
    QMenuBar* bar = dialog->getMenuBar();
    for (QAction* top : bar->actions()) {
        if (top->text() == text) {
            top->trigger();
            return;
        }
        if (QMenu* menu = top->menu()) {
            for (QAction* action : menu->actions()) {
                if (action->text() == text) {
                    action->trigger();
                    return;
                }
            }
        }
    }
    QFAIL(qPrintable(QStringLiteral("no menu item ") + text));
}

void MainDlgFixture::openThroughMenu(const std::string& path, MessageBoxSeen* errorBox) {
    const QString file = QString::fromStdString(path);
    whenModal([file, errorBox](QWidget* active) {
        auto* fileDialog = qobject_cast<QFileDialog*>(active);
        if (fileDialog == nullptr) return;
        if (file.isEmpty()) {
            QPushButton* cancel = fileDialog->findChild<QDialogButtonBox*>()->button(
                QDialogButtonBox::Cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
            return;
        }
        // The message box of a failed load comes after the file dialog has closed.
        if (errorBox != nullptr) answerNextMessageBox(QStringLiteral("OK"), errorBox);
        auto* name = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->clear();
        // The user types into the dialog's name field, which has the keyboard focus; without it
        // the dialog would take its own selection's name over the typed path.
        fileDialog->activateWindow();
        if (!QTest::qWaitForWindowActive(fileDialog)) qWarning("file dialog not active");
        name->setFocus();
        // The path is pasted (Ctrl+V) rather than typed key by key: while a path is typed, the
        // dialog's completion selects each folder on the way and may keep one selected beside
        // the file, and then opens that folder instead of the file.
        QGuiApplication::clipboard()->setText(file);
        QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
        // Enter confirms the typed name, also while the completion list is open.
        QPointer<QFileDialog> guard(fileDialog);
        QTest::keyClick(name, Qt::Key_Return);
        if (guard.isNull()) return;
        // A dialog that did not take the name is left open by the user's mistake; the test then
        // fails on what follows instead of waiting for ever.
        if (!QTest::qWaitFor([&] { return guard.isNull() || !guard->isVisible(); }, 5000)) {
            qWarning("the file dialog did not accept %s", qPrintable(file));
            guard->reject();
        }
    });
    triggerMenu(QStringLiteral("&Öffnen..."));
}

void MainDlgFixture::runIdle() {
    const IdlePaintStep& step = dialog->getOpenGLWnd().getIdlePaintStep();
    // A full-quality frame is cast on a thread of its own; its picture is drawn at the paint
    // step after its end.
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 1000 && step.isArmed(); ++i) QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (dialog->isFrameRunning()) {
            QTest::qWaitFor([this] { return !dialog->isFrameRunning(); }, 120000);
        }
        if (!step.isArmed() && !dialog->isFrameRunning()) break;
    }
}

QImage MainDlgFixture::viewFrame() const {
    QOpenGLWidget* view = dialog->getOpenGLWnd().getGLWidget();
    return view == nullptr ? QImage() : view->grabFramebuffer();
}

int MainDlgFixture::countNonBlack(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) + qGreen(p) + qBlue(p) > 0) ++count;
        }
    }
    return count;
}
