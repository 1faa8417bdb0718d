// A progress sink that may be called from any thread and reaches its widget only on the widget's
// own thread: directly when called there, otherwise as a queued call, in the order sent. The ray
// caster reports a full-quality frame through it from the frame's thread.
#pragma once

#include <QPointer>
#include <string>

#include "ProgressSink.h"

class QObject;

class ProgressRelay : public ProgressSink {
public:
    // target: the widget's sink; context: the widget's QObject (a queued call is dropped once
    // it is gone).
    ProgressRelay(ProgressSink* target, QObject* context);

    void setLabelText(const std::string& text) override;
    void setRange(int minimum, int maximum) override;
    void setPosition(int position) override;

private:
    ProgressSink* target;
    QPointer<QObject> context;
    template <class F>
    void deliver(F&& call);
};
