// A paint step that runs once when the event queue is next idle, armed on demand: arming starts
// a single-shot 0 ms timer (arming again before it fired changes nothing). There is no
// permanent idle loop, so an idle program uses no processor time.
#pragma once

#include <QTimer>
#include <functional>

class IdlePaintStep {
public:
    explicit IdlePaintStep(std::function<void()> step);
    ~IdlePaintStep();
    IdlePaintStep(const IdlePaintStep&) = delete;
    IdlePaintStep& operator=(const IdlePaintStep&) = delete;

    void arm();
    bool isArmed() const { return timer.isActive(); }
    // Steps run so far.
    long getRunCount() const { return runCount; }

private:
    QTimer timer;
    std::function<void()> step;
    long runCount = 0;
};
