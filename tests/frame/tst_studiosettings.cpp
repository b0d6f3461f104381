/*
 * Checks the studio settings as a set of named properties backed by an XML file. Values go in
 * through typed setters or by name; numbers are brought into range, and a value equal to the
 * stored one causes neither a signal nor a write. The meta descriptor describes the same
 * properties for an editor: defaults, limits, visibility and category. The temporary folder is
 * shared by the whole test object, so each test, and each row of the bounds test, uses its own
 * file name.
 */
#include "support/TestMain.h"

#include "support/TestFiles.h"

#include "core/settings/AbstractMetaDescription.h"
#include "core/settings/AbstractMetaDescriptor.h"
#include "frame/studio/AbstractStudioSettings.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestStudioSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    static QString read(const QString& path) { return QString::fromUtf8(TestFiles::read(path)); }

private slots:
    void defaultsOfAFreshObject_data()
    {
        // The row tag is only a label; the lookup uses the name column, so "Startup" stands for
        // StartupBehaviorAction.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("Language") << "Language" << "ru_RU";
        QTest::newRow("ColorTheme") << "ColorTheme" << "System";
        QTest::newRow("ShowMaximized") << "ShowMaximized" << "true";
        QTest::newRow("FramelessWindow") << "FramelessWindow" << "true";
        QTest::newRow("Startup") << "StartupBehaviorAction" << "Startup_ShowPreviousSession";
        QTest::newRow("Tabs") << "Tabs" << "";
        QTest::newRow("LastTab") << "LastTab" << "";
        QTest::newRow("Quality") << "VideoRecordingQuality" << "LowQuality";
        QTest::newRow("Antialiasing") << "Antialiasing" << "false";
        QTest::newRow("ExportBehavior") << "ExportBehavior" << "OnExportOpenFolder";
        QTest::newRow("Interpolation") << "ExportDataInterpolation" << "Bicubic";
        QTest::newRow("CloseExport") << "CloseExportDialogOnSuccess" << "true";
        QTest::newRow("VisualYScale") << "VisualYScale" << "10";
        QTest::newRow("VisualXSeconds") << "VisualXSeconds" << "30";
    }
    void defaultsOfAFreshObject()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        AbstractStudioSettings settings(dir.filePath("fresh.xml"));
        QCOMPARE(settings.getTextValue(name), text);
        AbstractMetaDescription* d = settings.metaDescriptor()->propertyByName(name);
        QVERIFY(d);
        QVERIFY(d->editable);
        // Where the descriptor records a default, its text must agree with what a fresh object
        // holds. A property without one is checked only by its value.
        if (d->hasDefault)
            QCOMPARE(d->defaultText, text);
    }

    void numbersAreBoundedAndEqualValuesWriteNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("input");
        QTest::addColumn<double>("stored");
        // The limits are 0.1 to 10000 for VisualYScale and 5 to 1000 for VisualXSeconds. Input
        // outside is moved to the nearest limit, not rejected, so setValue() still returns true.
        QTest::newRow("y below") << "VisualYScale" << 0.05 << 0.1;
        QTest::newRow("y above") << "VisualYScale" << 20000.0 << 10000.0;
        QTest::newRow("y inside") << "VisualYScale" << 2.5 << 2.5;
        QTest::newRow("x below") << "VisualXSeconds" << 1.0 << 5.0;
        QTest::newRow("x above") << "VisualXSeconds" << 5000.0 << 1000.0;
    }
    void numbersAreBoundedAndEqualValuesWriteNothing()
    {
        QFETCH(QString, name);
        QFETCH(double, input);
        QFETCH(double, stored);
        const QString path = dir.filePath(QString("bounded-%1.xml").arg(QTest::currentDataTag()));
        AbstractStudioSettings settings(path);
        QSignalSpy saved(&settings, &NTSettings::saved);
        QVERIFY(settings.setValue(name, input));
        QCOMPARE(settings.getValue(name).toDouble(), stored);
        QCOMPARE(saved.count(), 1);
        // The first arg() fills both %1 marks, the second fills %2 with the bounded number, so
        // input 0.05 is looked for as 0.1.
        QVERIFY(read(path).contains(QString("<%1>%2</%1>").arg(name).arg(stored)));

        QSignalSpy changed(&settings, &NTSettings::propertyChanged);
        // With the file gone, any further write would show. The input 0.05 becomes 0.1 again,
        // equals the stored value, and so causes neither a signal nor a save.
        QVERIFY(QFile::remove(path));
        settings.setValue(name, input);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(saved.count(), 1);
        QVERIFY(!QFile::exists(path));
    }

    void resetStoresDefaultOnceAndSaves()
    {
        const QString path = dir.filePath("reset.xml");
        AbstractStudioSettings settings(path);
        // Moves away from the default first, since a reset to the value already held emits
        // nothing, as the second reset below shows.
        settings.setStartupBehaviorAction(AbstractStudioSettings::Startup_ShowStartPage);
        QVERIFY(read(path).contains("<StartupBehaviorAction>Startup_ShowStartPage<"));
        QSignalSpy changed(&settings, &AbstractStudioSettings::changedStartupBehaviorAction);
        settings.resetStartupBehaviorAction();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settings.getStartupBehaviorAction(),
                 AbstractStudioSettings::Startup_ShowPreviousSession);
        QVERIFY(read(path).contains("<StartupBehaviorAction>Startup_ShowPreviousSession<"));
        settings.resetStartupBehaviorAction();
        QCOMPARE(changed.count(), 1);
    }

    void fileRoundTripKeepsEnumerationKeys()
    {
        const QString path = dir.filePath("roundtrip.xml");
        {
            // Each value differs from its default, so a reload that read nothing could not pass
            // the comparisons below.
            AbstractStudioSettings settings(path);
            settings.setLanguage(AbstractStudioSettings::en_US);
            settings.setColorTheme(StyleHelper::Dark);
            settings.setVideoRecordingQuality(QMediaRecorder::VeryHighQuality);
            settings.setExportBehavior(AbstractStudioSettings::OnExportDoNothing);
            settings.setExportDataInterpolation(AbstractStudioSettings::Bilinear);
            settings.setTabs("PageStart;PageViewRecord(C:/a(1)/x.exml)");
        }
        const QString xml = read(path);
        // Enumerations are stored by key, not by number, so the file keeps its meaning if the
        // values are renumbered.
        QVERIFY(xml.contains("<Language>en_US</Language>"));
        QVERIFY(xml.contains("<ColorTheme>Dark</ColorTheme>"));
        QVERIFY(xml.contains("<VideoRecordingQuality>VeryHighQuality</VideoRecordingQuality>"));

        AbstractStudioSettings back(path);
        QVERIFY(back.reload());
        QCOMPARE(back.getLanguage(), AbstractStudioSettings::en_US);
        QCOMPARE(back.getColorTheme(), StyleHelper::Dark);
        QCOMPARE(back.getVideoRecordingQuality(), QMediaRecorder::VeryHighQuality);
        QCOMPARE(back.getExportBehavior(), AbstractStudioSettings::OnExportDoNothing);
        QCOMPARE(back.getExportDataInterpolation(), AbstractStudioSettings::Bilinear);
        QCOMPARE(back.getTabs(), QString("PageStart;PageViewRecord(C:/a(1)/x.exml)"));
    }

    void editorSeesVisibilityCategoriesAndLimits()
    {
        AbstractStudioSettings settings(dir.filePath("meta.xml"));
        AbstractMetaDescriptor* meta = settings.metaDescriptor();
        const QStringList hidden{"Tabs",         "LastTab",           "LastUserGuid",
                                 "LastDataExportPath", "LastDataExportFilter", "LastCamera"};
        // The comparison works both ways: a property missing from the list must be visible, and a
        // listed one must be hidden. A new hidden property therefore has to be added to the list,
        // and a new visible one needs one of the two categories.
        for (int i = 0; i < meta->count(); ++i) {
            AbstractMetaDescription* d = meta->at(i);
            QCOMPARE(d->visible, !hidden.contains(d->name));
            if (d->visible)
                QVERIFY2(d->category == "1.Common" || d->category == "7.Export",
                         qPrintable(d->name));
            QCOMPARE(d->showDefault, d->name != "Language");
        }
        // The lookup ignores case, so this finds VisualYScale.
        AbstractMetaDescription* y = meta->propertyByName("visualyscale");
        QVERIFY(y && y->hasMinimum && y->hasMaximum && y->hasStep);
        QCOMPARE(y->minimum, 0.1);
        QCOMPARE(y->maximum, 10000.0);
        QCOMPARE(y->step, 10.0);
        QCOMPARE(y->suffix, QString("uV/mm"));
        QCOMPARE(meta->propertyByName("Language")->icon, QString(":/icons/translate.svg"));
        // These two enumerations belong to other classes, StyleHelper and QMediaRecorder, and must
        // still be recognised as enumerations.
        QVERIFY(meta->propertyByName("ColorTheme")->isEnumType());
        QVERIFY(meta->propertyByName("VideoRecordingQuality")->isEnumType());
    }

    void enumerationsTravelThroughQueuedConnections()
    {
        AbstractStudioSettings settings(dir.filePath("queued.xml"));
        // Starts at the default language, so only a delivered signal can change it. A queued
        // connection copies the argument into an event, which requires the enumeration to be known
        // to Qt's meta-type system.
        AbstractStudioSettings::StudioLanguage received = AbstractStudioSettings::ru_RU;
        connect(&settings, &AbstractStudioSettings::changedLanguage, this,
                [&](AbstractStudioSettings::StudioLanguage v) { received = v; },
                Qt::QueuedConnection);
        settings.setLanguage(AbstractStudioSettings::en_US);
        // The slot runs only once the event loop turns; QTRY_COMPARE turns it while waiting.
        QTRY_COMPARE(received, AbstractStudioSettings::en_US);
    }
};

TARVEX_TEST_MAIN(TestStudioSettings)
#include "tst_studiosettings.moc"
