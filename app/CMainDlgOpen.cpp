// Opening scans and folders beside volume files: "Ordner öffnen..." (a DICOM folder), the list of
// the files and folders opened last ("Zuletzt geöffnet"), and files or folders dropped onto the
// window. Each of them opens through the same load as the open command.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QUrl>
#include <exception>

#include "CMainDlg.h"
#include "DebugLog.h"
#include "MessageBox.h"
#include "RecentFiles.h"
#include "ScanOpening.h"
#include "WinDefs.h"

namespace {

const char* const kOpenItem = "&Öffnen...";
const char* const kFolderItem = "Ordner öffnen...";
const char* const kRecentMenu = "Zuletzt geöffnet";
const char* const kDropCaption = "Information";
const char* const kOneAtATime = "Bitte nur eine Datei oder einen Ordner auf einmal ablegen.";
const char* const kOnlyLocal = "Nur Dateien und Ordner dieses Rechners können geöffnet werden.";
// Marks a recent entry whose file or folder is gone.
const char* const kMissingProperty = "tessaronMissing";

// The recent list: an entry whose file is gone is drawn greyed but can still be chosen (and is
// then taken out of the list).
class RecentMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
        QMenu::initStyleOption(option, action);
        if (action != nullptr && action->property(kMissingProperty).toBool()) {
            option->state &= ~QStyle::State_Enabled;
            option->palette.setCurrentColorGroup(QPalette::Disabled);
        }
    }
};

// Drops onto the dialog's frame.
class DropFilter : public QObject {
public:
    explicit DropFilter(CMainDlg* owner_) : owner(owner_) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDragMoveEvent*>(event);
                // Refused drops are accepted here so that the drop can say why.
                if (drag->mimeData()->hasUrls() && !owner->isFrameRunning()) {
                    drag->acceptProposedAction();
                } else {
                    drag->ignore();
                }
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                if (!drop->mimeData()->hasUrls() || owner->isFrameRunning()) {
                    drop->ignore();
                    return true;
                }
                drop->acceptProposedAction();
                owner->OnDropUrls(drop->mimeData()->urls());
                return true;
            }
            default:
                return QObject::eventFilter(watched, event);
        }
    }

private:
    CMainDlg* owner;
};

}  // namespace

void CMainDlg::setupOpenCommands() {
    QMenuBar* bar = getMenuBar();
    QAction* open = nullptr;
    QMenu* fileMenu = nullptr;
    if (bar != nullptr) {
        for (QAction* top : bar->actions()) {
            if (top->menu() == nullptr) continue;
            for (QAction* action : top->menu()->actions()) {
                if (action->text() == QString::fromUtf8(kOpenItem)) {
                    open = action;
                    fileMenu = top->menu();
                }
            }
        }
    }
    if (fileMenu != nullptr) {
        const QList<QAction*> actions = fileMenu->actions();
        const qsizetype at = actions.indexOf(open);
        QAction* before = at + 1 < actions.size() ? actions[at + 1] : nullptr;
        auto* folder = new QAction(QString::fromUtf8(kFolderItem), fileMenu);
        QObject::connect(folder, &QAction::triggered, folder,
                         [this] { CWnd::sendCommand(getSafeHwnd(), ID_FILE_OPEN_FOLDER, 0, nullptr); });
        fileMenu->insertAction(before, folder);
        recentMenu = new RecentMenu(QString::fromUtf8(kRecentMenu), fileMenu);
        fileMenu->insertMenu(before, recentMenu);
        // The list is checked against the disk each time it opens.
        QObject::connect(recentMenu, &QMenu::aboutToShow, recentMenu, [this] { fillRecentMenu(); });
        // Locked with the open command while a frame is cast.
        QAction* recentItem = recentMenu->menuAction();
        QObject::connect(open, &QAction::enabledChanged, folder, [folder, recentItem](bool on) {
            folder->setEnabled(on);
            recentItem->setEnabled(on);
        });
    }
    fillRecentMenu();

    if (QWidget* window = getFrame()) {
        dropFilter = std::make_unique<DropFilter>(this);
        window->installEventFilter(dropFilter.get());
        window->setAcceptDrops(true);
    }
}

bool CMainDlg::OnOpenCommand(int id) {
    if (id == ID_FILE_OPEN_FOLDER) {
        OnFileOpenFolder();
        return true;
    }
    if (id >= ID_RECENT_FIRST && id <= ID_RECENT_LAST) {
        OnRecentFile(id - ID_RECENT_FIRST);
        return true;
    }
    return false;
}

void CMainDlg::OnFileOpenFolder() {
    openGLWnd.hideView();
    QFileDialog dialog(getFrame(), QString::fromUtf8(kFolderItem));
    // Qt's own dialog: the same on every desktop and drivable in tests.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        loadAndInit(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath().toStdString());
    }
    openGLWnd.showView();
}

void CMainDlg::OnRecentFile(int index) {
    const QStringList entries = RecentFiles::entries();
    if (index < 0 || index >= entries.size()) return;
    const QString path = entries[index];
    // A file or folder that is gone leaves the list; the load then says what is missing.
    if (!QFileInfo::exists(path)) {
        RecentFiles::remove(path);
        fillRecentMenu();
    }
    openFile(path.toStdString());
}

void CMainDlg::OnDropUrls(const QList<QUrl>& urls) {
    // The drop's source waits until the event returns: the open runs after it, from the loop.
    QPointer<QWidget> guard(getSafeHwnd());
    std::string refusal;
    std::string path;
    if (urls.size() != 1) {
        refusal = kOneAtATime;
    } else if (!urls.first().isLocalFile()) {
        refusal = kOnlyLocal;
    } else {
        path = QFileInfo(urls.first().toLocalFile()).absoluteFilePath().toStdString();
    }
    QTimer::singleShot(0, getSafeHwnd(), [this, guard, refusal, path] {
        if (guard.isNull()) return;
        try {
            if (!refusal.empty()) {
                openGLWnd.hideView();
                messageBox(getSafeHwnd(), refusal, kDropCaption, MB_OK | MB_ICONERROR);
                openGLWnd.showView();
            } else if (!isFrameRunning()) {
                openFile(path);
            }
        } catch (const std::exception& e) {
            debugLog(std::string("[Tessaron|CMainDlg|OnDropUrls|Exception aufgetreten]: ") +
                     e.what());
        }
    });
}

void CMainDlg::fillRecentMenu() {
    if (recentMenu.isNull()) return;
    // The entries go later: this may run inside the signal of the entry that was chosen.
    for (QAction* old : recentMenu->actions()) {
        recentMenu->removeAction(old);
        old->deleteLater();
    }
    const QStringList entries = RecentFiles::entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // "&1 /path/to/file": the digit chooses it from the keyboard.
        QString text = entries[i];
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        auto* action = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(text), recentMenu);
        action->setProperty(kMissingProperty, !QFileInfo::exists(entries[i]));
        action->setData(entries[i]);
        const int id = ID_RECENT_FIRST + int(i);
        QObject::connect(action, &QAction::triggered, action, [this, id] {
            try {
                CWnd::sendCommand(getSafeHwnd(), id, 0, nullptr);
            } catch (const std::exception& e) {
                debugLog(std::string("[Tessaron|CMainDlg|OnRecentFile|Exception aufgetreten]: ") +
                         e.what());
            }
        });
        recentMenu->addAction(action);
    }
    recentMenu->menuAction()->setVisible(true);
    if (entries.isEmpty()) {
        QAction* none = recentMenu->addAction(QStringLiteral("(leer)"));
        none->setEnabled(false);
    }
}
