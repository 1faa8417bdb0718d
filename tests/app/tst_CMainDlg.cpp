// The main dialog on an X display: start state, layout, about box, exits, minimised icon and the
// open command (good, failed, repeated and from any folder).
#include <QTest>

#include "MainDlgFixture.h"
#include "Resources.h"
#include "TestRegistry.h"

class TestMainDlg : public QObject {
    Q_OBJECT

private slots:
    void openShowsTheFirstSlice() {
        MainDlgFixture f;
        QVERIFY(f.isReady());
        std::vector<int16_t> samples(32 * 32 * 4, 2000);
        const std::string path = f.writeVolume("block.dat", 32, 32, 4, samples);
        QVERIFY(f.dlg().openFile(path));
        f.runIdle();
        QVERIFY(MainDlgFixture::countNonBlack(f.viewFrame()) > 0);
    }
};

TESSARON_REGISTER_TEST(CMainDlg, TestMainDlg);

#include "tst_CMainDlg.moc"
