// The idle paint step runs once per arming when the queue is idle, and not at all unarmed.
#include <QCoreApplication>
#include <QTest>
#include <stdexcept>

#include "IdlePaintStep.h"
#include "TestRegistry.h"

namespace {

// The cases arm a step, pump the event loop through this helper and count the runs. The loop stops
// once the step is disarmed, or after 100 passes, so a step that never disarms cannot hang the
// test. The extra pass at the end gives an unwanted further run the chance to show up in the
// count.
void drain(const IdlePaintStep& step) {
    for (int i = 0; i < 100 && step.isArmed(); ++i) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

}  // namespace

class TestIdlePaintStep : public QObject {
    Q_OBJECT

private slots:
    void runsOncePerArming() {
        int runs = 0;
        IdlePaintStep step([&runs] { ++runs; });
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);
        QVERIFY(!step.isArmed());
        step.arm();
        // Arming twice before the loop runs still leads to a single run.
        step.arm();
        QVERIFY(step.isArmed());
        QCOMPARE(runs, 0);  // never inside the caller
        drain(step);
        QCOMPARE(runs, 1);
        QCOMPARE(step.getRunCount(), 1L);
        drain(step);
        QCOMPARE(runs, 1);  // no idle loop of its own
        step.arm();
        drain(step);
        QCOMPARE(runs, 2);
    }

    void aStepMayArmTheNextOne() {
        int runs = 0;
        IdlePaintStep* self = nullptr;
        IdlePaintStep step([&] {
            // The step arms itself after runs 1 and 2 but not after run 3, so the chain ends at
            // exactly three.
            if (++runs < 3) self->arm();
        });
        // The callback reaches the step through this pointer, so it must be set before the first
        // arm.
        self = &step;
        step.arm();
        for (int i = 0; i < 10; ++i) drain(step);
        QCOMPARE(runs, 3);
    }

    void exceptionsStayInside() {
        IdlePaintStep step([] { throw std::runtime_error("draw failed"); });
        step.arm();
        drain(step);
        // A run that throws is counted too.
        QCOMPARE(step.getRunCount(), 1L);
    }
};

TESSARON_REGISTER_TEST(IdlePaintStep, TestIdlePaintStep);

#include "tst_IdlePaintStep.moc"
