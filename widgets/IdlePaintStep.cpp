// Single-shot idle step.
#include "IdlePaintStep.h"

#include <exception>
#include <string>

#include "DebugLog.h"

// Hooks the step to a zero-interval timer; runs are counted before the call, so one that throws
// counts too, and exceptions end here instead of unwinding into Qt's event loop.
IdlePaintStep::IdlePaintStep(std::function<void()> paintStep) : step(std::move(paintStep)) {
    timer.setSingleShot(true);
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
        ++runCount;
        try {
            if (step) step();
        } catch (const std::exception& e) {
            debugLog(std::string("[Tessaron|IdlePaintStep|run|Exception aufgetreten]: ") +
                     e.what());
        } catch (...) {
            debugLog("[Tessaron|IdlePaintStep|run|Exception aufgetreten]: unknown");
        }
    });
}

IdlePaintStep::~IdlePaintStep() = default;

void IdlePaintStep::arm() {
    // The single-shot timer is already inactive while the step runs, so a step may arm the next
    // run itself.
    if (!timer.isActive()) timer.start();
}
