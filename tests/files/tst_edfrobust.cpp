#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "files/edf/EdfHandleLayer.h"
#include "support/EdfFixture.h"
#include "support/TestMain.h"

// Damaged files: every open must end in a result code, and whatever opens must
// read without touching memory outside its buffers (run under ASan in the fuzz build).
class TestEdfRobust : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<edf_hdr_struct> header = std::make_unique<edf_hdr_struct>();
    QtMessageHandler previousHandler = nullptr;
    int opened = 0;

    static void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

    // Opens, reads everything the header promises, closes; false on an unexpected result.
    bool exercise(const QByteArray& bytes, QString& why)
    {
        const QString path = dir.filePath("damaged");
        // A new file each time: the file system flushes a file rewritten after truncation
        // when it closes, which a busy disk makes take seconds for each of thousands.
        QFile::remove(path);
        if (!EdfFixture::writeBytes(path, bytes)) {
            why = "cannot write";
            return false;
        }
        const int result = edfh_open_read(QFile::encodeName(path).constData(), header.get(),
                                          EDFH_ANNOTATIONS_ALL);
        if (result < 0) {
            const int code = header->filetype;
            const bool known = code == EDFH_ERR_FORMAT || code == EDFH_ERR_READ
                               || code == EDFH_ERR_DISCONTINUOUS;
            if (!known)
                why = QString("open returned %1").arg(code);
            // Every refusal as a format error names its reason.
            if (code == EDFH_ERR_FORMAT && !header->format_fault) {
                why = "format error without a reason";
                return false;
            }
            return known;
        }
        ++opened;
        const int handle = header->handle;
        QList<double> values;
        for (int s = 0; s < header->data_signals; ++s) {
            const qint64 total = header->signal_info[s].samples_in_file;
            values.resize(qMin<qint64>(total, 1 << 20) + 1);
            const int read = edfh_read_physical(handle, s, int(values.size()), values.data());
            if (read != qMin<qint64>(total, values.size())) {
                why = QString("signal %1 read %2 of %3").arg(s).arg(read).arg(total);
                edfh_close(handle);
                return false;
            }
            edfh_seek(handle, s, -3, 2);
            edfh_read_physical(handle, s, 10, values.data());
        }
        edf_annotation_struct annotation;
        for (qint64 i = 0; i < header->annotations_in_file; ++i) {
            if (edfh_get_annotation(handle, int(i), &annotation) != 0
                || qstrnlen(annotation.text, sizeof annotation.text) >= int(sizeof annotation.text)) {
                why = "annotation not readable";
                edfh_close(handle);
                return false;
            }
        }
        return edfh_close(handle) == 0;
    }

    static QList<QByteArray> samples()
    {
        return {EdfFixture::build(EdfFixture::standard(false)),
                EdfFixture::build(EdfFixture::standard(true))};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The header check logs every tolerated fault; thousands of lines say nothing here.
        previousHandler = qInstallMessageHandler(quiet);
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // A copy cut short anywhere opens with the records it holds whole, or is refused
    // with a reason when not one is whole.
    void truncatedFilesOpenToTheirLastWholeRecord()
    {
        for (const QByteArray& file : samples()) {
            const int headerBytes = file.mid(184, 8).trimmed().toInt();
            const int recordBytes = (int(file.size()) - headerBytes) / 4;
            for (int length = 0; length < file.size(); ++length) {
                QString why;
                opened = 0;
                QVERIFY2(exercise(file.left(length), why), qPrintable(why));
                const int whole = length < headerBytes ? 0 : (length - headerBytes) / recordBytes;
                const QString at = QString("at length %1").arg(length);
                QVERIFY2(opened == (whole > 0 ? 1 : 0), qPrintable(at));
                if (whole > 0) {
                    QVERIFY2(header->records_in_file == whole, qPrintable(at));
                    QVERIFY2(header->records_declared == 4, qPrintable(at));
                }
            }
        }
    }

    void flippedBytesNeverBreakTheReader()
    {
        opened = 0;
        for (const QByteArray& file : samples()) {
            for (int i = 0; i < file.size(); ++i) {
                for (const char mask : {char(0x01), char(0x20), char(0x80), char(0xFF)}) {
                    QByteArray bytes = file;
                    bytes[i] = char(bytes[i] ^ mask);
                    QString why;
                    QVERIFY2(exercise(bytes, why),
                             qPrintable(QString("byte %1 ^ %2: %3").arg(i).arg(int(uchar(mask)))
                                            .arg(why)));
                }
            }
        }
        // Flips inside sample data leave the file valid, so many must still open.
        QVERIFY(opened > 1000);
    }

    // Random bytes drawn mostly from the annotation-list alphabet, written into the
    // annotation signals and the header.
    void randomDamageNeverBreaksTheReader()
    {
        static const char alphabet[] = {0x00, 0x14, 0x15, '+', '-', '.', '0', '1', '9',
                                        ' ', 'X', 'E', char(0xFF), char(0xC3)};
        QRandomGenerator random(20240611);
        for (const QByteArray& file : samples()) {
            const bool bdf = uchar(file[0]) == 0xFF;
            const int recordSize = (64 + 32 + 8) * (bdf ? 3 : 2) + 120;
            const int headerBytes = 5 * 256;
            for (int round = 0; round < 3000; ++round) {
                QByteArray bytes = file;
                const int changes = 1 + random.bounded(8);
                for (int c = 0; c < changes; ++c) {
                    int position = 0;
                    if (random.bounded(2) == 0) {
                        const int record = random.bounded(4);
                        position = headerBytes + record * recordSize + recordSize - 120
                                   + random.bounded(120);
                    } else {
                        position = random.bounded(headerBytes);
                    }
                    bytes[position] = alphabet[random.bounded(int(sizeof alphabet))];
                }
                QString why;
                QVERIFY2(exercise(bytes, why), qPrintable(QString("round %1: %2").arg(round).arg(why)));
            }
        }
    }

    void leavesNoHandleBehind()
    {
        QList<int> handles;
        for (int i = 0; i < EDFH_MAX_FILES; ++i) {
            const int handle = edfh_open_write(QFile::encodeName(dir.filePath(QString::number(i)))
                                                   .constData(), EDFH_FILETYPE_EDFPLUS, 0);
            QVERIFY(handle >= 0);
            handles << handle;
        }
        for (int handle : handles)
            edfh_close(handle);
    }
};

TARVEX_TEST_MAIN(TestEdfRobust)
#include "tst_edfrobust.moc"
