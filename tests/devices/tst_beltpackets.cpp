/*
 * Builds the control packets of the belt and its sensors through OrvanePackets, compares them with
 * literal bytes, and checks the signatures appended to them. Rates, ranges, averaging window and
 * lead-off level reach the builders through the writable BeltDefaults globals, so a test sets
 * those first and cleanup puts them back. A signature is the SHA-256 digest of the message,
 * encrypted with AES-128-CBC under a key chosen by the kind of device; later tests rebuild it
 * through OrvaneSigner and through the openssl program. The signer is shared by the whole process,
 * so its keys are reset along with the globals.
 */
#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "core/language/LanguageContext.h"
#include "devices/belt/BeltSigningSettings.h"
#include "devices/belt/OrvanePackets.h"
#include "devices/belt/OrvaneSigner.h"
#include "support/ConsoleCapture.h"
#include "support/TestMain.h"

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

// The control packets of the belt family, byte for byte, and their signatures, checked
// against the AES known answer and against the openssl command line.
class TestBeltPackets : public QObject
{
    Q_OBJECT

private:
    // These initializers run when the test object is built, before the first slot, so they hold
    // the startup values. Another BeltDefaults global changed by a test needs a field here and a
    // line in cleanup, or its value leaks into later rows.
    BeltDefaults::OV2_Frequency ov2 = BeltDefaults::DefaultOV2Frequency;
    BeltDefaults::EmgTrov_Frequency emg = BeltDefaults::DefaultEmgTrovFrequency;
    BeltDefaults::EcgTrov_Frequency ecg = BeltDefaults::DefaultEcgTrovFrequency;
    BeltDefaults::ExG_Gyro gyroRange = BeltDefaults::EmgTrov_GyroRange;
    BeltDefaults::ExG_Accelerometer emgRange = BeltDefaults::EmgTrov_AccelerometerRange;
    BeltDefaults::ExG_Accelerometer ecgRange = BeltDefaults::EcgTrov_AccelerometerRange;
    unsigned char window = BeltDefaults::EmgTrov_AveragingWindowEMG;
    quint16 leadOff = BeltDefaults::EcgTrov_LeadOffLevel_mV;

    static BeltSigningSettings* keys() { return OrvaneSigner::Instance().settings(); }

private slots:
    // Qt Test calls this after each row of a data-driven test too, also when the row fails.
    // buildsTheUnsignedPackets depends on it: its first lead-off check expects the startup level
    // of 150.
    void cleanup()
    {
        BeltDefaults::DefaultOV2Frequency = ov2;
        BeltDefaults::DefaultEmgTrovFrequency = emg;
        BeltDefaults::DefaultEcgTrovFrequency = ecg;
        BeltDefaults::EmgTrov_GyroRange = gyroRange;
        BeltDefaults::EmgTrov_AccelerometerRange = emgRange;
        BeltDefaults::EcgTrov_AccelerometerRange = ecgRange;
        BeltDefaults::EmgTrov_AveragingWindowEMG = window;
        BeltDefaults::EcgTrov_LeadOffLevel_mV = leadOff;
        keys()->resetBeltSigningKey();
        keys()->resetSensorSigningKey();
    }

    // The second byte is the mode and the fourth the rate code: 0 for 125 Hz, 1 for 250, 2 for 500
    // and 3 for 1000. The channel mask goes out low byte first, so 0x0300 appears as 00 03 in the
    // sixth and seventh bytes.
    void buildsTheEegSettingsPackets_data()
    {
        QTest::addColumn<int>("defaultRate");
        QTest::addColumn<bool>("twentyOne");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QByteArray>("packet");
        QTest::newRow("16 channels, acquisition")
            << 250 << false << 0 << 0xFFFF << hex("01 00 00 01 00 FF FF 00 02 19 00 00 00 1E 00 00 00 02");
        QTest::newRow("single channel")
            << 250 << false << 0 << 0x0300 << hex("01 00 00 01 00 03 00 00 02 19 00 00 00 1E 00 00 00 02");
        QTest::newRow("16 channels, impedance at 125 Hz")
            << 125 << false << 1 << 0xFFFF << hex("01 01 00 00 00 FF FF 00 02 19 00 00 00 1E 00 00 00 02");
        // The mask is 0 here because the 21-channel branch does not read it. The packet has FF FF
        // 1F in that place, 8 + 8 + 5 = 21 bits set.
        QTest::newRow("21 channels, impedance")
            << 250 << true << 1 << 0 << hex("01 01 00 01 00 FF FF 1F 00 00 02 00 00 02 00");
        QTest::newRow("21 channels at 500 Hz") << 500 << true << 0 << 0
                                               << hex("01 00 00 02 00 FF FF 1F 00 00 02 00 00 02 00");
        QTest::newRow("21 channels at 1000 Hz") << 1000 << true << 0 << 0
                                                << hex("01 00 00 03 00 FF FF 1F 00 00 02 00 00 02 00");
        // Not one of the four rates the setting offers: the code of 250 Hz.
        QTest::newRow("21 channels at 300 Hz") << 300 << true << 0 << 0
                                               << hex("01 00 00 01 00 FF FF 1F 00 00 02 00 00 02 00");
    }

    void buildsTheEegSettingsPackets()
    {
        QFETCH(int, defaultRate);
        QFETCH(bool, twentyOne);
        QFETCH(int, mode);
        QFETCH(int, mask);
        QFETCH(QByteArray, packet);
        BeltDefaults::DefaultOV2Frequency = BeltDefaults::OV2_Frequency(defaultRate);
        QByteArray message;
        if (twentyOne) {
            OrvaneSettings21 settings;
            settings.mode = quint8(mode);
            // The record's own rate code is not sent.
            settings.rateCode = 3;
            message = OrvanePackets::settings21Message(settings);
        } else {
            OrvaneSettings settings;
            settings.mode = quint8(mode);
            settings.channelMask = quint16(mask);
            // As in the branch above, 3 is a decoy: the rows at 250 Hz expect code 1 and the one
            // at 125 Hz expects 0.
            settings.rateCode = 3;
            message = OrvanePackets::settingsMessage(settings);
        }
        QCOMPARE(message.toHex(' '), packet.toHex(' '));
        const OrvaneCatalog::OrvaneType kind = OrvaneCatalog::EEGBelt;
        const QByteArray signedPacket = OrvanePackets::signedMessageBytes(message, kind);
        // The signature adds 32 bytes whatever the length of the message, because a SHA-256 digest
        // fills exactly two 16-byte AES blocks and needs no padding.
        QCOMPARE(signedPacket.size(), message.size() + 32);
        QCOMPARE(signedPacket.left(message.size()), message);
        QCOMPARE(signedPacket.mid(message.size()), OrvanePackets::signData(message, kind));
    }

    // The second byte follows the rate (0 for 500 Hz, 1 for 1000, 2 for 2000), the fourth repeats
    // the range number, and the fifth follows the variant: 0F for ECGXYZ, 01 for ECG.
    void buildsTheEcgSensorPackets_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("range");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QByteArray>("packet");
        QTest::newRow("accelerometer at range 2")
            << 1000 << 2 << "ECGXYZ" << hex("01 01 00 02 0F 00 00 02 00");
        QTest::newRow("ECG only at 500 Hz") << 500 << 0 << "ECG" << hex("01 00 00 00 01 00 00 02 00");
        QTest::newRow("2000 Hz") << 2000 << 3 << "ECG" << hex("01 02 00 03 01 00 00 02 00");
    }

    void buildsTheEcgSensorPackets()
    {
        QFETCH(int, rate);
        QFETCH(int, range);
        QFETCH(QString, variant);
        QFETCH(QByteArray, packet);
        BeltDefaults::DefaultEcgTrovFrequency = BeltDefaults::EcgTrov_Frequency(rate);
        BeltDefaults::EcgTrov_AccelerometerRange = BeltDefaults::ExG_Accelerometer(range);
        QCOMPARE(OrvanePackets::ecgSettingsMessage(EcgTroveSettings(), variant).toHex(' '),
                 packet.toHex(' '));
    }

    // The mask byte can be read as a sum: 01 for the raw signal or 02 for the envelope, plus 1C
    // for motion on a plain sensor or FC on a gyroscope one. So eEMGXYZ gives 1C + 02 = 1E and
    // EMGXYZg gives FC + 01 = FD. The gyroscope packets have one byte more, 04, in front of the
    // mask.
    void buildsTheEmgSensorPackets_data()
    {
        QTest::addColumn<bool>("gyroscope");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QByteArray>("packet");
        QTest::newRow("envelope and motion") << false << 1000 << "eEMGXYZ"
                                             << hex("01 00 32 01 1E 00 00 02 00");
        QTest::newRow("raw and motion") << false << 2000 << "EMGXYZ"
                                        << hex("01 01 32 01 1D 00 00 02 00");
        QTest::newRow("envelope") << false << 1000 << "eEMG" << hex("01 00 32 01 02 00 00 02 00");
        QTest::newRow("raw") << false << 1000 << "EMG" << hex("01 00 32 01 01 00 00 02 00");
        QTest::newRow("as ECG") << false << 1000 << "ECG" << hex("01 00 32 01 01 00 00 02 00");
        QTest::newRow("gyro: envelope and motion")
            << true << 1000 << "eEMGXYZg" << hex("01 00 32 01 04 FE 00 00 02 00");
        QTest::newRow("gyro: raw and motion")
            << true << 2000 << "EMGXYZg" << hex("01 01 32 01 04 FD 00 00 02 00");
        QTest::newRow("gyro: envelope") << true << 1000 << "eEMG"
                                        << hex("01 00 32 01 04 02 00 00 02 00");
        // Older motion variants on a gyroscope sensor send the plain mask.
        QTest::newRow("gyro: older motion variant")
            << true << 1000 << "EMGXYZ" << hex("01 00 32 01 04 01 00 00 02 00");
    }

    void buildsTheEmgSensorPackets()
    {
        QFETCH(bool, gyroscope);
        QFETCH(int, rate);
        QFETCH(QString, variant);
        QFETCH(QByteArray, packet);
        BeltDefaults::DefaultEmgTrovFrequency = BeltDefaults::EmgTrov_Frequency(rate);
        // Fixed values keep the expected bytes independent of the startup defaults. This window of
        // 50 is the hexadecimal 32 in the third byte of every row.
        BeltDefaults::EmgTrov_AveragingWindowEMG = 50;
        BeltDefaults::EmgTrov_AccelerometerRange = BeltDefaults::ExG_Accelerometer_pm4;
        BeltDefaults::EmgTrov_GyroRange = BeltDefaults::ExG_Gyro_pm2000;
        const QByteArray message =
            gyroscope ? OrvanePackets::emgGyroSettingsMessage(EmgTroveGyroSettings(), variant)
                      : OrvanePackets::emgSettingsMessage(EmgTroveSettings(), variant);
        QCOMPARE(message.toHex(' '), packet.toHex(' '));
    }

    void buildsTheUnsignedPackets()
    {
        QCOMPARE(OrvanePackets::ledBytes(0, 255, 0), hex("00 00 FF 00"));
        QCOMPARE(OrvanePackets::ledBytes(1, 2, 3), hex("00 01 02 03"));
        // The level follows the 05 as two bytes, low byte first: the startup level of 150 is 96
        // 00, and 300 = 0x012C, set below, becomes 2C 01.
        QCOMPARE(OrvanePackets::leadOffPacket(), hex("05 96 00"));
        BeltDefaults::EcgTrov_LeadOffLevel_mV = 300;
        QCOMPARE(OrvanePackets::leadOffPacket(), hex("05 2C 01"));
        QCOMPARE(OrvanePackets::accelerometerScale(0), 1.0);
        QCOMPARE(OrvanePackets::accelerometerScale(2), 4.0);
        QCOMPARE(OrvanePackets::accelerometerScale(3), 8.0);
    }

    void signsPerKindOfDevice()
    {
        const QByteArray stop = OrvanePackets::stopMessage();
        const QByteArray belt = OrvanePackets::signedMessageBytes(stop, OrvaneCatalog::EEGBelt);
        const QByteArray emgSensor =
            OrvanePackets::signedMessageBytes(stop, OrvaneCatalog::EMGSensor);
        QCOMPARE(belt.size(), 33);
        QCOMPARE(quint8(belt.at(0)), quint8(0x02));
        // Both sensor kinds sign with one key and the belt with another; the message is the same,
        // so only the key can make the signatures differ.
        QCOMPARE(emgSensor, OrvanePackets::signedMessageBytes(stop, OrvaneCatalog::ECGSensor));
        QVERIFY(emgSensor != belt);
        // The digest, not the message, is what is encrypted.
        QVERIFY(OrvanePackets::signData(hex("03"), OrvaneCatalog::EEGBelt)
                != OrvanePackets::signData(stop, OrvaneCatalog::EEGBelt));
    }

    // FIPS-197 appendix C.1: AES-128 of one block; with a zero vector CBC's first block
    // is that block.
    void encryptsTheAesKnownAnswer()
    {
        const QByteArray key = hex("000102030405060708090a0b0c0d0e0f");
        const QByteArray plain = hex("00112233445566778899aabbccddeeff");
        // One full block in gives one block out, 32 hex digits: encrypt adds no padding block to
        // input that already fills its blocks. The 32-byte signatures rely on this.
        QCOMPARE(OrvaneSigner::Instance().encrypt(plain, key).toHex(),
                 QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
        // An incomplete last block is filled with zero bytes.
        QCOMPARE(OrvaneSigner::Instance().encrypt(plain.left(10), key),
                 OrvaneSigner::Instance().encrypt(plain.left(10) + QByteArray(6, '\0'), key));
        // A 15-byte key is refused with an empty result; it is not filled with zeros as short data
        // is.
        QVERIFY(OrvaneSigner::Instance().encrypt(plain, key.left(15)).isEmpty());
    }

    void matchesTheOpensslCommandLine_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("stop, belt") << int(OrvaneCatalog::EEGBelt) << OrvanePackets::stopMessage();
        QTest::newRow("stop, sensor") << int(OrvaneCatalog::EMGSensor)
                                      << OrvanePackets::stopMessage();
        QTest::newRow("16-channel settings")
            << int(OrvaneCatalog::EEGBelt) << OrvanePackets::settingsMessage(OrvaneSettings());
        QTest::newRow("21-channel settings")
            << int(OrvaneCatalog::EEGBelt) << OrvanePackets::settings21Message(OrvaneSettings21());
    }

    void matchesTheOpensslCommandLine()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, message);
        const QString openssl = QStandardPaths::findExecutable("openssl");
        if (openssl.isEmpty())
            QSKIP("openssl is not installed");
        const QString key = kind == OrvaneCatalog::EEGBelt ? keys()->getBeltSigningKey()
                                                           : keys()->getSensorSigningKey();
        const QByteArray digest = QCryptographicHash::hash(message, QCryptographicHash::Sha256);
        QProcess process;
        // -K takes the key as hex text, which is how the settings return it. The initial vector is
        // 32 zero digits, 16 bytes, and -nopad keeps openssl from adding a block, which would turn
        // 32 bytes of output into 48.
        process.start(openssl, {"enc", "-aes-128-cbc", "-K", key, "-iv", QString(32, '0'),
                                "-nopad"});
        QVERIFY(process.waitForStarted());
        process.write(digest);
        // openssl reads its input to the end, so with the channel left open it would wait for more
        // and waitForFinished would time out.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(OrvanePackets::signData(message, OrvaneCatalog::OrvaneType(kind)).toHex(),
                 process.readAllStandardOutput().toHex());
    }

    void signsWithAKeyFromTheSettings()
    {
        const QByteArray message = OrvanePackets::stopMessage();
        const QByteArray before = OrvanePackets::signData(message, OrvaneCatalog::EEGBelt);
        // The setting is in upper case and the expected key below in lower case: both must decode
        // to the same 16 bytes.
        keys()->setBeltSigningKey("000102030405060708090A0B0C0D0E0F");
        const QByteArray digest = QCryptographicHash::hash(message, QCryptographicHash::Sha256);
        QCOMPARE(OrvanePackets::signData(message, OrvaneCatalog::EEGBelt),
                 OrvaneSigner::Instance().encrypt(digest, hex("000102030405060708090a0b0c0d0e0f")));
        QVERIFY(OrvanePackets::signData(message, OrvaneCatalog::EEGBelt) != before);
    }

    void fallsBackToTheBuiltInKeyWithoutShowingABadOne_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("too short") << "00112233445566778899aabbccddee";
        QTest::newRow("not hexadecimal") << "00112233445566778899aabbccddeegg";
        // Without its colons this would be a valid 16-byte key, and QByteArray::fromHex skips such
        // characters by itself, so the check has to look at the text, 47 characters here, and not
        // only at the decoded bytes.
        QTest::newRow("with separators") << "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff";
    }

    void fallsBackToTheBuiltInKeyWithoutShowingABadOne()
    {
        QFETCH(QString, value);
        const QByteArray message = OrvanePackets::stopMessage();
        const QByteArray builtIn = OrvanePackets::signData(message, OrvaneCatalog::EMGSensor);
        ConsoleCapture console;
        keys()->setSensorSigningKey(value);
        QCOMPARE(OrvanePackets::signData(message, OrvaneCatalog::EMGSensor), builtIn);
        // One warning covers both the setting and the signing, and it names the setting only:
        // neither the rejected value nor the built-in key may reach the console.
        QCOMPARE(console.count("SensorSigningKey"), 1);
        QCOMPARE(console.count(value), 0);
        QCOMPARE(console.count(keys()->defaultSensorSigningKey()), 0);
    }

    void warnsInRussianToo()
    {
        // The literal, with its %1, is what the lookup goes by, so it has to change together with
        // the message it stands for. If a missing entry falls back to the English text, the
        // comparison below fails.
        const char* text = "The setting %1 is not 32 hexadecimal digits; the built-in key signs "
                           "the belt packets.";
        QVERIFY(LanguageContext::translate("OrvaneSigner", text, "ru-RU") != QString(text));
    }
};

TARVEX_TEST_MAIN(TestBeltPackets)
#include "tst_beltpackets.moc"
