// The seeded random driver: runs the real main dialog on the X display and feeds it a long
// sequence of user gestures through Qt's real input path (clicks, drags and Ctrl-drags over the
// editor and the view, right clicks with their menus, trackbars, radio buttons, check boxes,
// combo boxes, "High Quality", the group titles, keys, window sizes, the menu bar, opening good
// and bad files), checks the invariants after every input, and compares the whole public state
// before and after gestures that must change nothing. Each event draws from its own random
// stream (run seed, event number), so a failing seed and event number reproduce exactly.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include <QPoint>
#include <Qt>

#include "InvariantChecker.h"
#include "ModalAnswerer.h"
#include "PresetLibrary.h"
#include "PublicState.h"
#include "StressInput.h"
#include "StressRandom.h"

class CMainDlg;
class QWidget;
class ViewRenderer;
class VolumeFixtures;

struct StressOptions {
    uint64_t seed = 1;
    long events = 1000;
    // Print every event from this number on (-1: only on failure, the last few).
    long traceFrom = -1;
    // Events left out (for narrowing a failure down by hand; the others stay the same).
    std::set<long> skip;
    // How often the exit question is answered with Yes (the dialog is then made anew).
    int yesPercent = 2;
    bool strictLabel = false;
    // An event that takes longer than this is reported as a hang.
    int hangSeconds = 180;
    // A progress line every so many events (0: none).
    long progressEvery = 0;
};

struct StressFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class StressDriver {
public:
    StressDriver(const StressOptions& options, const VolumeFixtures& fixtures);
    ~StressDriver();

    // Runs the events; returns 0 when every check held, 1 on the first failure (reported on
    // standard error with the seed, the event number and the way to reproduce it).
    int run();

    // Counts of what the run did, for the summary.
    const std::map<std::string, long>& statistics() const { return stats; }
    // Milliseconds spent per kind of event.
    const std::map<std::string, long>& timeSpent() const { return timings; }
    uint64_t finalStateHash() const { return finalHash; }

    // The event being run, for crash reports.
    static long currentEvent();

private:
    bool createDialog();
    void destroyDialog();
    void runEvent(long n);
    void settle();
    void check(const char* when);
    [[noreturn]] void failNow(const std::string& what);
    PublicState capture();
    void expectUnchanged(const PublicState& before, const std::string& why);
    void checkOpenOutcome(const PublicState& before, const std::string& path, bool direct,
                          bool loaded);
    // Saved pictures, settings files and presets, loaded settings files and presets applied.
    void checkResultFile(const PublicState& before);
    void checkPresetSaved(const PublicState& before);
    void checkSettingsApplied(const PublicState& before, const Preset& preset);
    void expectSettings(const RenderSettings& settings, const std::string& what);
    const Preset* presetNamed(const std::string& name);
    static std::string userPresetFolder();
    void count(const std::string& what) { ++stats[what]; }
    void describe(const std::string& text);
    std::string behaviourOptions() const;

    // Input with the checks after it.
    void press(QWidget* w, QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers m = Qt::NoModifier);
    void move(QWidget* w, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier);
    void release(QWidget* w, QPoint p, Qt::MouseButton b,
                 Qt::KeyboardModifiers m = Qt::NoModifier);
    void click(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton,
               Qt::KeyboardModifiers m = Qt::NoModifier);
    void key(int qtKey, Qt::KeyboardModifiers m = Qt::NoModifier, int repeats = 0);
    void idle();

    // Gestures.
    QPoint editorPoint(StressRandom& r, bool onPoint);
    void editorClick(StressRandom& r);
    void editorDrag(StressRandom& r);
    void editorRightClick(StressRandom& r);
    void doubleClick(StressRandom& r);
    void viewDrag(StressRandom& r);
    void anywhereClick(StressRandom& r);
    void trackbarDrag(StressRandom& r, int id);
    void trackbarPage(StressRandom& r, int id);
    void buttonClick(StressRandom& r, int id);
    void comboChoice(StressRandom& r, int id);
    void groupTitle(StressRandom& r);
    void sliceKeys(StressRandom& r);
    void otherKeys(StressRandom& r, PublicState before);
    void resize(StressRandom& r);
    void menuBar(StressRandom& r, const QString& text);
    void openDirect(StressRandom& r);
    void closeBox();

    QWidget* frame() const;
    QWidget* client() const;
    QWidget* control(int id) const;

    StressOptions options;
    const VolumeFixtures& fixtures;
    StressInput input;
    ModalAnswerer answerer;
    std::unique_ptr<CMainDlg> dialog;
    ViewRenderer* renderer = nullptr;
    ExpectedVolume expected;
    long eventNumber = -1;
    bool tracing = false;
    std::string description;
    std::deque<std::string> recent;
    std::map<std::string, long> stats;
    std::map<std::string, long> timings;
    uint64_t finalHash = 0;
    std::vector<Preset> presets;
    int initialWidth = 0;
    int initialHeight = 0;
};
