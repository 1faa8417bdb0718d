/*
 * Each setter packs its arguments into a small callable and hands it to one template, which picks
 * the thread it runs on.
 */
#include "ProgressRelay.h"

#include <QObject>
#include <QThread>

ProgressRelay::ProgressRelay(ProgressSink* target_, QObject* context_)
    : target(target_), context(context_) {}

template <class F>
void ProgressRelay::deliver(F&& call) {
    QObject* owner = context.data();
    if (target == nullptr || owner == nullptr) return;
    if (QThread::currentThread() == owner->thread()) {
        call(target);
        return;
    }
    // The queued lambda holds copies of the sink pointer and the callable, not this, so it can
    // still run after the relay is gone.
    ProgressSink* sink = target;
    QMetaObject::invokeMethod(
        owner, [sink, call] { call(sink); }, Qt::QueuedConnection);
}

void ProgressRelay::setLabelText(const std::string& text) {
    deliver([text](ProgressSink* sink) { sink->setLabelText(text); });
}

void ProgressRelay::setRange(int minimum, int maximum) {
    deliver([minimum, maximum](ProgressSink* sink) { sink->setRange(minimum, maximum); });
}

void ProgressRelay::setPosition(int position) {
    deliver([position](ProgressSink* sink) { sink->setPosition(position); });
}
