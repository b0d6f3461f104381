#include <QSignalSpy>
#include <QTest>

#include "devices/ble/BleController.h"
#include "devices/ble/BleScanner.h"
#include "devices/ble/BleTransport.h"
#include "devices/headset/ZumeloDevice.h"
#include "support/TestMain.h"

// The platform's Bluetooth stack on a machine that may have no adapter: every call
// answers and a link that cannot be made ends in an error, not a hang or a crash.
class TestBlePlatform : public QObject
{
    Q_OBJECT

private slots:
    void answersWithoutAnAdapter()
    {
        BleTransport* platform = BleTransport::Current();
        const QList<QBluetoothHostInfo> adapters = platform->localAdapters();
        if (!adapters.isEmpty())
            QVERIFY(platform->defaultAdapterValid());
        std::unique_ptr<BleScanner> scanner(platform->createScanner(nullptr));
        QVERIFY(scanner);
        QVERIFY(!scanner->isActive());
    }

    void aDeviceWithoutALinkFallsToNotConnected()
    {
        if (!BleTransport::Current()->localAdapters().isEmpty())
            QSKIP("an adapter is present; this machine may reach real peripherals");
        const QBluetoothDeviceInfo info(QBluetoothAddress(QStringLiteral("00:11:22:33:44:55")),
                                        QStringLiteral("Zumelo-8 (0001)"), 0);
        ZumeloDevice device(info);
        QSignalSpy disconnected(&device, &AbstractDevice::disconnected);
        device.open();
        QVERIFY(disconnected.wait(TestWaitGuardMs));
        QCOMPARE(device.connectionState(), AbstractDevice::NOT_CONNECTED);
        QVERIFY(device.stop());
    }
};

TARVEX_TEST_MAIN(TestBlePlatform)
#include "tst_bleplatform.moc"
