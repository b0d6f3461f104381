/*
 * Tests the dongle firmware updater from zip archive to flashed port without any hardware. Tests
 * build their archives with writeArchive, hand them to FirmwareArchive or to a
 * VideDeveUpdaterWidget, and check the images, buttons and status text that come out. Flashing
 * runs a shell script made by writeTool; the script logs its arguments and toolRuns reads them
 * back for comparison. The port lister, the file chooser and the DongleWaits values are shared by
 * the whole process, so the setup and cleanup slots install and restore them. Flash results arrive
 * through signals, so a spy has to exist before flashing starts.
 */
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "core/files/ZipArchive.h"
#include "devices/dongle/DonglePorts.h"
#include "devices/dongle/DongleWaits.h"
#include "devices/dongle/FirmwareArchive.h"
#include "devices/dongle/FirmwareFlasher.h"
#include "devices/dongle/Settings3x6.h"
#include "devices/dongle/VideDeveUpdaterWidget.h"
#include "support/TestMain.h"

#include "core/files/ZipArchive.h"
#include "widgets/properties/PropertyListControl.h"

namespace {

// One file of a test archive. With symlink set, bytes holds the target of the link instead of file
// content.
struct Entry
{
    QString name;
    QByteArray bytes;
    bool symlink = false;
};

using Entries = QList<Entry>;

// The four images of a board, as the firmware build names them.
Entries boardImages(const QString& folder = QString())
{
    // This order is not the image index order: the application comes first here but has index 3,
    // and the boot selector is element 2. Tests edit the list by position, so moving an entry
    // changes what removeAt(2), linked[0], upper[2] and mid(1) stand for.
    return {{folder + "tracker.ino.bin", QByteArray(3000, 'a')},
            {folder + "tracker.ino.bootloader.bin", QByteArray(200, 'b')},
            {folder + "boot_app0.bin", QByteArray(100, 'c')},
            {folder + "tracker.ino.partitions.bin", QByteArray(50, 'd')}};
}

// Stops at the first entry that cannot be added. Closing counts as well, so true means that the
// whole archive was finished.
bool writeArchive(const QString& path, const Entries& entries)
{
    ZipWriter zip(path);
    for (const Entry& entry : entries) {
        // 0120777 is the octal Unix mode of a symbolic link with full permissions; 0 sets no mode
        // for a plain file.
        if (!zip.addData(entry.name, entry.bytes, entry.symlink ? 0120777 : 0))
            return false;
    }
    return zip.close();
}

// A stand-in for the flashing tool: appends its arguments (one a line, then "--") to a
// file, prints a progress line and ends with the code of its script.
QString writeTool(const QString& folder, const QString& body)
{
    const QString path = folder + "/esptool";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The shell's printf repeats its format for each argument, which puts every argument on a line
    // of its own with "--" behind the last. Appending keeps earlier runs, and logging ahead of the
    // body records the arguments even of a run that then fails.
    file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" -- >> '" + (folder + "/args").toUtf8() + "'\n"
               + body.toUtf8() + "\n");
    file.close();
    // Without the owner's execute bit the dialog could not start the script as a program.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// The argument lists of every run of the tool, in order.
QList<QStringList> toolRuns(const QString& folder)
{
    // The log is created by the first run, so a missing file means that the tool never got that
    // far and the answer is an empty list.
    QFile file(folder + "/args");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The last list is always the one being filled. Each "--" opens another, so two complete runs
    // leave three lists, the third one empty.
    QList<QStringList> runs(1);
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line == "--")
            runs.append(QStringList());
        else if (!line.isEmpty())
            runs.last().append(QString::fromUtf8(line));
    }
    // Drops the list opened by the final "--". Arguments without a closing "--" would sit in that
    // list and be dropped with it.
    runs.removeLast();
    return runs;
}

// Tells the port rows from the dialog's other check boxes, such as "firmwareValid", by the dynamic
// property "port". The tests index the result, relying on it following the order of the port list.
QList<QCheckBox*> portBoxes(const QWidget& dialog)
{
    QList<QCheckBox*> boxes;
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
        if (box->property("port").isValid())
            boxes.append(box);
    }
    return boxes;
}

// Takes the first argument of each recorded emission, oldest first, so positions in the result can
// be compared to check the order of events.
QStringList texts(const QSignalSpy& spy)
{
    QStringList result;
    for (const QList<QVariant>& args : spy)
        result.append(args.first().toString());
    return result;
}

} // namespace

// The firmware dialog of the dongles: archives and their images, the port rows, opening
// an archive, and flashing through a stand-in tool whose end the dialog reports port by
// port.
class TestDongleUpdater : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The waits as they were before the first test. They are copied back before each test, so a
    // test may shorten a wait without affecting the next.
    DongleWaits savedWaits;

    // Returns an empty path when writing fails; such a path cannot be opened afterwards.
    QString archive(const QString& name, const Entries& entries)
    {
        const QString path = dir.filePath(name);
        return writeArchive(path, entries) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The updater unpacks into the temporary folder: this test's own.
        QVERIFY(QDir().mkpath(dir.filePath("tmp")));
        // On Unix, QDir::tempPath() reads TMPDIR, so this has to be set before a dialog unpacks
        // anything. The comparison below proves that the change took effect.
        qputenv("TMPDIR", dir.filePath("tmp").toUtf8());
        QCOMPARE(QDir::tempPath(), dir.filePath("tmp"));
        savedWaits = DongleWaits::Current();
        // Three fixed ports make the rows predictable on any machine. The Bluetooth one is there
        // to be left out, which leaves pts/7 as row 0 and ttyUSB1 as row 1.
        DonglePorts::SetLister([] {
            return QList<SerialPortEntry>({{"pts/7", "USB Serial", "FTDI"},
                                           {"rfcomm0", "Standard Serial over Bluetooth link", ""},
                                           {"ttyUSB1", "CP2102 USB to UART", "Silicon Labs"}});
        });
    }
    // Qt Test calls init before every test function and every data row, so changed waits are
    // undone even when the previous test failed halfway.
    void init() { DongleWaits::Current() = savedWaits; }
    void cleanupTestCase()
    {
        // Empty functions take out the test's own lister and chooser.
        DonglePorts::SetLister({});
        VideDeveUpdaterWidget::SetFileChooser({});
        DongleWaits::Current() = savedWaits;
    }

    void findsTheFourImages_data()
    {
        QTest::addColumn<Entries>("entries");
        // The expected image indices, ascending: 0 is the bootloader, 1 the partitions, 2 the boot
        // selector and 3 the application.
        QTest::addColumn<QList<int>>("images");
        QTest::newRow("top level") << boardImages() << QList<int>({0, 1, 2, 3});
        // Unpacking still has to succeed here; there is just no image to be found, because entries
        // inside a folder are not taken.
        QTest::newRow("inside a folder") << boardImages("fw/") << QList<int>();
        Entries noBoot = boardImages();
        noBoot.removeAt(2);
        QTest::newRow("boot selector missing") << noBoot << QList<int>({0, 1, 3});
        Entries extra = boardImages();
        extra << Entry{"notes.txt", "x"} << Entry{"README.md", "y"};
        QTest::newRow("other files ignored") << extra << QList<int>({0, 1, 2, 3});
        Entries linked = boardImages();
        // Element 0 is the application, so index 3 is the one missing from the result. The bytes
        // set next become the target of the link.
        linked[0].symlink = true;
        linked[0].bytes = "/etc/passwd";
        QTest::newRow("link is no image") << linked << QList<int>({0, 1, 2});
        Entries upper = boardImages();
        // Only the case of the name differs, and that is enough to lose index 2.
        upper[2].name = "BOOT_APP0.BIN";
        QTest::newRow("part names are exact") << upper << QList<int>({0, 1, 3});
    }

    void findsTheFourImages()
    {
        QFETCH(Entries, entries);
        QFETCH(QList<int>, images);
        // Extract takes the archive's bytes rather than a path, so the file is read whole first.
        const QByteArray bytes = [&] {
            QFile file(archive("images.gnf", entries));
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        QTemporaryDir out;
        QStringList written;
        QString error;
        QVERIFY2(FirmwareArchive::Extract(bytes, out.path(), &written, &error), qPrintable(error));
        const QMap<int, QString> found = FirmwareArchive::MatchImages(written);
        // QMap returns its keys in ascending order, so the order of the entries in the archive
        // does not matter here.
        QCOMPARE(found.keys(), images);
        for (const QString& path : found) {
            QCOMPARE(QFileInfo(path).absolutePath(), QDir(out.path()).absolutePath());
            // isFile() follows a link and would accept one that points to a regular file, hence
            // the separate question about links.
            QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        }
        // Rows without an application skip this. The 3000 bytes of 'a' occur only in that image,
        // so they prove both that it was unpacked whole and that it was matched to the right
        // index.
        if (found.contains(FirmwareArchive::Application)) {
            QFile application(found.value(FirmwareArchive::Application));
            QVERIFY(application.open(QIODevice::ReadOnly));
            QCOMPARE(application.readAll(), QByteArray(3000, 'a'));
        }
    }

    // Names that would land outside the folder, or in one of its sub-folders, are never
    // written; an image larger than any flash and a file that is no archive are refused.
    void unpacksNothingOutsideItsFolder_data()
    {
        QTest::addColumn<Entries>("entries");
        // readable is what Extract should return, and written lists the files expected in the
        // target folder afterwards. A skipped name is no error: such rows expect true together
        // with an empty list.
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("parent folder")
            << Entries{{"../evil.ino.bin", "x"}, {"..\\evil2.ino.bin", "x"}} << true
            << QStringList();
        // The test's own folder stands in for an absolute path, so a regression writes
        // nowhere else.
        QTest::newRow("absolute") << Entries{{"{root}/evil.ino.bin", "x"}} << true
                                  << QStringList();
        // The first name would stay inside the folder, yet its two dots are enough to have it
        // skipped. The second shows that one skipped entry does not end the unpacking.
        QTest::newRow("dots in a plain name")
            << Entries{{"a..ino.bin", "x"}, {"ok.ino.bin", "y"}} << true
            << QStringList({"ok.ino.bin"});
        QTest::newRow("drive") << Entries{{"C:evil.ino.bin", "x"}} << true << QStringList();
        // One byte above the limit, the smallest size that has to be refused. Unlike a bad name,
        // it fails the whole call.
        QTest::newRow("too large")
            << Entries{{"big.ino.bin", QByteArray(FirmwareArchive::MaxImageBytes + 1, '\0')}}
            << false << QStringList();
    }

    void unpacksNothingOutsideItsFolder()
    {
        QFETCH(Entries, entries);
        QFETCH(bool, readable);
        QFETCH(QStringList, written);
        QTemporaryDir root;
        // The temporary folder is only known at run time, so the data row carries a placeholder
        // that is filled in here.
        for (auto& entry : entries)
            entry.name.replace("{root}", root.path());
        QFile file(archive("evil.gnf", entries));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Unpacking goes one level below root, so that a name such as "../evil.ino.bin" would
        // leave its file in root, where the check below sees it.
        const QString folder = root.filePath("inner");
        QVERIFY(QDir().mkpath(folder));
        QStringList paths;
        QString error;
        QCOMPARE(FirmwareArchive::Extract(file.readAll(), folder, &paths, &error), readable);
        // An error text is expected exactly when Extract fails, so skipped names must leave it
        // empty.
        QCOMPARE(error.isEmpty(), readable);
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"inner"}));
        QCOMPARE(QDir(folder).entryList(QDir::Files), written);
    }

    void refusesWhatIsNoArchive()
    {
        QTemporaryDir out;
        QString error;
        // The data begins with the two letters that also begin a zip signature, so looking at
        // those alone would not be enough to refuse it.
        QVERIFY(!FirmwareArchive::Extract("PK but not really", out.path(), nullptr, &error));
        QCOMPARE(error, QString("The file is not a zip archive."));
    }

    // One row per serial port that is not a Bluetooth link, ticked where a dongle
    // reported its firmware version, which shows in green before the description.
    void listsThePortsWithTheirVersions()
    {
        VideDeveUpdaterWidget dialog({{"pts/7", "2.7"}}, nullptr);
        const QList<QCheckBox*> boxes = portBoxes(dialog);
        // The lister gives three ports; rfcomm0 is a Bluetooth link and gets no row.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0]->text(), QString("pts/7"));
        QCOMPARE(boxes[0]->toolTip(), QString("FTDI"));
        QVERIFY(boxes[0]->isChecked());
        QCOMPARE(boxes[1]->text(), QString("ttyUSB1"));
        // No version was passed for ttyUSB1, so its row starts unticked and its label holds the
        // description alone.
        QVERIFY(!boxes[1]->isChecked());
        QStringList labels;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            labels << label->text();
        QVERIFY(labels.contains("<span style=\"color: #3C0\">v2.7<span>  "
                                "<span style=\"color: #999\">USB Serial</span>"));
        QVERIFY(labels.contains("<span style=\"color: #999\">CP2102 USB to UART</span>"));
        // Without settings: no editor, and no archive can be opened.
        QVERIFY(!dialog.findChild<PropertyListControl*>());
        QVERIFY(!dialog.findChild<QPushButton*>("openButton")->isEnabled());
        QVERIFY(!dialog.findChild<QPushButton*>("flashButton")->isEnabled());
    }

    // The file dialog starts in the downloads, then where the last archive was; a valid
    // archive enables flashing with its images in index order; a cancelled second open has
    // removed the first archive's images and disables flashing again.
    void opensAnArchiveAndForgetsTheOldOne()
    {
        Settings3x6 settings(dir.filePath("grid-open.xml"));
        settings.reload();
        VideDeveUpdaterWidget dialog({}, &settings);
        QVERIFY(dialog.findChild<PropertyListControl*>());
        const QString path = archive("board.gnf", boardImages());
        QStringList folders;
        QStringList asked;
        QString answer = path;
        // The lambda refers to this test's local variables, so a later change of answer decides
        // what the next click returns. It must not be called after this test has ended.
        VideDeveUpdaterWidget::SetFileChooser(
            [&](QWidget*, const QString& caption, const QString& folder, const QString& filter) {
                folders << folder;
                asked << caption << filter;
                return answer;
            });
        dialog.findChild<QPushButton*>("openButton")->click();
        QCOMPARE(asked, QStringList({"Open firmware file", "VideDeve firmware (*.gnf)"}));
        // No archive has been opened with these settings yet, so the downloads folder is the
        // fallback.
        QCOMPARE(folders.value(0),
                 QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
        QCOMPARE(settings.getLastFirmwareFolder(), QFileInfo(path).absolutePath());
        QVERIFY(dialog.isFirmwareValid());
        QVERIFY(dialog.findChild<QCheckBox*>("firmwareValid")->isChecked());
        QCOMPARE(dialog.findChild<QLabel*>("firmwareFile")->text(), path);
        auto* flash = dialog.findChild<QPushButton*>("flashButton");
        QVERIFY(flash->isEnabled());
        const QString folder = dialog.extractionFolder();
        // The tooltip lists the images from index 0 to 3, although the archive stores the
        // application first and the partitions last.
        QCOMPARE(flash->toolTip(), QStringList({folder + "/tracker.ino.bootloader.bin",
                                                folder + "/tracker.ino.partitions.bin",
                                                folder + "/boot_app0.bin",
                                                folder + "/tracker.ino.bin"})
                                       .join('\n'));

        // An empty path is what a cancelled file dialog returns.
        answer.clear();
        dialog.findChild<QPushButton*>("openButton")->click();
        // The second dialog starts where the first archive was, because opening it stored that
        // folder in the settings.
        QCOMPARE(folders.value(1), QFileInfo(path).absolutePath());
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(dialog.images().isEmpty());
        QVERIFY(!flash->isEnabled());
        QVERIFY(!dialog.findChild<QCheckBox*>("firmwareValid")->isChecked());

        // mid(1) leaves out the application. Loading succeeds since the archive itself is sound,
        // but three images are not enough to enable flashing.
        QVERIFY(dialog.loadFirmware(archive("short.gnf", boardImages().mid(1))));
        QVERIFY(!dialog.isFirmwareValid());
        QVERIFY(!flash->isEnabled());
        const QString second = dialog.extractionFolder();
        // An incomplete set of images still has its folder on disk, and closing the dialog has to
        // remove that one too.
        QVERIFY(QFileInfo(second).isDir());
        dialog.close();
        QVERIFY(!QFileInfo::exists(second));
    }

    void reportsAnArchiveItCannotRead()
    {
        Settings3x6 settings(dir.filePath("grid-bad.xml"));
        VideDeveUpdaterWidget dialog({}, &settings);
        QVERIFY(!dialog.loadFirmware(dir.filePath("missing.gnf")));
        // Only the start is compared, so a reason may follow it without being fixed by this test.
        QVERIFY(dialog.statusText().startsWith(dir.filePath("missing.gnf") + " cannot be opened"));
        QFile junk(dir.filePath("junk.gnf"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a zip at all");
        junk.close();
        QVERIFY(!dialog.loadFirmware(junk.fileName()));
        QCOMPARE(dialog.statusText(),
                 junk.fileName() + " cannot be unpacked: The file is not a zip archive.");
        QVERIFY(!dialog.isFirmwareValid());

        // Images written before the archive turned out bad are removed at once.
        Entries partly = boardImages();
        // The oversized entry comes last, so the four good images stand ahead of it in the archive
        // when the failure occurs.
        partly << Entry{"huge.ino.bin", QByteArray(FirmwareArchive::MaxImageBytes + 1, '\0')};
        const QString bad = archive("partly.gnf", partly);
        QVERIFY(!dialog.loadFirmware(bad));
        QVERIFY(dialog.statusText().startsWith(bad + " cannot be unpacked: huge.ino.bin is larger"));
        QVERIFY(dialog.extractionFolder().isEmpty());
        QVERIFY(dialog.images().isEmpty());
        QVERIFY(!dialog.isFirmwareValid());
        // All dialogs of this test program unpack below the same temporary folder, so this also
        // notices a folder that an earlier test left behind.
        QCOMPARE(QDir(QDir::tempPath()).entryList({"tarvex-gnf-*"}, QDir::AllEntries), QStringList());
    }

    void readsTheProgressOfAWrite_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("progress");
        QTest::newRow("progress") << "Writing at 0x00010000... (45 %)\n" << "(45 %)";
        // A finished write gives no progress text, unlike one at 45 %.
        QTest::newRow("complete") << "Writing at 0x00010000... (100 %)\n" << "";
        // With two writes in one chunk, the expected text runs from the first percentage to just
        // before the second one, line break included.
        QTest::newRow("up to the next one")
            << "Writing at 0x1000... (45 %) \nWriting at 0x2000... (50 %)"
            << "(45 %) \nWriting at 0x2000...";
        QTest::newRow("not a write") << "Wrote 3000 bytes (45 %)" << "";
        QTest::newRow("not first") << "Connecting...\nWriting at 0x1000... (45 %)" << "";
        // The space between the number and the percent sign is required; without it the line does
        // not count as progress.
        QTest::newRow("no percent") << "Writing at 0x1000... (45%)" << "";
    }

    void readsTheProgressOfAWrite()
    {
        QFETCH(QString, output);
        QFETCH(QString, progress);
        QCOMPARE(FirmwareFlasher::ProgressOf(output), progress);
    }

    // Each ticked port runs the tool with its argument list; the status follows its
    // progress and ends in "Done!" only when every port succeeded.
    void flashesEveryTickedPort_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("succeeded");
        // The chip named in each expected run, in order. Two entries mean one run per port; four
        // mean that each port was tried twice.
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("status");
        // The doubled percent sign is for the shell's printf, which prints a single one. The
        // doubled backslash keeps \n intact for the shell to interpret.
        QTest::newRow("both succeed") << "printf 'Writing at 0x00001000... (45 %%)\\n'\nexit 0"
                                      << true << QStringList({"esp32", "esp32"}) << "Done!";
        // The tool is called with --chip, the chip, --port and the port, so $4 in the script is
        // the port and $2 the chip.
        QTest::newRow("second fails")
            << "printf 'Writing at 0x00001000... (45 %%)\\n'\n"
               "case \"$4\" in ttyUSB1) exit 2;; esac\nexit 0"
            << false << QStringList({"esp32", "esp32"})
            << "ttyUSB1: the flashing tool ended with code 2.";
        // The first attempt as esp32 fails with a message naming the ESP32-S3, and the same port
        // is run again as esp32s3. The second port starts from esp32 again: what was learned on
        // the first is not carried over.
        QTest::newRow("an S3 board")
            << "printf 'Writing at 0x00001000... (45 %%)\\n'\n"
               "[ \"$2\" = esp32s3 ] && exit 0\n"
               "printf 'A fatal error occurred: This chip is ESP32-S3 not ESP32.\\n'\nexit 2"
            << true << QStringList({"esp32", "esp32s3", "esp32", "esp32s3"}) << "Done!";
        // There is one retry per port and no more, even though the message appears again. Each
        // failed port adds its own line to the status.
        QTest::newRow("still wrong after the retry")
            << "printf 'Writing at 0x00001000... (45 %%)\\n'\n"
               "printf 'This chip is ESP32-S3 not ESP32.\\n'\nexit 2"
            << false << QStringList({"esp32", "esp32s3", "esp32", "esp32s3"})
            << "pts/7: the flashing tool ended with code 2.\n"
               "ttyUSB1: the flashing tool ended with code 2.";
    }

    void flashesEveryTickedPort()
    {
        QFETCH(QString, script);
        QFETCH(bool, succeeded);
        QFETCH(QStringList, chips);
        QFETCH(QString, status);
        QTemporaryDir toolDir;
        Settings3x6 settings(dir.filePath("grid-flash.xml"));
        settings.setFlashToolPath(writeTool(toolDir.path(), script));
        VideDeveUpdaterWidget dialog({{"pts/7", "2.7"}}, &settings);
        QVERIFY(dialog.loadFirmware(archive("flash.gnf", boardImages())));
        // pts/7 is ticked already because its version is known; this adds ttyUSB1 as the second
        // port.
        portBoxes(dialog)[1]->setChecked(true);
        QSignalSpy statuses(&dialog, &VideDeveUpdaterWidget::statusChanged);
        QSignalSpy finished(&dialog, &VideDeveUpdaterWidget::flashFinished);
        dialog.findChild<QPushButton*>("flashButton")->click();
        QVERIFY(dialog.isFlashing());
        QVERIFY(finished.wait(TestWaitGuardMs));
        QCOMPARE(finished.first().first().toBool(), succeeded);
        QCOMPARE(dialog.statusText(), status);
        const QStringList shown = texts(statuses);
        // The tool's last lines may come in the same chunk as its progress.
        auto shows = [&shown](const QString& start) {
            return std::any_of(shown.cbegin(), shown.cend(),
                               [&](const QString& text) { return text.startsWith(start); });
        };
        QVERIFY2(shows("1/2(45 %)") && shows("2/2(45 %)"), qPrintable(shown.join(" | ")));
        // indexOf compares whole texts, so this is about the bare counters without a percentage:
        // the second port's has to come after the first's.
        QVERIFY(shown.indexOf("1/2") < shown.indexOf("2/2"));

        const QList<QStringList> runs = toolRuns(toolDir.path());
        QCOMPARE(runs.size(), chips.size());
        // With four runs each port appears twice in a row, so a retry happens before the next port
        // gets its turn.
        const QStringList ports = chips.size() == 2 ? QStringList({"pts/7", "ttyUSB1"})
                                                    : QStringList({"pts/7", "pts/7", "ttyUSB1",
                                                                   "ttyUSB1"});
        for (int i = 0; i < runs.size(); ++i) {
            const auto chip = chips[i] == "esp32" ? FirmwareFlasher::Chip::Esp32
                                                  : FirmwareFlasher::Chip::Esp32S3;
            // The expected lists are built from the dialog's current images, which therefore have
            // to outlive the flashing.
            QCOMPARE(runs[i], FirmwareFlasher::Arguments(ports[i], dialog.images(), chip));
        }
        // The button is usable again after the last port, also in the rows that end with a
        // failure.
        QVERIFY(dialog.findChild<QPushButton*>("flashButton")->isEnabled());
    }

    void writesTheArgumentsTheToolExpects()
    {
        // The index decides the flash offset: for the ESP32, 0 goes to 0x1000, 1 to 0x8000, 2 to
        // 0xe000 and 3 to 0x10000.
        const QMap<int, QString> images = {{0, "/f/b.bin"}, {1, "/f/p.bin"}, {2, "/f/a.bin"},
                                           {3, "/f/i.bin"}};
        QCOMPARE(FirmwareFlasher::Arguments("COM5", images, FirmwareFlasher::Chip::Esp32),
                 QStringList({"--chip", "esp32", "--port", "COM5", "--baud", "1500000",
                              "--before", "default_reset", "--after", "hard_reset",
                              "write_flash", "-z", "--flash_mode", "dio", "--flash_freq", "80m",
                              "--flash_size", "4MB", "0x1000", "/f/b.bin", "0x8000", "/f/p.bin",
                              "0xe000", "/f/a.bin", "0x10000", "/f/i.bin"}));
        const QStringList s3 =
            FirmwareFlasher::Arguments("COM5", images, FirmwareFlasher::Chip::Esp32S3);
        QCOMPARE(s3.mid(0, 6), QStringList({"--chip", "esp32s3", "--port", "COM5", "--baud",
                                            "921600"}));
        // Eighteen strings come before the first offset, so position 18 holds the bootloader's
        // offset. It is 0x0 on the S3 instead of 0x1000.
        QCOMPARE(s3.mid(18, 2), QStringList({"0x0", "/f/b.bin"}));
    }

    // A tool that cannot start or stays silent fails its port; the next port still runs.
    void reportsAToolThatDoesNotRun()
    {
        Settings3x6 settings(dir.filePath("grid-missing.xml"));
        // Nothing creates this file, so the process fails to start.
        settings.setFlashToolPath(dir.filePath("no-such-tool"));
        VideDeveUpdaterWidget missing({{"pts/7", "2.7"}}, &settings);
        QVERIFY(missing.loadFirmware(archive("m.gnf", boardImages())));
        QSignalSpy ended(&missing, &VideDeveUpdaterWidget::flashFinished);
        missing.flashDevices();
        // The spy waits for an emission made after this call begins, so a failed start must be
        // reported from the event loop and not from within flashDevices().
        QVERIFY(ended.wait(TestWaitGuardMs));
        QCOMPARE(ended.first().first().toBool(), false);
        const QString notStarted =
            "pts/7: the flashing tool " + dir.filePath("no-such-tool") + " could not be started";
        QVERIFY2(missing.statusText().startsWith(notStarted), qPrintable(missing.statusText()));

        QTemporaryDir toolDir;
        // exec replaces the shell by sleep, so stopping the tool's process stops the sleep as well
        // and leaves no child behind.
        const QString tool = writeTool(toolDir.path(),
                                       "case \"$4\" in pts/7) exec sleep 30;; esac\nexit 0");
        // The silence that stops a tool is set well above what starting and ending one that
        // says nothing takes here, measured in this run: a loaded machine can take longer than
        // a fixed fraction of a second, and the port after the silent one must run to its end.
        QElapsedTimer control;
        control.start();
        QProcess quiet;
        // The port "control" matches no case of the script, so this run logs its arguments and
        // exits at once: the cost of a quiet run.
        quiet.start(tool, {"--chip", "esp32", "--port", "control"});
        QVERIFY(quiet.waitForFinished(TestWaitGuardMs));
        // Five times the measured time, rounded down to 100 ms, plus 500, and at least 1000. A run
        // of 130 ms gives 650, then 600, then 1100; one of 20 ms gives 600 and is raised to 1000.
        // The rounding keeps the seconds in the status at one decimal.
        const int silenceMs = int(std::max<qint64>(1000, 5 * control.elapsed() / 100 * 100 + 500));
        // Removes what the control run logged, so that toolRuns sees only the runs started by the
        // dialog.
        QFile::remove(toolDir.filePath("args"));
        DongleWaits::Current().toolSilenceMs = silenceMs;
        settings.setFlashToolPath(tool);
        VideDeveUpdaterWidget silent({{"pts/7", "2.7"}}, &settings);
        QVERIFY(silent.loadFirmware(archive("s.gnf", boardImages())));
        portBoxes(silent)[1]->setChecked(true);
        QSignalSpy silentEnded(&silent, &VideDeveUpdaterWidget::flashFinished);
        silent.flashDevices();
        QVERIFY(silentEnded.wait(TestWaitGuardMs));
        QCOMPARE(silentEnded.first().first().toBool(), false);
        QCOMPARE(silent.statusText(),
                 QString("pts/7: the flashing tool said nothing for %1 s and was stopped.")
                     .arg(silenceMs / 1000.0));
        // The next port ran to its end; the silent run may be stopped on a loaded machine
        // before it has written its arguments down.
        const QList<QStringList> runs = toolRuns(toolDir.path());
        QVERIFY(!runs.isEmpty());
        // Argument 3 is the port. value() gives an empty string for a shorter list, so an
        // incomplete run fails the comparison instead of reading past the end.
        QCOMPARE(runs.last().value(3), QString("ttyUSB1"));
    }

    // The ports go back to the receiver when the dialog returns: not while a tool runs.
    void staysOpenWhileFlashing()
    {
        QTemporaryDir toolDir;
        const QString go = toolDir.filePath("go");
        Settings3x6 settings(dir.filePath("grid-busy.xml"));
        // The script reports 10 % and then polls for the file "go", so the test decides when the
        // tool ends.
        settings.setFlashToolPath(writeTool(
            toolDir.path(),
            "printf 'Writing at 0x1000... (10 %%)\\n'\n"
            "while [ ! -e '" + go + "' ]; do sleep 0.02; done"));
        VideDeveUpdaterWidget dialog({{"pts/7", "2.7"}}, &settings);
        QVERIFY(dialog.loadFirmware(archive("busy.gnf", boardImages())));
        const QString folder = dialog.extractionFolder();
        dialog.show();
        QSignalSpy finished(&dialog, &VideDeveUpdaterWidget::flashFinished);
        dialog.flashDevices();
        // Waits until the tool is known to be running, so that the attempts to close below really
        // fall into the flashing.
        QTRY_COMPARE(dialog.statusText(), QString("1/1(10 %)"));
        // Both ways out are tried, reject() and close(). The dialog has to stay visible, with its
        // images still on disk for the tool.
        dialog.reject();
        QVERIFY(!dialog.close());
        QVERIFY(dialog.isVisible());
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(!dialog.findChild<QPushButton*>("flashButton")->isEnabled());
        QVERIFY(!dialog.findChild<QPushButton*>("openButton")->isEnabled());
        // Creating the file is enough; the script only tests that it exists and then ends with
        // code 0.
        QFile(go).open(QIODevice::WriteOnly);
        QVERIFY(finished.wait(TestWaitGuardMs));
        QCOMPARE(dialog.statusText(), QString("Done!"));
        // With the tool gone the same call is accepted, and closing removes the unpacked images.
        QVERIFY(dialog.close());
        QVERIFY(!QFileInfo::exists(folder));
    }
};

// The test class is declared in a source file, so the moc output has to be included below it.
TARVEX_TEST_MAIN(TestDongleUpdater)
#include "tst_dongleupdater.moc"
