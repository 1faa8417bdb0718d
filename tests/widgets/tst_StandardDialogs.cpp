// The standard dialogs driven as a user would: the file-open dialog with its filter, must-exist
// mode, path and title; the colour dialog with COLORREF values; the message boxes with their
// German buttons, icons and answers.
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "CColorDialog.h"
#include "CFileDialog.h"
#include "MessageBox.h"
#include "ModalDriver.h"
#include "TestRegistry.h"
#include "WinDefs.h"

namespace {

// The dialogs block until they are answered, so each interactive case first hands whenModal a
// callback that plays the user and then opens the dialog. The callback casts the active widget to
// the expected dialog class, returns without acting if the cast fails, and otherwise confirms or
// cancels. The checks after the blocking call compare the return code and the values the wrapper
// kept. This filter string feeds both the plain conversion test and the real file dialog.
const std::string kVolumeFilter = "Volume Data Files (*.dat)|*.dat|All Files (*.*)|*.*||";

}  // namespace

class TestStandardDialogs : public QObject {
    Q_OBJECT

private slots:
    void filterStrings_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        // The filter is a list of description|pattern pairs closed by a double bar. These
        // descriptions already show their pattern, so nothing is appended to them.
        QTest::newRow("volume files")
            << QString::fromStdString(kVolumeFilter)
            << QStringList{"Volume Data Files (*.dat)", "All Files (*.*)"};
        // "Bilder" does not show its patterns, so "*.png;*.jpg" is appended in brackets as "(*.png
        // *.jpg)", the form Qt's name filters need.
        QTest::newRow("patterns added, semicolons become blanks")
            << "Bilder|*.png;*.jpg||" << QStringList{"Bilder (*.png *.jpg)"};
        QTest::newRow("empty") << "" << QStringList{};
    }

    void filterStrings() {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(CFileDialog::toNameFilters(filter.toStdString()), expected);
    }

    void fileDialogGivesPathAndTitle_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }

    void fileDialogGivesPathAndTitle() {
        QFETCH(bool, confirm);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("head.dat"));
        // The file must really exist, because QFileDialog does not accept a missing one in
        // ExistingFile mode. The temporary directory removes it when the case ends.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        CFileDialog dialog(true, "", "", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kVolumeFilter);
        // OFN_FILEMUSTEXIST has to arrive in the Qt dialog as the ExistingFile mode.
        QCOMPARE(dialog.getQFileDialog()->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog.getQFileDialog()->nameFilters(),
                 (QStringList{"Volume Data Files (*.dat)", "All Files (*.*)"}));
        whenModal([confirm, path](QWidget* active) {
            auto* fileDialog = qobject_cast<QFileDialog*>(active);
            if (fileDialog == nullptr) return;
            if (!confirm) {
                fileDialog->reject();
                return;
            }
            fileDialog->setDirectory(QFileInfo(path).absolutePath());
            fileDialog->selectFile(path);
            // accept is protected in QFileDialog, so it is invoked by name through the
            // meta-object. The virtual call still reaches the file dialog's own checks.
            QMetaObject::invokeMethod(fileDialog, "accept");
        });
        const int result = dialog.doModal();
        QCOMPARE(result, confirm ? IDOK : IDCANCEL);
        if (confirm) {
            QCOMPARE(QString::fromStdString(dialog.getPathName()),
                     QFileInfo(path).absoluteFilePath());
            // The title is the file name without its extension, "head" for "head.dat".
            QCOMPARE(dialog.getFileTitle(), std::string("head"));
            QCOMPARE(dialog.getFileName(), std::string("head.dat"));
        } else {
            // After a cancel the path stays empty, so callers can't take over a half-made choice.
            QCOMPARE(dialog.getPathName(), std::string());
        }
    }

    void colourDialogUsesColorRef_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<uint>("expected");
        // A COLORREF holds red in the lowest byte, then green, then blue: QColor(0x12, 0x34, 0x56)
        // becomes 0x563412.
        QTest::newRow("chosen") << true << 0x563412u;
        QTest::newRow("cancelled keeps the initial colour") << false << 0x000000u;
    }

    void colourDialogUsesColorRef() {
        QFETCH(bool, confirm);
        QFETCH(uint, expected);
        CColorDialog dialog(0, 0, nullptr);
        QCOMPARE(dialog.getQColorDialog()->currentColor(), QColor(0, 0, 0));
        whenModal([confirm](QWidget* active) {
            auto* colourDialog = qobject_cast<QColorDialog*>(active);
            if (colourDialog == nullptr) return;
            if (!confirm) {
                colourDialog->reject();
                return;
            }
            colourDialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
            colourDialog->accept();
        });
        QCOMPARE(dialog.doModal(), confirm ? IDOK : IDCANCEL);
        // After a cancel the colour tried in the dialog must not leak out, so the initial 0 is
        // expected.
        QCOMPARE(dialog.getColor(), uint32_t{expected});
        // The initial colour is read the same way: red in the lowest byte.
        CColorDialog reddish(0x0000FFu);
        QCOMPARE(reddish.getQColorDialog()->currentColor(), QColor(255, 0, 0));
    }

    void messageBoxes_data() {
        QTest::addColumn<uint>("type");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("answer");
        QTest::newRow("exit question, yes")
            << (MB_YESNO | MB_ICONQUESTION) << "&Ja" << int(QMessageBox::Question) << IDYES;
        QTest::newRow("exit question, no")
            << (MB_YESNO | MB_ICONQUESTION) << "&Nein" << int(QMessageBox::Question) << IDNO;
        QTest::newRow("load error")
            << (MB_OK | MB_ICONERROR) << "OK" << int(QMessageBox::Critical) << IDOK;
    }

    void messageBoxes() {
        QFETCH(uint, type);
        QFETCH(QString, button);
        QFETCH(int, icon);
        QFETCH(int, answer);
        QString seenText;
        QString seenTitle;
        // The starting values -1 and 0 match no expected result, so the checks fail if the
        // callback never met a message box.
        int seenIcon = -1;
        int buttons = 0;
        // The captures are references, which works because these locals outlive the blocking
        // messageBox call below.
        whenModal([&](QWidget* active) {
            auto* box = qobject_cast<QMessageBox*>(active);
            if (box == nullptr) return;
            seenText = box->text();
            seenTitle = box->windowTitle();
            seenIcon = int(box->icon());
            buttons = int(box->buttons().size());
            // Buttons are matched by their full text including the mnemonic ampersand. Without a
            // match nothing is clicked and the box stays open.
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == button) b->click();
            }
        });
        const int result = messageBox(nullptr, "Wollen Sie wirklich beenden?", "Ende?", type);
        QCOMPARE(result, answer);
        QCOMPARE(seenText, QStringLiteral("Wollen Sie wirklich beenden?"));
        QCOMPARE(seenTitle, QStringLiteral("Ende?"));
        QCOMPARE(seenIcon, icon);
        // The low four bits of the type hold the button set and the icon bits lie above them, so
        // the mask is needed before comparing with MB_YESNO: two buttons for it, one for MB_OK.
        QCOMPARE(buttons, (type & 0xFu) == MB_YESNO ? 2 : 1);
    }
};

TESSARON_REGISTER_TEST(StandardDialogs, TestStandardDialogs);

#include "tst_StandardDialogs.moc"
