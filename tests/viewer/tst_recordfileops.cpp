#include "ExportFixture.h"
#include "ViewerFixture.h"
#include "support/MenuEntries.h"
#include "support/MessageBoxCatcher.h"
#include "support/ModalDriver.h"
#include "support/PauseWatch.h"
#include "support/RecordFixture.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/WidgetGrab.h"
#include "support/XlsxReadBack.h"

#include "core/files/ZipArchive.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "files/edf/EDFWriter.h"
#include "files/edf/EdfAnnotationFile.h"
#include "frame/experiment/ExperimentInfo.h"
#include "frame/studio/AbstractStudioSettings.h"
#include "files/export/FileNames.h"
#include "viewer/export/DataExportWidget.h"
#include "viewer/export/FileExportData.h"
#include "viewer/graphic/OfflineSignalGraphic.h"
#include "viewer/record/RecordShell.h"
#include "viewer/report/RecordSpectralExportDialog.h"
#include "viewer/report/RecordSpectralExportSettings.h"
#include "widgets/properties/DirectJumpSlider.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include <sys/resource.h>
#include <memory>

// The record page's file operations: its menu, copies of record files, the zip archive,
// the file information dialog, the titles of sources, and the ways into the exports and
// reports.
class TestRecordFileOps : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<FixtureModel> model;
    int folders = 0;

    // A record folder named like the live page names them.
    QString newFolder()
    {
        const QString folder =
            dir.filePath(QString("%1/2024.05.01-10.00.00").arg(++folders));
        QDir().mkpath(folder);
        return QDir(folder).canonicalPath() + "/";
    }

    static bool edf(const QString& path, int seconds = 3,
                    const QList<EdfFixtureAnnotation>& annotations = {})
    {
        return RecordFixture::writeSignals(path, {"O1", "O2"}, 100, seconds, annotations);
    }

    static bool accFile(const QString& path)
    {
        EdfFixtureSpec spec = RecordFixture::signalSpec({"ax", "ay", "gx"}, 25, 3);
        spec.bdf = true;
        return EdfFixture::write(path, spec);
    }

    // Dev1.edf with its accelerometer file in a record folder titled "Rest".
    QString deviceRecord(const QStringList& records = {"Dev1.edf"})
    {
        const QString folder = newFolder();
        if (!edf(folder + "Dev1.edf", 3, {{1.0, -1, "Stimulus"}}) || !accFile(folder + "Dev1-acc.bdf"))
            return QString();
        return RecordFixture::writeExperiment(folder, records, {}, "Rest");
    }

    static QByteArray bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QMap<QString, QByteArray> zipContents(const QString& path)
    {
        QMap<QString, QByteArray> contents;
        ZipReader zip(bytes(path));
        for (bool more = zip.first(); more; more = zip.next()) {
            QByteArray data;
            if (zip.readCurrent(&data, 1 << 26))
                contents.insert(zip.current().name, data);
        }
        return contents;
    }

    static std::unique_ptr<QMenu> pageMenu(PageViewRecord& page)
    {
        auto menu = std::make_unique<QMenu>();
        if (!page.fillMenu(menu.get()))
            return nullptr;
        return menu;
    }

    // The text a button shows for its text: "&&" is one "&", a single "&" marks the
    // shortcut key and is not shown.
    static QString shownText(const QString& text)
    {
        QString shown;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == '&' && i + 1 < text.size())
                ++i;
            shown.append(text[i]);
        }
        return shown;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        model = std::make_unique<FixtureModel>();
        model->init();
        model->studioSettings()->setExportBehavior(AbstractStudioSettings::OnExportDoNothing);
        RecordScenePanel::setFactory(
            [](QWidget* parent) { return std::make_unique<FakeScene>(parent); });
    }

    void menuOfASignalRecord()
    {
        const QString exml = deviceRecord();
        QVERIFY(!exml.isEmpty());
        auto page = shownPage(exml);
        QVERIFY(page);
        QCOMPARE(page->exportFileList(),
                 QStringList({page->signalFileList()[0], QFileInfo(exml).path() + "/Dev1-acc.bdf"}));
        QCOMPARE(page->defaultExportName(), "Rest-2024.05.01-10.00.00");
        auto menu = pageMenu(*page);
        QVERIFY(menu);
        QCOMPARE(menuTexts(menu.get()),
                 QStringList({"Show containing folder", "Отчёт", "Export to spreadsheet",
                              "Отчёт по спектральным показателям", "-", "Download file", "-",
                              "Download all as .zip", "-", "-"}));
        QMenu* downloads = menuEntry(menu.get(), "Download file")->menu();
        QVERIFY(downloads);
        menu->adjustSize();
        WidgetGrab::grab(*menu, "record-menu");
        QCOMPARE(menuTexts(downloads), QStringList({"Dev1.edf", "Dev1-acc.bdf"}));

        ExportFixture::Shell shell;
        menuEntry(menu.get(), "Show containing folder")->trigger();
        QCOMPARE(shell.revealed.size(), 1);
        QCOMPARE(shell.revealed[0].second, exml);
        menuEntry(downloads, "Dev1-acc.bdf")->trigger();
        menuEntry(menu.get(), "Download all as .zip")->trigger();
        QCOMPARE(shell.requests.size(), 2);
        QCOMPARE(shell.requests[0].caption, QString("Save"));
        QCOMPARE(shell.requests[0].proposal, QString("Rest-2024.05.01-10.00.00-Dev1-acc.bdf"));
        QCOMPARE(shell.requests[0].filters, QString("File (*.bdf)"));
        QCOMPARE(shell.requests[1].caption, QString("Save zip"));
        QCOMPARE(shell.requests[1].proposal, QString("Rest-2024.05.01-10.00.00.zip"));
        QCOMPARE(shell.requests[1].filters, QString("Zip-archive (*.zip)"));

        // The source menu offers the title and the file information of a signal file.
        QMenu* sourceMenu = page->buildSourceMenu(page->signalFileList()[0]);
        const QStringList texts = menuTexts(sourceMenu);
        QCOMPARE(texts.mid(texts.size() - 3), QStringList({"Rename", "-", "File info"}));
        QVERIFY(menuEntry(sourceMenu, "Rename")->isEnabled());
        delete sourceMenu;
    }

    void menuOfOtherFiles()
    {
        const QString folder = newFolder();
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QVERIFY(picture.save(folder + "photo.png"));
        auto page = shownPage(folder + "photo.png");
        QVERIFY(page);
        auto menu = pageMenu(*page);
        QCOMPARE(menuTexts(menu.get()),
                 QStringList({"Show containing folder", "-", "Download file", "-", "-"}));

        // A file opened alone proposes names starting with the file's own name; its
        // suffix is written as the file has it in the filter, in lower case in the name.
        QVERIFY(edf(folder + "Dev2.EDF"));
        auto single = shownPage(folder + "Dev2.EDF");
        QVERIFY(single);
        ExportFixture::Shell shell;
        auto singleMenu = pageMenu(*single);
        menuEntry(singleMenu.get(), "Download file")->trigger();
        QCOMPARE(shell.requests.last().proposal, QString("Dev2.EDF-Dev2.edf"));
        QCOMPARE(shell.requests.last().filters, QString("File (*.EDF)"));
        QMenu* sourceMenu = single->buildSourceMenu(folder + "Dev2.EDF");
        QVERIFY(!menuEntry(sourceMenu, "Rename")->isEnabled());
        delete sourceMenu;

        PageViewRecord empty;
        QVERIFY(!empty.fillMenu(nullptr));
        QMenu none;
        QVERIFY(empty.fillMenu(&none));
        QVERIFY(none.actions().isEmpty());
    }

    void downloadCopiesTheFileOrSaysWhyNot()
    {
        const QString exml = deviceRecord();
        auto page = shownPage(exml);
        QVERIFY(page);
        const QString source = page->signalFileList()[0];
        ExportFixture::Shell shell;
        QVERIFY(!page->downloadFile("Dev1.edf", source));
        shell.answer = dir.filePath("copy.edf");
        QVERIFY(page->downloadFile("Dev1.edf", source));
        QCOMPARE(bytes(shell.answer), bytes(source));

        MessageBoxCatcher boxes;
        shell.answer = ExportFixture::unwritablePath(dir.path(), "copy.edf");
        QVERIFY(!page->downloadFile("Dev1.edf", source));
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.shown[0].text.contains(shell.answer));
        // A source that went away keeps an older copy as it was.
        shell.answer = dir.filePath("copy.edf");
        QVERIFY(!page->downloadFile("gone.edf", dir.filePath("gone.edf")));
        QCOMPARE(bytes(shell.answer), bytes(source));
    }

    void zipOfARecordFolderHoldsItsFiles()
    {
        const QString exml = deviceRecord();
        const QString folder = QFileInfo(exml).path() + "/";
        QDir().mkpath(folder + "notes");
        QFile note(folder + "notes/readme.txt");
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("rest with eyes closed");
        note.close();
        auto page = shownPage(exml);
        QVERIFY(page);
        ExportFixture::Shell shell;
        // Saved inside the record folder: the archive does not take itself in.
        shell.answer = folder + "record.zip";
        QVERIFY(page->zipRecord());
        const QMap<QString, QByteArray> contents = zipContents(shell.answer);
        QCOMPARE(contents.keys(), QStringList({"Dev1-acc.bdf", "Dev1.edf", "Experiment.exml",
                                               "notes/readme.txt"}));
        QCOMPARE(contents["Dev1.edf"], bytes(folder + "Dev1.edf"));
        QCOMPARE(contents["notes/readme.txt"], QByteArray("rest with eyes closed"));

        MessageBoxCatcher boxes;
        shell.answer = ExportFixture::unwritablePath(dir.path(), "record.zip");
        QVERIFY(!page->zipRecord());
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.shown[0].text.startsWith("The zip archive"));
    }

    void zipOfASingleFileHoldsItsDownloadsOnly()
    {
        const QString folder = newFolder();
        QVERIFY(edf(folder + "dev.edf") && accFile(folder + "dev-acc.bdf"));
        QVERIFY(edf(folder + "other.edf"));
        auto page = shownPage(folder + "dev.edf");
        QVERIFY(page);
        ExportFixture::Shell shell;
        shell.answer = dir.filePath("single.zip");
        QVERIFY(page->zipRecord());
        QCOMPARE(shell.requests.last().proposal, QString("dev.edf.zip"));
        QCOMPARE(zipContents(shell.answer).keys(), QStringList({"dev-acc.bdf", "dev.edf"}));
    }

    // The annotation file a recording names goes with it: in the download list and the
    // zip, and beside a downloaded copy under the copy's name. A copy written over an older
    // one replaces the older one's annotation file too, so no stale one stays at its name;
    // a file of that name that is not the older copy's is never written over, and then
    // nothing is copied. A file of that name the recording does not name stays out.
    void aRecordingTravelsWithTheAnnotationFileItNames()
    {
        const QString folder = newFolder();
        const auto record = [&folder](const QString& name, const QString& mark) {
            EDFWriter writer(folder + name, QList<QString>{"O1"}, 100, {}, {});
            // Records of less room than the long mark, which then goes beside them.
            writer.setAnnotationRoom(1024);
            writer.writeData(QList<QList<float>>{QList<float>(100, 1.0f)});
            QVERIFY(writer.addMark(mark, 500));
            QVERIFY(writer.close(true));
        };
        const QString longMark(4000, QLatin1Char('w'));
        record("dev.edf", longMark);
        // Two recordings start at different moments: a copy of the one's annotation file,
        // whose start is the one's, is then provably not the other's.
        const qint64 devRecorded = QDateTime::currentMSecsSinceEpoch();
        QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > devRecorded);
        record("other.edf", "short");
        QVERIFY(QFile::copy(folder + "dev-annotations.edf", folder + "other-annotations.edf"));
        auto page = shownPage(folder + "dev.edf");
        QVERIFY(page);
        QVERIFY(page->downloadFileList().contains(folder + "dev-annotations.edf"));
        ExportFixture::Shell shell;
        shell.answer = dir.filePath("dev-single.zip");
        QVERIFY(page->zipRecord());
        QCOMPARE(zipContents(shell.answer).keys(),
                 QStringList({"dev-annotations.edf", "dev.edf"}));
        auto other = shownPage(folder + "other.edf");
        QVERIFY(other);
        QVERIFY(!other->downloadFileList().contains(folder + "other-annotations.edf"));

        const QString copy = dir.filePath("travel.edf");
        shell.answer = copy;
        QVERIFY(page->downloadFile("dev.edf", folder + "dev.edf"));
        QCOMPARE(EdfAnnotationFile::CompanionOf(copy), dir.filePath("travel-annotations.edf"));
        EDFReader copied(copy);
        QVERIFY(copied.open());
        QCOMPARE(copied.getAnnotations().values(), QStringList{longMark});
        copied.close();
        // The plain recording over the copy: the copy's annotation file goes with the copy.
        QVERIFY(other->downloadFile("other.edf", folder + "other.edf"));
        QVERIFY(!QFile::exists(dir.filePath("travel-annotations.edf")));
        EDFReader replaced(copy);
        QVERIFY(replaced.open());
        QCOMPARE(replaced.getAnnotations().values(), QStringList{"short"});
        replaced.close();

        // A user's file at the name the annotation file would take.
        const QString blocked = dir.filePath("blocked.edf");
        QVERIFY(TestFiles::write(dir.filePath("blocked-annotations.edf"), "user's"));
        MessageBoxCatcher boxes;
        shell.answer = blocked;
        QVERIFY(!page->downloadFile("dev.edf", folder + "dev.edf"));
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown[0].text.contains(dir.filePath("blocked-annotations.edf")),
                 qPrintable(boxes.shown[0].text));
        QVERIFY(!QFile::exists(blocked));
        QCOMPARE(bytes(dir.filePath("blocked-annotations.edf")), QByteArray("user's"));
    }

    void fileInfoShowsHeaderAndAnnotations()
    {
        const QString folder = newFolder();
        EdfFixtureSpec spec = RecordFixture::signalSpec(
            {"O1", "O2"}, 100, 4,
            {{0.5, -1, "Sync start"}, {1.5, -1, "<i>Stim</i> & go"}, {3.0, -1, "Rest"}});
        spec.patient = "X M 02-MAY-1951 Anna_<B>";
        spec.recording = "Startdate 01-MAY-2024 X X Amp&1";
        spec.startDate = "01.05.24";
        spec.startTime = "10.20.30";
        QVERIFY(EdfFixture::write(folder + "info.edf", spec));
        auto page = shownPage(folder + "info.edf");
        QVERIFY(page);

        // The call returns with the dialog up: no menu or command waits for it.
        page->showFileInfo(folder + "info.edf");
        QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!EDFReaderDepo::Instance()->holders(folder + "info.edf").contains(
            PageViewRecord::InfoKey));
        QCOMPARE(dialog->windowTitle(), QString("File info: info.edf"));
        const QString table = dialog->findChild<QLabel*>("fileInfoText")->text();
        WidgetGrab::grab(*dialog, "file-info-dialog");
        QVERIFY(table.contains("Male"));
        QVERIFY2(table.contains("Code</td><td>?</td>"), qPrintable(table));
        QVERIFY(table.contains("Anna &lt;B&gt;") || table.contains("Anna_&lt;B&gt;"));
        QVERIFY(table.contains("Amp&amp;1"));
        QVERIFY(!table.contains("<B>"));
        QVERIFY(table.contains("2024-05-01 10:20:30"));
        QVERIFY(table.contains("100 Hz"));
        QVERIFY(table.contains("O1, O2"));
        QVERIFY(table.contains("00:04.000 (4 s)"));
        // The rows as a screen reader hears them: named by their time, the text as it stands
        // read as the description; the sync mark is not listed.
        auto* list = dialog->findChild<QListView*>();
        QVERIFY(list);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), QString("Annotations"));
        QStringList rows;
        for (int i = 0; i < face->childCount(); ++i) {
            QAccessibleInterface* row = face->child(i);
            rows << row->text(QAccessible::Name) + " | " + row->text(QAccessible::Description);
        }
        QCOMPARE(rows, QStringList({"Annotation at 00:01.500 | <i>Stim</i> & go",
                                    "Annotation at 00:03.000 | Rest"}));
        // A click on the last annotation moves the page there and closes the dialog.
        const QModelIndex last = list->model()->index(1, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(last).center());
        QCOMPARE(page->slider()->value(), 3000);
        QTRY_VERIFY(!dialog);

        // Enter on a row does the same.
        page->showFileInfo(folder + "info.edf");
        dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        list = dialog->findChild<QListView*>();
        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(page->slider()->value(), 1500);
        QTRY_VERIFY(!dialog);

        // So does a row's press from the accessibility bus, where a screen reader picks it.
        page->showFileInfo(folder + "info.edf");
        dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        face = QAccessible::queryAccessibleInterface(dialog->findChild<QListView*>());
        QVERIFY(face && face->childCount() == 2);
        QAccessibleActionInterface* press = face->child(1)->actionInterface();
        QVERIFY(press);
        QVERIFY2(press->actionNames().contains(QAccessibleActionInterface::pressAction()),
                 qPrintable(press->actionNames().join(", ")));
        QCOMPARE(face->indexOfChild(face->child(1)), 1);
        press->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(page->slider()->value(), 3000);
        QTRY_VERIFY(!dialog);

        // A file that does not read shows nothing.
        QFile junk(folder + "junk.edf");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("no header");
        junk.close();
        // Whatever modal window comes next is answered: the probe, when no dialog came.
        auto seen = std::make_shared<QStringList>();
        driveModal<QDialog>([seen](QDialog* dialog) {
            seen->append(dialog->windowTitle());
            dialog->reject();
            return true;
        });
        page->showFileInfo(folder + "junk.edf");
        QDialog probe;
        probe.setWindowTitle("probe");
        probe.exec();
        QCOMPARE(*seen, QStringList{"probe"});
    }

    // A record with a day's worth of marks opens its file information as a few do: the
    // dialog holds the same widgets whatever the count, and its CPU time grows far less than
    // the count does (measured against a file of a hundredth of the marks, in turns).
    void fileInfoOfManyAnnotationsOpensAsFastAsOfAFew()
    {
        const auto file = [this](int count) {
            QList<EdfFixtureAnnotation> marks;
            for (int i = 0; i < count; ++i)
                marks.append({i * 0.1, -1, "Blink #" + QByteArray::number(i)});
            const QString path = newFolder() + "blinks.edf";
            return RecordFixture::writeSignals(path, {"O1"}, 10, 1000, marks) ? path : QString();
        };
        const QString many = file(9430);
        const QString few = file(94);
        QVERIFY(!many.isEmpty() && !few.isEmpty());
        auto manyPage = shownPage(many);
        auto fewPage = shownPage(few);
        QVERIFY(manyPage && fewPage);
        // The CPU time of opening the dialog and showing it once, its widgets and the page
        // faults it took (printed, so that a figure shows what memory it touched).
        long manyFaults = 0;
        long fewFaults = 0;
        const auto faults = [] {
            rusage usage{};
            getrusage(RUSAGE_THREAD, &usage);
            return usage.ru_minflt + usage.ru_majflt;
        };
        const auto open = [&faults](PageViewRecord& page, const QString& path, int* widgets,
                                    long* pageFaults) {
            const long faultsBefore = faults();
            const qint64 before = threadCpuUs();
            page.showFileInfo(path);
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return qint64(-1);
            dialog->grab();
            const qint64 spent = threadCpuUs() - before;
            *pageFaults = faults() - faultsBefore;
            *widgets = int(dialog->findChildren<QWidget*>().size());
            dialog->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return spent;
        };
        qint64 manyUs = std::numeric_limits<qint64>::max();
        qint64 fewUs = std::numeric_limits<qint64>::max();
        int manyWidgets = 0;
        int fewWidgets = 0;
        for (int round = 0; round < 3; ++round) {
            manyUs = std::min(manyUs, open(*manyPage, many, &manyWidgets, &manyFaults));
            fewUs = std::min(fewUs, open(*fewPage, few, &fewWidgets, &fewFaults));
        }
        QVERIFY(manyUs > 0 && fewUs > 0);
        QCOMPARE(manyWidgets, fewWidgets);
        qInfo("file information CPU: %lld us with 9430 marks, %lld us with 94; page faults of "
              "the last round %ld and %ld",
              manyUs, fewUs, manyFaults, fewFaults);
        // A hundred times the marks; a cost per mark would take far more than this.
        QVERIFY2(manyUs < 15 * fewUs, qPrintable(QString("%1 us against %2 us")
                                                     .arg(manyUs)
                                                     .arg(fewUs)));
    }

    void renameKeepsTheTitleOfThatSourceOnly_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("renamed");
        QTest::newRow("with a title") << QStringList{"Dev1.edf|A", "Dev10.edf|B"} << "A"
                                      << "Dev1.edf|New\nDev10.edf|B";
        // The field starts with the name the Sources list shows.
        QTest::newRow("without a title") << QStringList{"Dev1.edf", "", "Dev10.edf|B"} << "Dev1"
                                         << "Dev1.edf|New\nDev10.edf|B";
        QTest::newRow("more parts") << QStringList{"Dev1.edf|A|x"} << "A" << "Dev1.edf|New|x";
    }
    void renameKeepsTheTitleOfThatSourceOnly()
    {
        QFETCH(QStringList, records);
        QFETCH(QString, current);
        QFETCH(QString, renamed);
        const QString exml = deviceRecord(records);
        QVERIFY(edf(QFileInfo(exml).path() + "/Dev10.edf"));
        auto page = shownPage(exml);
        QVERIFY(page);
        const QString dev1 = QFileInfo(exml).path() + "/Dev1.edf";
        ExportFixture::Shell shell;
        page->renameSource(dev1);
        QCOMPARE(shell.asked.size(), 1);
        QCOMPARE(shell.asked[0], (QPair<QString, QString>{"Set title", current}));
        QCOMPARE(page->experimentInfo()->getRecords(), records.join('\n'));

        shell.text = "New";
        page->renameSource(dev1);
        ExperimentInfo stored(exml);
        QVERIFY(stored.reload());
        QCOMPARE(stored.getRecords(), renamed);
        // The page opened the record anew and shows the source by the name it was given,
        // in its row and in its plot's header.
        QCOMPARE(page->sourceButton(dev1)->text(), QString("New"));
        const QString header = page->signalGraphics().value(dev1)->title();
        QVERIFY2(header.startsWith("New ") && !header.contains("Dev1"), qPrintable(header));
    }

    // A record gives its table, its report, its spectral report and its archive.
    // A title arrives with the record from other computers: every name made from it is
    // one file-name component, and the table export writes only into its folder.
    void titlesBecomeOneFileNameComponent_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("climbs out") << "../../../x/y" << "___.._.._x_y-2024.05.01-10.00.00";
        QTest::newRow("sub-folder") << "a/b" << "a_b-2024.05.01-10.00.00";
        QTest::newRow("hidden") << ".rest" << "_rest-2024.05.01-10.00.00";
        QTest::newRow("drive and wildcards") << "C:\\*?" << "C____-2024.05.01-10.00.00";
        QTest::newRow("plain") << "Rest" << "Rest-2024.05.01-10.00.00";
        // A line break, a direction override that shows the name as another, an
        // invisible space.
        QTest::newRow("next line") << QString("Rest%1Day").arg(QChar(0x0085))
                                   << "Rest_Day-2024.05.01-10.00.00";
        QTest::newRow("right-to-left override")
            << QString("Rest%1fdp.exe").arg(QChar(0x202E)) << "Restfdp.exe-2024.05.01-10.00.00";
        QTest::newRow("zero-width space") << QString("Re%1st").arg(QChar(0x200B))
                                          << "Rest-2024.05.01-10.00.00";
        QTest::newRow("a title that is a hyphen") << "-" << "_2024.05.01-10.00.00";
        QTest::newRow("a title that starts with a hyphen")
            << "-rf" << "_rf-2024.05.01-10.00.00";
        // A long title gives way to the record's date-time, which keeps records apart.
        QTest::newRow("a long title") << QString(300, 'a')
                                      << QString(203, 'a') + "-2024.05.01-10.00.00";
        const QString cjk = QString::fromUtf8("\xE6\xBC\xA2");
        QTest::newRow("a long title of three-byte letters")
            << cjk.repeated(100) << cjk.repeated(67) + "-2024.05.01-10.00.00";
        QTest::newRow("an ampersand") << "Rest & Task" << "Rest & Task-2024.05.01-10.00.00";
    }

    void titlesBecomeOneFileNameComponent()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        const QString folder = newFolder();
        QVERIFY(edf(folder + "Dev1.edf") && accFile(folder + "Dev1-acc.bdf"));
        const QString exml = RecordFixture::writeExperiment(folder, {"Dev1.edf"}, {}, title);
        auto page = shownPage(exml);
        QVERIFY(page);
        QCOMPARE(page->defaultExportName(), name);

        QTemporaryDir documents;
        QVERIFY(documents.isValid());
        const QString exports = documents.filePath("deep/exports");
        QVERIFY(QDir().mkpath(exports));
        model->studioSettings()->setLastDataExportPath(exports);
        auto menu = pageMenu(*page);
        QVERIFY(menu);
        ExportFixture::Shell shell;
        QString written;
        QString shownPath;
        driveModal<QDialog>([&](QDialog* dialog) {
            auto* widget = dialog->findChild<DataExportWidget*>();
            if (!widget)
                return false;
            written = widget->exportPath();
            shownPath = shownText(widget->pathControl()->text());
            widget->performExport();
            return true;
        });
        menuEntry(menu.get(), "Export to spreadsheet")->trigger();
        QCOMPARE(written, exports + "/" + name + ".csv");
        // The dialog shows the path as it will be written.
        QCOMPARE(shownPath, written);
        QVERIFY(QFileInfo(written).size() > 0);
        QCOMPARE(QDir(exports).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{name + ".csv"});
        QCOMPARE(QDir(documents.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"deep"});

        menuEntry(menuEntry(menu.get(), "Download file")->menu(), "Dev1.edf")->trigger();
        menuEntry(menu.get(), "Download all as .zip")->trigger();
        QCOMPARE(shell.requests.size(), 2);
        // The file's name and the record's date-time stay whole; only the title gives way.
        const QString download = shell.requests[0].proposal;
        QVERIFY2(download.endsWith("2024.05.01-10.00.00-Dev1.edf"), qPrintable(download));
        QVERIFY(download.toUtf8().size() <= FileNames::MaximumBytes);
        if (name.toUtf8().size() + 4 < FileNames::MaximumBytes - FileNames::SuffixBytes)
            QCOMPARE(download, name + "-Dev1.edf");
        QCOMPARE(shell.requests[1].proposal, name + ".zip");
    }

    // Without a file manager or a launcher the exports still say where the file went.
    void aFolderThatCannotBeShownNamesTheFile()
    {
        const QString file = newFolder() + "table.csv";
        QVERIFY(EdfFixture::writeBytes(file, "t\n"));
        QTemporaryDir noPrograms;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(noPrograms.path()));
        MessageBoxCatcher boxes;
        RecordShell::showInFolder(file);
        RecordShell::openFile(file);
        qputenv("PATH", path);
        const QString text = "The folder could not be shown: no file manager answered. The file "
                             "is here:\n" + QDir::toNativeSeparators(file);
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown[0].text, text);
        QCOMPARE(boxes.shown[1].text, text);
    }

    void recordProducesItsExports()
    {
        const QString folder = newFolder();
        QVERIFY(ExportFixture::writeSignals(
            folder + "head.edf", {"O1", "O2"}, 250, 12,
            [](int c, double t) { return 20 * std::sin(2 * M_PI * 10 * t + c); },
            {{4.0, -1, "Rest"}, {9.0, -1, "Task"}}));
        const QString exml = RecordFixture::writeExperiment(folder, {"head.edf"}, {}, "Rest");
        auto page = shownPage(exml);
        QVERIFY(page);
        auto menu = pageMenu(*page);
        ExportFixture::Shell shell;

        shell.answer = dir.filePath("exports/table.csv");
        int rows = -1;
        driveModal<QDialog>([&](QDialog* dialog) {
            auto* widget = dialog->findChild<DataExportWidget*>();
            if (!widget)
                return false;
            rows = int(widget->rows().size());
            WidgetGrab::grab(*dialog, "export-to-spreadsheet");
            widget->chooseExportPath();
            widget->performExport();
            return true;
        });
        menuEntry(menu.get(), "Export to spreadsheet")->trigger();
        QCOMPARE(rows, 1);
        QCOMPARE(bytes(shell.answer).count('\n'), 1 + 12 * 250);

        shell.answer = dir.filePath("exports/report.xlsx");
        QList<int> spinValues;
        driveModal<QDialog>([&](QDialog* dialog) {
            auto* spin = dialog->findChild<QSpinBox*>();
            if (!spin)
                return false;
            spinValues = {spin->value(), spin->minimum(), spin->maximum()};
            dialog->findChild<QPushButton*>()->click();
            return true;
        });
        menuEntry(menu.get(), "Отчёт")->trigger();
        QCOMPARE(spinValues, QList<int>({5, 1, 120}));
        QVERIFY(QFileInfo(shell.answer).size() > 0);

        shell.answer = dir.filePath("exports/spectral.xlsx");
        QString dialogTitle;
        QString settingsFile;
        driveModal<RecordSpectralExportDialog>([&](RecordSpectralExportDialog* dialog) {
            dialogTitle = dialog->windowTitle();
            settingsFile = dialog->settingsObject()->getFilepath();
            dialog->createControl()->click();
            dialog->reject();
            return true;
        });
        menuEntry(menu.get(), "Отчёт по спектральным показателям")->trigger();
        QCOMPARE(dialogTitle, QString("Отчёт по спектральным показателям"));
        QVERIFY(QFileInfo(shell.answer).size() > 0);
        QCOMPARE(settingsFile, model->dataPath() + "RecordSpectralExport.xml");

        shell.answer = dir.filePath("exports/record.zip");
        QVERIFY(page->zipRecord());
        QCOMPARE(zipContents(shell.answer).keys(), QStringList({"Experiment.exml", "head.edf"}));
        QVERIFY(EDFReaderDepo::Instance()->holders(folder + "head.edf") == QStringList{exml});
    }

    // A record of 30.519 s: its files hold 31 data records of 1 s, the last one filled
    // up with zeros by the writer, and a mark that came just after the last sample (as
    // records made before the Duration counted from the files' start have). The table
    // ends with the last sample, whose row holds that mark; the report and the spectral report end at
    // the record's Duration; the zeros are no samples in any of them.
    void exportsEndWithTheFilesAndReportsAtTheDuration()
    {
        const QString folder = newFolder();
        constexpr int Rate = 125;
        constexpr double Duration = 30.519;
        const int samples = int(std::ceil(Duration * Rate));
        {
            EDFWriter writer(folder + "arm-EMG.edf", QList<QString>{"EMG"}, Rate, {}, {});
            QList<float> emg(samples);
            for (int i = 0; i < samples; ++i)
                emg[i] = i % 2 ? -50.0f : 50.0f;
            writer.writeData(QList<QList<float>>{emg});
            writer.addAnnotation("mark16", 30524, -1);
            QVERIFY(writer.close(true));
        }
        {
            const int headSamples = int(std::ceil(Duration * 100));
            EDFWriter writer(folder + "head.edf", QList<QString>{"O1", "O2"}, 100, {}, {});
            QList<float> wave(headSamples);
            for (int i = 0; i < headSamples; ++i)
                wave[i] = float(20 * std::sin(2 * M_PI * 10 * i / 100.0)) + 5.0f;
            writer.writeData(QList<QList<float>>{wave, wave});
            QVERIFY(writer.close(true));
        }
        const QStringList header{"timestamp", "alpha_O1", "meditation", "concentration"};
        QList<QStringList> rhythms;
        for (int ms = 0; ms <= 30500; ms += 100)
            rhythms.append({QString::number(ms), "1", QString::number(ms / 1000.0), "2"});
        QVERIFY(ExportFixture::writeTable(folder + "head.zmd", header, rhythms));
        const QString exml =
            RecordFixture::writeExperiment(folder, {"arm-EMG.edf", "head.edf"}, {}, "Rest");
        {
            ExperimentInfo info(exml);
            info.setAutoSave(false);
            QVERIFY(info.reload());
            info.setDuration(Duration);
            info.save();
        }
        auto page = shownPage(exml);
        QVERIFY(page);
        QTRY_COMPARE(page->recordDuration(), 31.0);
        auto menu = pageMenu(*page);
        ExportFixture::Shell shell;

        shell.answer = dir.filePath("ends/table.csv");
        driveModal<QDialog>([&](QDialog* dialog) {
            auto* widget = dialog->findChild<DataExportWidget*>();
            if (!widget)
                return false;
            widget->chooseExportPath();
            widget->performExport();
            return true;
        });
        menuEntry(menu.get(), "Export to spreadsheet")->trigger();
        const QList<QByteArray> lines = bytes(shell.answer).trimmed().split('\n');
        // Rows at 8 ms steps: every sample (the last at 30 512 ms) and no row more; the
        // mark at 30 524 ms, after the last sample, is in the last row.
        QCOMPARE(lines.size(), 1 + samples);
        const QList<QByteArray> last = lines.last().split(';');
        QCOMPARE(last.first(), QByteArray("30512"));
        QVERIFY2(lines.last().contains(";30524;mark16"), lines.last().constData());
        // The last sample, stored in steps of 4000 / 65535 uV.
        QVERIFY(std::abs(lines.at(samples).split(';').at(1).toDouble() - 50.0) < 0.07);

        shell.answer = dir.filePath("ends/report.xlsx");
        page->exportRecordReport(5, nullptr);
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(folder + "arm-EMG.edf", "check");
        QVERIFY(reader->open());
        QCOMPARE(reader->lengthSamples(), qint64(31 * Rate));
        double rectified = 0;
        for (double x : reader->getChannelData(0, 30 * Rate, samples - 30 * Rate))
            rectified += std::abs(x);
        const double lastWindow = rectified / (samples - 30 * Rate);

        shell.answer = dir.filePath("ends/spectral.xlsx");
        double spectralEnd = 0;
        driveModal<RecordSpectralExportDialog>([&](RecordSpectralExportDialog* dialog) {
            spectralEnd = dialog->recordDuration();
            dialog->reject();
            return true;
        });
        menuEntry(menu.get(), "Отчёт по спектральным показателям")->trigger();
        QCOMPARE(spectralEnd, Duration);

        QJsonObject book;
        QString reason;
        if (!XlsxReadBack::read(dir.filePath("ends/report.xlsx"), book, reason))
            QSKIP(qPrintable(reason));
        const auto value = [&](const QString& address) {
            return XlsxReadBack::cell(book, "Data", address)["value"].toVariant();
        };
        // Windows of 5 s: the last one, up to the record's end, holds the samples and the
        // rhythm rows after 30 s, and no zeros; it is labelled with the record's end.
        QCOMPARE(value("A15").toInt(), 30);
        QCOMPARE(value("A16").toDouble(), Duration);
        QVERIFY(value("A17").isNull());
        QVERIFY2(std::abs(value("B16").toDouble() - lastWindow) < 1e-9,
                 qPrintable(value("B16").toString()));
        QVERIFY(lastWindow > 49.9);
        QCOMPARE(value("C1").toString(), QString("head"));
        QCOMPARE(value("C4").toString(), QString("meditation"));
        QVERIFY2(std::abs(value("C16").toDouble() - 30.3) < 1e-5,
                 qPrintable(value("C16").toString()));
    }
};

TARVEX_TEST_MAIN(TestRecordFileOps)
#include "tst_recordfileops.moc"
