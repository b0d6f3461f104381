/*
 * Checks that Qt's local data folder lies under HOME; the second check matters because any path
 * starts with an empty string.
 */
#include "support/TestMain.h"
#include <QStandardPaths>

class TestSkeleton : public QObject
{
    Q_OBJECT
private slots:
    void dataFolderIsInsideTemporaryHome()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QVERIFY(data.startsWith(qEnvironmentVariable("HOME")));
        QVERIFY(!qEnvironmentVariable("HOME").isEmpty());
    }
};

TARVEX_TEST_MAIN(TestSkeleton)
#include "tst_skeleton.moc"
