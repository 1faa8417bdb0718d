// The stress driver's events, checks and reports.
#include "StressDriver.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QOpenGLWidget>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "CMainDlg.h"
#include "PngImage.h"
#include "PresetLibrary.h"
#include "RayCaster.h"
#include "Resources.h"
#include "SettingsFile.h"
#include "TextureManager.h"
#include "VolumeFixtures.h"

namespace {

// Plays random user gestures against a live main dialog and checks that its public state stays
// consistent. run makes the dialog and calls runEvent for one number after another; an event seeds
// its own random streams, snapshots the state, performs one gesture, lets settle finish the
// pending work, then reads the answerer's record to decide which outcome check applies. A failed
// check throws StressFailure, which run turns into a report with the command to reproduce it. The
// member expected holds the volume that should be loaded and changes with a good open or a new
// dialog. The number here is -1 outside the run.
std::atomic<long> runningEvent{-1};

// Combo items the driver picks: small images and big steps keep full-quality frames short.
const int kStepSizeItems[] = {2, 3, 4, 5};   // "0.50", "0.75", "1.0", "8.0"
// Repeating an entry gives it more weight: of the five slots two give 0, two give 1 and one gives
// 2. comboChoice draws from the two tables with the literal bounds 4 and 5, so a change of length
// has to be made there as well.
const int kImageSizeItems[] = {0, 0, 1, 1, 2};  // "64", "128", "256" (smaller ones more often)

std::string pt(QPoint p) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d,%d)", p.x(), p.y());
    return text;
}

std::string mods(Qt::KeyboardModifiers m) {
    std::string s;
    if (m & Qt::ControlModifier) s += "Ctrl+";
    if (m & Qt::ShiftModifier) s += "Shift+";
    if (m & Qt::AltModifier) s += "Alt+";
    return s;
}

// Two draws are taken, Ctrl first, whatever the outcome of either. A seed replays the same
// gestures as long as the number and order of draws stay the same, here and in the gestures below.
Qt::KeyboardModifiers randomModifiers(StressRandom& r, int ctrlPercent, int shiftPercent) {
    Qt::KeyboardModifiers m;
    if (r.chance(ctrlPercent)) m |= Qt::ControlModifier;
    if (r.chance(shiftPercent)) m |= Qt::ShiftModifier;
    return m;
}

}  // namespace

long StressDriver::currentEvent() {
    return runningEvent.load();
}

StressDriver::StressDriver(const StressOptions& opts, const VolumeFixtures& volumeFixtures)
    : options(opts), fixtures(volumeFixtures), answerer(input, volumeFixtures) {}

// Windows on top are closed first, while the dialog they opened over still exists.
StressDriver::~StressDriver() {
    answerer.closeEverything();
    destroyDialog();
}

QWidget* StressDriver::frame() const {
    return dialog->getFrame();
}

QWidget* StressDriver::client() const {
    return dialog->getSafeHwnd();
}

QWidget* StressDriver::control(int id) const {
    CWnd* c = dialog->getDlgItem(id);
    return c == nullptr ? nullptr : c->getSafeHwnd();
}

// Builds the dialog and waits until it can be driven: exposed on the display and with a valid
// OpenGL view. False means that one of the two did not come in time. runEvent calls this again
// after a confirmed exit, so what the driver remembers about a dialog is set afresh here: the
// renderer, the initial size that resize returns to, and the expected volume, which starts as
// none.
bool StressDriver::createDialog() {
    dialog = std::make_unique<CMainDlg>();
    CWnd::setMainWnd(dialog.get());
    dialog->create();
    if (!QTest::qWaitForWindowExposed(frame())) return false;
    QOpenGLWidget* view = dialog->getOpenGLWnd().getGLWidget();
    // Up to 500 waits of 10 ms, about 5 seconds, with events handled meanwhile, because a
    // QOpenGLWidget gets its context through the event loop after it is shown.
    for (int i = 0; i < 500 && !(view != nullptr && view->isValid()); ++i) QTest::qWait(10);
    if (view == nullptr || !view->isValid()) return false;
    // Kept from here on: reading the renderer's state must not arm the paint step each time.
    renderer = &dialog->getOpenGLWnd().getViewRenderer();
    initialWidth = frame()->width();
    initialHeight = frame()->height();
    expected = ExpectedVolume();
    idle();
    return true;
}

// Does nothing when there is no dialog, so the destructor may follow an earlier call. The main
// window pointer is cleared before the dialog is deleted, and renderer, which belongs to it, right
// after. capture dereferences both, so it must not be called again until createDialog has run.
void StressDriver::destroyDialog() {
    if (!dialog) return;
    CWnd::setMainWnd(nullptr);
    dialog.reset();
    renderer = nullptr;
    // What the program's exit does after the dialog has gone.
    TextureManager::destroyInstance();
    RayCaster::destroyInstance();
    QCoreApplication::processEvents();
}

// Handles events until nothing is left to do: the idle paint step is not armed, no window on top
// waits for its answer and no frame is running. The outer loop goes round again after a frame,
// since its end may leave new events to handle. Both loops are bounded, so a dialog that keeps
// arming its paint step can't hold up the run; the function then returns with work still pending.
void StressDriver::idle() {
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 100; ++i) {
            QCoreApplication::processEvents();
            const bool armed = dialog && dialog->getOpenGLWnd().getIdlePaintStep().isArmed();
            if (!armed && !answerer.busy()) break;
        }
        // A full-quality frame is cast on a thread of its own: the state settles at its end.
        if (!dialog || !dialog->isFrameRunning()) return;
        // The wait is capped at 600000 ms, which is ten minutes, and handles events meanwhile.
        QTest::qWaitFor([this] { return !dialog->isFrameRunning(); }, 600000);
    }
}

// Brings the dialog to rest after a gesture so that a snapshot can be compared: pending work
// first, then up to three Escapes for nested popups, with an idle after each. A window still open
// after that is a failure, since it would stand in the way of the next event's input.
void StressDriver::settle() {
    idle();
    // A popup the gesture left open (a combo list, a menu of the menu bar) is closed the way a
    // user would: Escape.
    for (int i = 0; i < 3 && QApplication::activePopupWidget() != nullptr; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        input.key(popup, Qt::Key_Escape);
        idle();
    }
    if (QApplication::activePopupWidget() != nullptr) {
        failNow(std::string("a popup stays open: ") +
                QApplication::activePopupWidget()->metaObject()->className());
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        failNow("a modal window stays open: " + modal->windowTitle().toStdString());
    }
    input.releaseAll(client());
}

PublicState StressDriver::capture() {
    return PublicState::capture(*dialog, *renderer);
}

// Tests the current state against the invariants and the expected volume, and throws with the full
// list when something is broken. An ended dialog is skipped, as it is about to be replaced or
// reported by runEvent. The input wrappers below call this right after sending their input, so a
// failure names the step in the middle of a gesture and not just the event.
void StressDriver::check(const char* when) {
    if (!dialog || dialog->isEnded()) return;
    const std::vector<std::string> failures =
        InvariantChecker::check(capture(), expected, options.strictLabel);
    if (!failures.empty()) {
        std::string what = std::string("invariant broken ") + when + ":";
        for (const std::string& f : failures) what += "\n    " + f;
        failNow(what);
    }
}

// Never returns, and callers rely on that: trackbarDrag, for one, uses its slider right after
// calling this for a missing one.
void StressDriver::failNow(const std::string& what) {
    throw StressFailure(what);
}

// The text grows piece by piece while the gesture runs, so a failure in the middle of a drag still
// reports where it began.
void StressDriver::describe(const std::string& text) {
    description += text;
}

void StressDriver::press(QWidget* w, QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers m) {
    input.press(w, p, b, m);
    check("after a press");
}

void StressDriver::move(QWidget* w, QPoint p, Qt::KeyboardModifiers m) {
    input.move(w, p, m);
    check("after a move");
}

void StressDriver::release(QWidget* w, QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers m) {
    input.release(w, p, b, m);
    check("after a release");
}

void StressDriver::click(QWidget* w, QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers m) {
    input.click(w, p, b, m);
    check("after a click");
}

void StressDriver::key(int qtKey, Qt::KeyboardModifiers m, int repeats) {
    input.key(frame(), qtKey, m, repeats);
    check("after a key");
}

// ---- Gestures

QPoint StressDriver::editorPoint(StressRandom& r, bool onPoint) {
    const CTransferFunctionCtrl& editor = dialog->getTransferFunctionCtrl();
    const int count = editor.getPointCount();
    // With no point in the editor a request for a marker falls through to the free positions
    // below, which also keeps the bound of the draw above 0.
    if (onPoint && count > 0) {
        const MarkerRect& m = editor.getPoints()[r.below(count)].markerRect;
        // On the marker, its edges included, or just beside it.
        return QPoint(r.between(m.left - 2, m.right + 1), r.between(m.top - 2, m.bottom + 1));
    }
    const int w = editor.width();
    const int h = editor.height();
    // Three of the eight outcomes go to the borders or around the editor, the other five inside
    // it. For an editor 200 wide, case 0 gives x as 0, 199 or 200: the first and last column
    // inside and the first one outside.
    switch (r.below(8)) {
        case 0:  // the edges: left/top inside, right/bottom outside
            return QPoint(r.chance(50) ? 0 : w - 1 + r.below(2), r.between(-1, h));
        case 1:
            return QPoint(r.between(-1, w), r.chance(50) ? 0 : h - 1 + r.below(2));
        case 2:  // beside the editor
            return QPoint(r.between(-30, w + 30), r.between(-30, h + 30));
        default:
            // max keeps the bound at 1 or more should the editor have no width or height.
            return QPoint(r.below(std::max(1, w)), r.below(std::max(1, h)));
    }
}

void StressDriver::editorClick(StressRandom& r) {
    QWidget* editor = &dialog->getTransferFunctionCtrl();
    const QPoint p = editorPoint(r, r.chance(45));
    const Qt::KeyboardModifiers m = randomModifiers(r, 8, 8);
    describe("editor click " + mods(m) + pt(p));
    if (r.chance(30)) move(editor, p, m);
    click(editor, p, Qt::LeftButton, m);
}

void StressDriver::editorDrag(StressRandom& r) {
    QWidget* editor = &dialog->getTransferFunctionCtrl();
    QPoint p = editorPoint(r, r.chance(60));
    // Ctrl held all along, from the start only, from the middle on, or never.
    const int ctrlMode = r.weighted({30, 15, 10, 45});
    const int steps = r.between(1, 12);
    // The change falls on step 1 at the earliest, so the press, which uses step 0, still has the
    // starting modifiers, and the release, which uses the last step, has the final ones. With 4
    // steps and a change at 3, mode 1 holds Ctrl for steps 0 to 2 and drops it for 3 and 4; mode 2
    // does the reverse.
    const int changeAt = r.between(1, steps);
    auto modsAt = [&](int step) -> Qt::KeyboardModifiers {
        switch (ctrlMode) {
            case 0:
                return Qt::ControlModifier;
            case 1:
                return step < changeAt ? Qt::ControlModifier : Qt::NoModifier;
            case 2:
                return step >= changeAt ? Qt::ControlModifier : Qt::NoModifier;
            default:
                return Qt::NoModifier;
        }
    };
    const char* modeNames[] = {"ctrl", "ctrl-then-plain", "plain-then-ctrl", "plain"};
    describe(std::string("editor drag ") + modeNames[ctrlMode] + " from " + pt(p));
    move(editor, p, modsAt(0));
    press(editor, p, Qt::LeftButton, modsAt(0));
    const int w = editor->width();
    for (int i = 1; i <= steps; ++i) {
        // Small steps keep a dragged point under the cursor; big ones leave it behind.
        const int reach = r.chance(70) ? 6 : w / 2 + 1;
        // With an editor 200 wide, reach is 6 or 101. Vertically it is about half of that: 6 gives
        // -4 to 4 and 101 gives -51 to 51. The offsets add up in p, so the cursor can wander far
        // outside the editor while the button is held.
        p += QPoint(r.between(-reach, reach), r.between(-reach / 2 - 1, reach / 2 + 1));
        move(editor, p, modsAt(i));
        // A key in the middle of the drag brings keyboard input in while the mouse button is down.
        // It carries the same modifiers as the move before it.
        if (r.chance(5)) {
            const int k = r.weighted({1, 1, 1, 1});
            const int keys[] = {Qt::Key_X, Qt::Key_Y, Qt::Key_Z, Qt::Key_Escape};
            describe(" key" + std::to_string(k));
            key(keys[k], modsAt(i));
        }
        // Idling after just some of the moves covers both cases: a repaint between two moves, and
        // several moves in a row before the dialog comes to rest.
        if (r.chance(30)) idle();
    }
    describe(" to " + pt(p));
    release(editor, p, Qt::LeftButton, modsAt(steps));
}

void StressDriver::editorRightClick(StressRandom& r) {
    QWidget* editor = &dialog->getTransferFunctionCtrl();
    const QPoint p = editorPoint(r, r.chance(60));
    describe("editor right click " + pt(p));
    move(editor, p);
    click(editor, p, Qt::RightButton);
}

void StressDriver::doubleClick(StressRandom& r) {
    const bool onView = r.chance(40);
    QWidget* target = onView ? static_cast<QWidget*>(dialog->getOpenGLWnd().getGLWidget())
                             : &dialog->getTransferFunctionCtrl();
    const QPoint p = onView ? QPoint(r.below(target->width()), r.below(target->height()))
                            : editorPoint(r, r.chance(50));
    describe(std::string("double click on the ") + (onView ? "view " : "editor ") + pt(p));
    input.doubleClick(target, p);
    check("after a double click");
}

// The start may lie up to 5 pixels outside the view, and 0 steps make a press and a release in the
// same place.
void StressDriver::viewDrag(StressRandom& r) {
    QWidget* view = dialog->getOpenGLWnd().getGLWidget();
    const int w = view->width();
    const int h = view->height();
    QPoint p(r.between(-5, w + 5), r.between(-5, h + 5));
    const Qt::MouseButton button = r.chance(85) ? Qt::LeftButton : Qt::RightButton;
    const Qt::KeyboardModifiers m = randomModifiers(r, 10, 10);
    const int steps = r.between(0, 10);
    describe("view drag " + mods(m) + (button == Qt::LeftButton ? "left " : "right ") + pt(p));
    move(view, p, m);
    press(view, p, button, m);
    for (int i = 0; i < steps; ++i) {
        p += QPoint(r.between(-40, 40), r.between(-40, 40));
        move(view, p, m);
        // The previews of a rotation are drawn while the user moves.
        idle();
    }
    describe(" to " + pt(p));
    release(view, p, button, m);
}

// The point comes from the whole client area plus 3 pixels around it, so it may hit a control, a
// gap or nothing. As the target isn't known, no particular outcome is demanded here; the
// invariants and runEvent's checks of the record have to do.
void StressDriver::anywhereClick(StressRandom& r) {
    QWidget* c = client();
    const QPoint p(r.between(-3, c->width() + 3), r.between(-3, c->height() + 3));
    const Qt::MouseButton b = r.chance(75) ? Qt::LeftButton : Qt::RightButton;
    const Qt::KeyboardModifiers m = randomModifiers(r, 10, 10);
    describe(std::string("click ") + mods(m) + (b == Qt::LeftButton ? "left " : "right ") + pt(p));
    move(c, p, m);
    click(c, p, b, m);
}

void StressDriver::trackbarDrag(StressRandom& r, int id) {
    auto* slider = qobject_cast<QSlider*>(control(id));
    if (slider == nullptr) failNow("trackbar " + std::to_string(id) + " missing");
    // QSlider's own initStyleOption is protected, so the option is filled by hand from the
    // slider's public state. The style needs the range, the position and the orientation to work
    // out where the thumb is drawn; with one of them left at its default the rectangle could lie
    // elsewhere and the press would miss the thumb.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.tickPosition = slider->tickPosition();
    option.upsideDown = slider->invertedAppearance();
    option.subControls = QStyle::SC_All;
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                         QStyle::SC_SliderHandle, slider);
    QPoint p = handle.center();
    const int steps = r.between(1, 8);
    describe("drag trackbar " + std::to_string(id) + " thumb " + pt(p));
    move(slider, p);
    press(slider, p, Qt::LeftButton);
    for (int i = 0; i < steps; ++i) {
        // Usually x goes on from its last place by up to 12 pixels. In about 15 of 100 steps it
        // jumps along the track, up to 20 pixels beyond either end, which tries the limits of the
        // range.
        p.setX(r.chance(15) ? r.between(-20, slider->width() + 20)
                            : p.x() + r.between(-12, 12));
        p.setY(p.y() + r.between(-3, 3));
        move(slider, p);
        // A user sees each slice while the thumb moves.
        idle();
    }
    describe(" to " + pt(p));
    release(slider, p, Qt::LeftButton);
}

// The click lands anywhere along the middle line of the track. It may hit the thumb itself and
// then page nowhere, so no change of value is demanded.
void StressDriver::trackbarPage(StressRandom& r, int id) {
    QWidget* slider = control(id);
    const QPoint p(r.below(std::max(1, slider->width())), slider->height() / 2);
    describe("click on trackbar " + std::to_string(id) + " at " + pt(p));
    move(slider, p);
    click(slider, p);
}

// The usual x runs from 1 to 14, or to the last column of a narrower button: for a width of 10 it
// ends at 9. The first point is drawn even when the second one replaces it. The bounds of that
// second point reach 2 pixels beyond the button on each side.
void StressDriver::buttonClick(StressRandom& r, int id) {
    QWidget* button = control(id);
    // On the indicator or the text; now and then just beside the button.
    QPoint p(r.between(1, std::min(button->width() - 1, 14)), button->height() / 2);
    if (r.chance(25)) p = QPoint(r.between(-2, button->width() + 1), r.between(-2, button->height() + 1));
    describe("click button " + std::to_string(id) + " " + pt(p));
    move(button, p);
    click(button, p);
}

void StressDriver::comboChoice(StressRandom& r, int id) {
    auto* combo = qobject_cast<QComboBox*>(control(id));
    if (combo == nullptr) failNow("combo box " + std::to_string(id) + " missing");
    int item = 0;
    if (id == IDC_STEP_SIZE) {
        item = kStepSizeItems[r.below(4)];
    } else {
        item = kImageSizeItems[r.below(5)];
    }
    describe("combo " + std::to_string(id) + " item " + std::to_string(item));
    click(combo, combo->rect().center());
    QAbstractItemView* list = combo->view();
    // The second click is sent if the list really opened and has that row; a disabled combo box,
    // for instance, opens none and the event ends without a choice. A list that stays open is
    // closed later by settle.
    if (list != nullptr && list->isVisible() && item < combo->count()) {
        const QRect itemRect = list->visualRect(combo->model()->index(item, 0));
        if (itemRect.isValid()) {
            move(list->viewport(), itemRect.center());
            click(list->viewport(), itemRect.center());
        }
    }
}

void StressDriver::groupTitle(StressRandom& r) {
    const bool slices = r.chance(50);
    CCheckableGroupBox& box = slices ? dialog->getSlicesGroup() : dialog->getRenderingGroup();
    QWidget* title = box.getTitleBox().getSafeHwnd();
    if (title == nullptr) failNow("group title missing");
    const QPoint p(r.between(1, std::min(title->width() - 1, 14)), title->height() / 2);
    describe(std::string("title ") + (slices ? "Slices " : "Rendering ") + pt(p));
    move(title, p);
    click(title, p);
}

void StressDriver::sliceKeys(StressRandom& r) {
    const int keys[] = {Qt::Key_X, Qt::Key_Y, Qt::Key_Z};
    const int k = keys[r.below(3)];
    const Qt::KeyboardModifiers m = r.chance(35) ? Qt::ShiftModifier : Qt::NoModifier;
    const int repeats = r.chance(30) ? r.between(1, 12) : 0;
    // Qt's codes for the letter keys equal their character codes, so char(k) prints X, Y or Z. The
    // repeats come on top of the first press: 4 of them read as "held x5".
    describe("key " + mods(m) + char(k) + (repeats ? " held x" + std::to_string(repeats + 1) : ""));
    key(k, m, repeats);
}

void StressDriver::otherKeys(StressRandom& r, PublicState before) {
    static const int keys[] = {Qt::Key_Return, Qt::Key_Enter,  Qt::Key_Escape, Qt::Key_Tab,
                               Qt::Key_Space,  Qt::Key_Left,   Qt::Key_Right,  Qt::Key_Up,
                               Qt::Key_Down,   Qt::Key_Home,   Qt::Key_End,    Qt::Key_PageUp,
                               Qt::Key_PageDown, Qt::Key_F1,   Qt::Key_Delete, Qt::Key_A,
                               Qt::Key_Q,      Qt::Key_0,      Qt::Key_9,      Qt::Key_Backspace};
    const int k = keys[r.below(int(sizeof keys / sizeof keys[0]))];
    const Qt::KeyboardModifiers m = randomModifiers(r, 15, 15);
    describe("key " + mods(m) + QKeySequence(k).toString().toStdString());
    key(k, m, r.chance(10) ? r.between(1, 4) : 0);
    // The comparison has to wait for this, because work still pending from the key could change
    // the state after the snapshot was taken.
    settle();
    expectUnchanged(before, "a key other than X, Y, Z");
}

void StressDriver::resize(StressRandom& r) {
    // The weights add up to 11: 3 for the minimum size, 4 for a size near the initial one, 2 for
    // oversize and 2 for exactly the initial size. The oversize case alone goes on past the first
    // check.
    const int choice = r.weighted({3, 4, 2, 2});
    QSize size;
    switch (choice) {
        case 0:
            size = QSize(1, 1);  // down to the minimum size
            break;
        case 1:
            size = QSize(initialWidth + r.between(-50, 400), initialHeight + r.between(-50, 300));
            break;
        case 2:
            size = QSize(r.between(1800, 3000), r.between(1400, 2200));  // beyond the screen
            break;
        default:
            size = QSize(initialWidth, initialHeight);
            break;
    }
    describe("resize to " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
    frame()->resize(size);
    // Twenty rounds of events let the resize and the layout that follows from it reach the child
    // widgets before the check. The full wait comes with settle, further down or in runEvent.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    check("after a resize");
    if (choice != 2) return;
    // A window this large makes every repaint of the dialog costly on a software renderer, so
    // it lasts for one gesture and then shrinks again.
    switch (r.below(4)) {
        case 0: describe("; "); editorClick(r); break;
        case 1: describe("; "); editorDrag(r); break;
        case 2: describe("; "); viewDrag(r); break;
        default: describe("; "); groupTitle(r); break;
    }
    // Popups and paint work left by the gesture are finished at the large size, before the window
    // shrinks.
    settle();
    size = QSize(initialWidth + r.between(-50, 400), initialHeight + r.between(-50, 300));
    describe("; resize to " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
    frame()->resize(size);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    check("after a resize");
}

void StressDriver::menuBar(StressRandom& r, const QString& text) {
    QMenuBar* bar = dialog->getMenuBar();
    if (bar == nullptr) failNow("no menu bar");
    for (QAction* action : bar->actions()) {
        // Items are matched by their full text, the & of the mnemonic included, so a renamed menu
        // ends in the failure after the loop instead of being passed over unnoticed.
        if (action->text() != text) continue;
        const QPoint p = bar->actionGeometry(action).center();
        describe("menu bar " + text.toStdString());
        // The draw stands before the text test, so one is used up for whichever item was asked
        // for. Alt+D fits "&Datei" and would do nothing for the other items.
        if (r.chance(15) && text == QStringLiteral("&Datei")) {
            describe(" by Alt+D");
            input.key(frame(), Qt::Key_D, Qt::AltModifier);
        } else {
            move(bar, p);
            click(bar, p);
        }
        return;
    }
    failNow("no menu bar item " + text.toStdString());
}

void StressDriver::openDirect(StressRandom& r) {
    const auto& all = fixtures.all();
    const VolumeFixture& f = all[size_t(r.below(int(all.size())))];
    describe("open at start-up path " + f.title);
    const PublicState before = capture();
    const bool loaded = dialog->openFile(f.path);
    settle();
    // No file dialog takes part in this kind of open, so runEvent finds no accepted file in the
    // record. That is why the outcome is checked here, with openFile's return value as further
    // evidence.
    checkOpenOutcome(before, f.path, true, loaded);
}

// The outcome is judged in runEvent, from the exit questions that the answerer recorded.
void StressDriver::closeBox() {
    describe("close box");
    frame()->close();
}

// ---- Outcomes

void StressDriver::expectUnchanged(const PublicState& before, const std::string& why) {
    const std::vector<std::string> diff = PublicState::differences(before, capture());
    if (diff.empty()) return;
    // The message lists the differences together, since one unwanted side effect may touch several
    // fields.
    std::string what = "changed by " + why + ":";
    for (const std::string& d : diff) what += "\n    " + d;
    failNow(what);
}

// The built-in presets and the user's, as the "Voreinstellungen" menu lists them.
const Preset* StressDriver::presetNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    presets = PresetLibrary::load(
        PresetLibrary::builtInFolder(QCoreApplication::applicationFilePath().toStdString()));
    const std::vector<Preset> own = PresetLibrary::load(userPresetFolder());
    // The returned pointer leads into this member vector, so the search comes after the insert,
    // which may move the elements, and the pointer holds until the next call. Built-in presets
    // stand first and win over a user's preset of the same name. Loading afresh picks up presets
    // that earlier events saved.
    presets.insert(presets.end(), own.begin(), own.end());
    for (const Preset& p : presets) {
        if (p.settings.name == name) return &p;
    }
    return nullptr;
}

// Qt builds this location from the organisation and application names, so the driver has to run
// under the same names as when the presets were written. Both the lookup by name and the check
// after a save use this folder.
std::string StressDriver::userPresetFolder() {
    return (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
            QStringLiteral("/presets"))
        .toStdString();
}

void StressDriver::expectSettings(const RenderSettings& s, const std::string& what) {
    const PublicState now = capture();
    std::vector<PointState> points;
    // The points are converted to the snapshot's own type and then compared exactly, alpha
    // included, so a value that lost precision on its way through the file would fail.
    for (const ControlPoint& p : s.points) points.push_back({p.density, p.colour, p.alpha});
    if (now.points != points) failNow(what + ": the editor's points are not the file's");
    if (now.rangeStart != s.range.start || now.rangeEnd != s.range.end) {
        failNow(what + ": the editor's range is not the file's");
    }
    // Maps the mode to its place in the snapshot's button list: 2 gives button 4, Max Intensity, 3
    // gives button 5, Composite, and other values give button 3, First Hit.
    const int modeButton = s.mode == 2 ? 4 : s.mode == 3 ? 5 : 3;
    if (now.buttons.size() < 8 || now.buttons[size_t(modeButton)] == 0) {
        failNow(what + ": the mode " + std::to_string(s.mode) + " is not checked");
    }
    if (now.trilinear != s.trilinear || now.light != s.light || now.hitValue != s.hitValue) {
        failNow(what + ": filter, light or hit value are not the file's");
    }
}

void StressDriver::checkSettingsApplied(const PublicState& before, const Preset& preset) {
    const ModalRecord& seen = answerer.record();
    // With a volume loaded a preset must be applied, and an error box is a failure. Without one
    // the preset must leave the state alone; an error box is allowed there but not demanded.
    if (!before.volumeLoaded || seen.errorBoxes > 0) {
        if (before.volumeLoaded) failNow("preset \"" + preset.settings.name + "\" refused");
        count("presets refused without a volume");
        expectUnchanged(before, "a preset without a volume");
        return;
    }
    count("presets applied");
    expectSettings(preset.settings, "preset \"" + preset.settings.name + "\"");
}

void StressDriver::checkResultFile(const PublicState& before) {
    const ModalRecord& seen = answerer.record();
    const std::string& path = seen.acceptedFile;
    if (seen.acceptedUse == FileUse::LoadSettings) {
        RenderSettings file;
        std::string error;
        // The driver reads the file on its own, and this verdict decides what the dialog should
        // have done. A readable file is still to be refused when no volume is loaded.
        const bool readable = SettingsFile::read(path, file, error);
        if (before.volumeLoaded && readable) {
            if (seen.errorBoxes > 0) failNow("a readable settings file was refused: " + path);
            count("settings files loaded");
            expectSettings(file, "settings file " + path);
        } else {
            // Without a volume, or a file that the reader refuses: an error box, no change.
            if (seen.errorBoxes == 0) failNow("no error box for the settings file " + path);
            count("settings files refused");
            expectUnchanged(before, "a refused settings file");
        }
        return;
    }
    // Saving changes nothing; what it wrote reads back.
    const bool image = seen.acceptedUse == FileUse::SaveImage;
    // This holds for a refused save as well, so it stands before the branch. With a volume loaded
    // an error box counts as a proper refusal; without a volume the box is required.
    expectUnchanged(before, image ? "saving a picture" : "saving settings");
    if (!before.volumeLoaded || seen.errorBoxes > 0) {
        if (seen.errorBoxes == 0) failNow("saving without a volume gave no error box");
        count(image ? "pictures refused" : "settings saves refused");
        return;
    }
    std::string error;
    if (image) {
        PngImage picture;
        if (!picture.read(path, &error)) failNow("the saved picture " + path + ": " + error);
        count("pictures saved");
        return;
    }
    RenderSettings file;
    if (!SettingsFile::read(path, file, error)) failNow("the saved settings " + path + ": " + error);
    // Saving left the dialog unchanged, so its current state is what the file must describe.
    expectSettings(file, "saved settings " + path);
    count("settings saved");
}

void StressDriver::checkPresetSaved(const PublicState& before) {
    const ModalRecord& seen = answerer.record();
    expectUnchanged(before, "saving a preset");
    if (seen.presetName.empty()) {
        count("preset names cancelled or blank");
        return;
    }
    // The driver asks the library for the file name itself. An empty one means that the preset
    // name can't be used: then an error box is due and no file is looked for. Otherwise the file
    // must exist, read back and still carry the name as it was typed.
    const std::string fileName = PresetLibrary::fileNameFor(seen.presetName);
    if (fileName.empty()) {
        if (seen.errorBoxes == 0) failNow("no error box for the preset name " + seen.presetName);
        count("preset names refused");
        return;
    }
    RenderSettings file;
    std::string error;
    const std::string path = userPresetFolder() + "/" + fileName;
    if (!SettingsFile::read(path, file, error)) failNow("the saved preset " + path + ": " + error);
    if (file.name != seen.presetName) failNow("the saved preset is named " + file.name);
    count("presets saved");
}

// Judges an open by the fixture's own description of the file. A good file must load without an
// error box and leave the dialog in its starting layout; a bad one must be reported once and
// change nothing. With direct set, loaded is openFile's return value and must agree; for an open
// through the file dialog it is not looked at.
void StressDriver::checkOpenOutcome(const PublicState& before, const std::string& path,
                                    bool direct, bool loaded) {
    const VolumeFixture* f = fixtures.find(path);
    if (f == nullptr) failNow("opened an unknown file " + path);
    const ModalRecord& seen = answerer.record();
    if (f->good) {
        count("opens of good files");
        if (seen.loadErrorBoxes != 0 || (direct && !loaded)) {
            failNow("good file " + f->title + " was refused");
        }
        // From here on the invariant checks expect this volume. After a bad file the value is left
        // alone, because the earlier volume, or none, must still be in place.
        expected = {true, f->title, f->dimX, f->dimY, f->dimZ};
        const PublicState s = capture();
        std::vector<std::string> wrong;
        if (s.slicesTitle != 1 || s.renderingTitle != 0) wrong.push_back("not in slice display");
        if (!s.points.empty()) wrong.push_back("editor not emptied");
        if (s.rangeStart != 0 || s.rangeEnd != 4095 || s.zoomLevel != 0) {
            wrong.push_back("editor range not reset");
        }
        if (s.selectedSlot != -1) wrong.push_back("a point is still selected");
        if (s.sliceAxis != 1 || s.sliceIndex != 0) wrong.push_back("not at XY slice 0");
        if (s.buttons.size() == 8 && (s.buttons[0] != 1 || s.buttons[1] != 0 || s.buttons[2] != 0)) {
            wrong.push_back("XY radio not the only one checked");
        }
        // The trackbars count slices from 1 while the renderer's index starts at 0, so slice 0
        // goes with position 1 on the three slice trackbars.
        for (size_t i = 0; i < 3 && i < s.sliders.size(); ++i) {
            if (s.sliders[i].position != 1) wrong.push_back("a slice trackbar not at 1");
        }
        if (s.sliders.size() == 4 &&
            !(s.sliders[0].enabled && !s.sliders[1].enabled && !s.sliders[2].enabled)) {
            wrong.push_back("trackbars not XY on, YZ and XZ off");
        }
        // The ray-casting settings and the combo choices survive an open.
        for (size_t i = 3; i < 8 && i < s.buttons.size(); ++i) {
            // Indices 3 to 7 are the three modes, the filter and the light. The slice radios at 0
            // to 2 are reset by an open and were tested above.
            if (s.buttons[i] != before.buttons[i]) wrong.push_back("a ray-casting button changed");
        }
        if (s.hitValue != before.hitValue || s.stepSizeIndex != before.stepSizeIndex ||
            s.imageSizeIndex != before.imageSizeIndex ||
            s.sliders[3].position != before.sliders[3].position) {
            wrong.push_back("ray-casting settings changed");
        }
        if (!wrong.empty()) {
            std::string what = "state after opening " + f->title + ":";
            for (const std::string& w : wrong) what += "\n    " + w;
            failNow(what);
        }
        return;
    }
    count("opens of bad files");
    // Exactly one box is due: with none the user would not learn of the failure, and with two the
    // same failure would be told twice.
    if (seen.loadErrorBoxes != 1 || (direct && loaded)) {
        failNow("bad file " + f->title + " gave " + std::to_string(seen.loadErrorBoxes) +
                " error boxes");
    }
    expectUnchanged(before, "a failed open of " + f->title);
}

// ---- The run

std::string StressDriver::behaviourOptions() const {
    // Every option besides the seed that changes what the events do or check.
    std::string out;
    // An option at its default is left out, which keeps the reproduce line short.
    if (options.yesPercent != StressOptions().yesPercent) {
        out += " --yes-percent " + std::to_string(options.yesPercent);
    }
    if (options.strictLabel) out += " --strict-label";
    if (!options.skip.empty()) {
        out += " --skip ";
        // Neighbouring numbers are joined into ranges, which relies on ascending order: 3, 4, 5
        // and 9 become "3-5,9". The inner loop takes last from 3 to 5 and stops at 9, where the
        // next round starts. The comma is left out while the text still ends in the blank after
        // --skip, that is, before the first range.
        for (auto it = options.skip.begin(); it != options.skip.end();) {
            const long first = *it;
            long last = first;
            while (++it != options.skip.end() && *it == last + 1) last = *it;
            if (out.back() != ' ') out += ',';
            out += std::to_string(first);
            if (last != first) {
                out += '-';
                out += std::to_string(last);
            }
        }
    }
    return out;
}

void StressDriver::runEvent(long n) {
    // The streams depend on the seed, the event number and a stream number, not on earlier events.
    // The gesture and the answers draw from separate streams, so one more draw in a dialog's
    // answer does not shift the rest of the gesture.
    StressRandom r(options.seed, uint64_t(n), 1);
    StressRandom modalRandom(options.seed, uint64_t(n), 2);
    answerer.beginEvent(&modalRandom, frame(), options.yesPercent);
    description.clear();
    const PublicState before = capture();
    const bool loaded = expected.loaded;

    // The values index both names and weights below, so a new kind needs an entry at the same
    // place in both, ahead of KindCount.
    enum Kind {
        EditorClick, EditorDrag, EditorRightClick, DoubleClick, ViewDrag, AnywhereClick,
        SliceThumb, SlicePage, HitThumb, HitPage, SliceRadio, ModeRadio, CheckBox, Combo,
        HighQuality, GroupTitle, SliceKeys, OtherKeys, Resize, FileMenu, OpenDirect, About,
        CloseBox, PresetMenu, KindCount
    };
    static const char* const names[] = {
        "editor click", "editor drag", "editor right click", "double click", "view drag",
        "click anywhere", "slice thumb", "slice page", "hit value thumb", "hit value page",
        "slice radio", "mode radio", "check box", "combo box", "High Quality", "group title",
        "X/Y/Z keys", "other keys", "resize", "file menu", "open at start-up", "about box",
        "close box", "presets menu"};
    // The weights add up to 104, of which the file menu has 4. Without a volume it gets 40 of then
    // 140, so its share rises from about 4 to about 29 in 100.
    std::vector<int> weights = {12, 12, 7, 2, 6, 4, 6, 2, 3, 1, 5, 3, 3, 4,
                                4, 6, 10, 3, 2, 4, 1, 1, 1, 2};
    // The file menu offers open and exit; until a volume is loaded it comes up more often.
    if (!loaded) weights[FileMenu] = 40;
    const Kind kind = static_cast<Kind>(r.weighted(weights));
    count(names[kind]);
    const auto started = std::chrono::steady_clock::now();
    // The time is added in the destructor, so an event that fails by throwing or returns early is
    // counted too. Fractions of a millisecond are dropped: 12.9 adds 12.
    struct Timer {
        std::map<std::string, long>& times;
        std::string name;
        std::chrono::steady_clock::time_point started;
        ~Timer() {
            times[name] += long(std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - started)
                                    .count());
        }
    } timer{timings, names[kind], started};
    runningEvent = n;
    if (tracing) {
        // A crash or a sanitizer report ends the run before the event's line: this one stays.
        std::printf("  starting #%ld: %s\n", n, names[kind]);
        std::fflush(stdout);
    }

    // The gestures send input and test the invariants; what the result must be is mostly decided
    // below, from the record. otherKeys and openDirect are the exceptions, as they compare the
    // outcome themselves.
    switch (kind) {
        case EditorClick: editorClick(r); break;
        case EditorDrag: editorDrag(r); break;
        case EditorRightClick: editorRightClick(r); break;
        case DoubleClick: doubleClick(r); break;
        case ViewDrag: viewDrag(r); break;
        case AnywhereClick: anywhereClick(r); break;
        case SliceThumb: {
            const int ids[] = {IDC_SLIDER_XY, IDC_SLIDER_YZ, IDC_SLIDER_XZ};
            trackbarDrag(r, ids[r.below(3)]);
            break;
        }
        case SlicePage: {
            const int ids[] = {IDC_SLIDER_XY, IDC_SLIDER_YZ, IDC_SLIDER_XZ};
            trackbarPage(r, ids[r.below(3)]);
            break;
        }
        case HitThumb: trackbarDrag(r, IDC_HIT_VALUE); break;
        case HitPage: trackbarPage(r, IDC_HIT_VALUE); break;
        case SliceRadio: {
            const int ids[] = {IDC_RADIO_XY, IDC_RADIO_YZ, IDC_RADIO_XZ};
            buttonClick(r, ids[r.below(3)]);
            break;
        }
        case ModeRadio: {
            const int ids[] = {IDC_FIRST_HIT, IDC_MAX_INTENSITY, IDC_COMPOSITE};
            buttonClick(r, ids[r.below(3)]);
            break;
        }
        case CheckBox: buttonClick(r, r.chance(50) ? IDC_TRILINEAR : IDC_USE_LIGHT); break;
        case Combo: comboChoice(r, r.chance(50) ? IDC_STEP_SIZE : IDC_IMAGE_SIZE); break;
        case HighQuality: {
            QWidget* button = control(IDC_HIGH_QUALITY);
            describe("High Quality");
            click(button, button->rect().center());
            // Now and then the frame is stopped as soon as it runs: Escape, or a click on the
            // button, which then reads "Abbrechen".
            const int stop = r.below(4);
            if (stop < 2) {
                // Up to 100 rounds of events give the frame time to start. If none is running
                // afterwards, because it did not start or has already ended, nothing is stopped.
                for (int i = 0; i < 100 && !dialog->isFrameRunning(); ++i) {
                    QCoreApplication::processEvents();
                }
                if (dialog->isFrameRunning()) {
                    describe(stop == 0 ? "  Escape during the frame" : "  Abbrechen");
                    if (stop == 0) {
                        input.key(frame(), Qt::Key_Escape);
                    } else {
                        click(button, button->rect().center());
                    }
                }
            }
            break;
        }
        case GroupTitle: groupTitle(r); break;
        case SliceKeys: sliceKeys(r); break;
        case OtherKeys: otherKeys(r, before); break;
        case Resize: resize(r); break;
        case FileMenu: menuBar(r, QStringLiteral("&Datei")); break;
        case OpenDirect: openDirect(r); break;
        case About: menuBar(r, QStringLiteral("&Info über Tessaron...")); break;
        case CloseBox: closeBox(); break;
        case PresetMenu: menuBar(r, QStringLiteral("&Voreinstellungen")); break;
        default: break;
    }
    // Windows still waiting are answered in here, so the record is read afterwards. The snapshots
    // below also need the paint work and a running frame to be finished.
    settle();

    const ModalRecord& seen = answerer.record();
    for (const std::string& line : seen.log) describe(" | " + line);
    if (!seen.problems.empty()) failNow(seen.problems.front());
    // The snapshot in before describes a dialog that is about to go, so nothing is compared with
    // it. The new dialog starts without a volume, and createDialog resets expected to match.
    if (seen.exitConfirmed) {
        if (!dialog->isEnded()) failNow("Yes to the exit question did not end the dialog");
        count("exits confirmed (dialog made anew)");
        destroyDialog();
        if (!createDialog()) failNow("the dialog could not be made anew");
        return;
    }
    if (dialog->isEnded()) failNow("the dialog ended without a confirmed exit");
    if (seen.exitQuestions > 0) {
        count("exit questions answered No");
        expectUnchanged(before, "an exit answered No");
    }
    if (seen.aboutBoxes > 0) expectUnchanged(before, "the about box");
    // An accepted file decides over a cancelled dialog: the event counts as cancelled when the
    // record holds no accepted file. The two false arguments mark an open by dialog, for which
    // there is no return value to test.
    if (!seen.acceptedFile.empty() && seen.acceptedUse == FileUse::OpenVolume) {
        checkOpenOutcome(before, seen.acceptedFile, false, false);
    } else if (!seen.acceptedFile.empty()) {
        checkResultFile(before);
    } else if (seen.fileDialogs > 0) {
        count("file dialogs cancelled");
        expectUnchanged(before, "a cancelled file dialog");
    }
    if (seen.presetNameDialogs > 0) checkPresetSaved(before);
    // The chosen item can come from other popup menus too; presetNamed gives null for a text that
    // is no preset's name, and for an empty one.
    if (const Preset* preset = presetNamed(seen.chosenItem)) checkSettingsApplied(before, *preset);
    if (seen.colourDialogs > 0) count("colour dialogs");
    // By now a good open has updated expected, so the state is held against the new volume.
    check("after the event");
}

int StressDriver::run() {
    if (!createDialog()) {
        std::fprintf(stderr, "stress: the main dialog did not come up on the display\n");
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    for (long n = 0; n < options.events; ++n) {
        eventNumber = n;
        // Skipping leaves the random streams of the other events as they were, since those are
        // seeded by number. The state they start from may differ, though, which is why the skip
        // list belongs in the reproduce line.
        if (options.skip.count(n) != 0) continue;
        tracing = options.traceFrom >= 0 && n >= options.traceFrom;
        try {
            runEvent(n);
        } catch (const StressFailure& failure) {
            // runEvent adds the answerer's log once the gesture has settled. After an earlier
            // failure it is still missing and is added here; the separator shows whether it is
            // already there.
            if (description.find(" | ") == std::string::npos) {
                for (const std::string& line : answerer.record().log) describe(" | " + line);
            }
            std::fprintf(stderr, "\nstress: FAILED at event %ld of seed %llu: %s\n", n,
                         static_cast<unsigned long long>(options.seed), failure.what());
            std::fprintf(stderr, "  the event: #%ld %s\n  the events before it:\n", n,
                         description.c_str());
            for (const std::string& line : recent) std::fprintf(stderr, "    %s\n", line.c_str());
            std::fprintf(stderr, "  reproduce: tessaron_stress --seed %llu --replay %ld%s\n",
                         static_cast<unsigned long long>(options.seed), n,
                         behaviourOptions().c_str());
            // The report is written before the windows are closed, so trouble while closing them
            // can't keep it back.
            answerer.closeEverything();
            runningEvent = -1;
            return 1;
        }
        std::string line = "#";
        line += std::to_string(n);
        line += ' ';
        line += description;
        if (tracing) std::printf("%s\n", line.c_str());
        recent.push_back(line);
        // Holds the last 25 events that passed. The failing one is not among them, as an event is
        // pushed after runEvent has returned, and it is printed separately.
        if (recent.size() > 25) recent.pop_front();
        // With progressEvery at 100 the first line comes after event 99. Testing for more than 0
        // first also keeps the modulo from dividing by zero.
        if (options.progressEvery > 0 && (n + 1) % options.progressEvery == 0) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::printf("stress: %ld of %ld events, %.0f s\n", n + 1, options.events, seconds);
        }
        std::fflush(stdout);
    }
    runningEvent = -1;
    // Taken from the dialog as the last event left it. A failed run returns earlier and sets no
    // hash here.
    finalHash = capture().hash();
    return 0;
}
