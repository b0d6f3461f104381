#include "support/TestMain.h"

#include "core/files/FileUtilities.h"
#include "core/language/LanguageContext.h"
#include "core/text/TextHelper.h"
#include "display/plot/PlotOverlay.h"
#include "files/edf/EDFWriter.h"
#include "hrv/experiment/Experiment.h"
#include "sync/SyncFilesVerboseWidget.h"
#include "tracking/playback/OverlayedVideoWidget.h"
#include "video/codec/VideoRecorder.h"
#include "viewer/page/PageViewRecord.h"
#include "widgets/images/FPSWidget.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>

#include <functional>

using TextOfNumbers = std::function<QString()>;
Q_DECLARE_METATYPE(TextOfNumbers)

namespace {

// The tool tip of the low-frequency index, or its line in an exported file.
QString bandDescription(bool forFile)
{
    Experiment experiment(QStringLiteral("none.edf"), false);
    experiment.reloadBands();
    return experiment.calcTypeText(Experiment::LF, true, forFile);
}

// Why a record cannot begin, for a sampling rate no data record holds whole samples of.
QString recordRefusal()
{
    const QString path = QDir::temp().filePath(QStringLiteral("numbertexts-refused.edf"));
    // Made with its channels, the writer opens its file at once, or says why not.
    EDFWriter writer(path, {ChannelDim()}, 0.123);
    QFile::remove(path);
    return writer.errorString().section(QStringLiteral(": "), 1);
}

}

// Texts that notices, counts, tables and readouts show with a number in them: each reads
// in the interface's language with its decimal sign, "24.9" in English and "24,9" in
// Russian, as the number fields beside them write it.
class TestNumberTexts : public QObject
{
    Q_OBJECT

private slots:
    // Every text in English first: a language once loaded stays until the program restarts,
    // as the program asks for a restart to change it.
    void numbersReadAsTheLanguageWritesThem_data()
    {
        QTest::addColumn<TextOfNumbers>("text");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        struct Case
        {
            const char* name;
            TextOfNumbers text;
            QString english;
            QString russian;
        };
        const QList<Case> cases{
            {"video frames lost", [] { return VideoRecorder::droppedFramesText(81, 325); },
             "Video: 81 of 325 frames dropped (24.9 %)",
             "Видео: пропущено кадров 81 из 325 (24,9 %)"},
            // The viewer's position, a mark's time in the navigator and file information.
            {"time with milliseconds", [] { return TextHelper::TimeToText(28.165, true); },
             "00:28.165", "00:28,165"},
            {"time before the start", [] { return TextHelper::TimeToText(-3725.25, true); },
             "-01:02:05.250", "-01:02:05,250"},
            {"file size", [] { return FileUtilities::filesizeNice(1536, 2); }, "1.50 KB",
             "1,50 КБ"},
            // A position readout before the slider first moves: it reads as it will once
            // the user drags back to the start, not with a sign of its own.
            {"record position at the start",
             [] {
                 PageViewRecord page;
                 page.init();
                 return page.positionText()->text();
             },
             "00:00.000", "00:00,000"},
            {"video position at the start",
             [] { return OverlayedVideoWidget().positionLabel()->text(); }, "00:00.000",
             "00:00,000"},
            {"ruler amplitude", [] { return PlotOverlay::amplitudeText(-1500); }, "-1.50 mV",
             "-1,50 мВ"},
            {"ruler duration", [] { return PlotOverlay::durationText(2250); }, "2.25s", "2,25с"},
            {"sync table sizes",
             [] {
                 SyncFilesVerboseWidget computer;
                 computer.setRow(QStringLiteral("Records"), 3, 12.5, 1, 0.5, false);
                 computer.setRow(QStringLiteral("_TOTAL"), 3, 12.5, 1, 0.5, true);
                 static const QRegularExpression cells(QStringLiteral(">([^<]*\\d[^<]*)<"));
                 QStringList shown;
                 for (const QRegularExpressionMatch& cell :
                      cells.globalMatch(computer.tableHtml()))
                     shown << cell.captured(1).trimmed();
                 return shown.join(QLatin1Char('|'));
             },
             "3|12.5|1|0.5|3|12.5|1|0.5", "3|12,5|1|0,5|3|12,5|1|0,5"},
            {"frame rate",
             [] {
                 FPSWidget rate;
                 rate.show();
                 rate.frameRateChanged(24.5);
                 return rate.text();
             },
             "24.5", "24,5"},
            {"HRV band tip", [] { return bandDescription(false); },
             "Low frequency range 0.04-0.15 Hz", "Низкочастотный диапазон 0,04-0,15 Гц"},
            // Exported files write every number with a point, the band bounds beside it too.
            {"HRV band in exports", [] { return bandDescription(true); },
             "Low frequency range 0.04-0.15 Hz", "Низкочастотный диапазон 0.04-0.15 Гц"},
            {"record refused", recordRefusal,
             "A sampling rate of 0.123 Hz cannot be recorded: no data record of 1 to 60 s holds "
             "a whole number of samples.",
             "Частоту дискретизации 0,123 Гц записать нельзя: ни одна запись данных "
             "длительностью от 1 до 60 с не вмещает целого числа отсчётов."},
        };
        for (const bool russian : {false, true}) {
            for (const Case& item : cases) {
                QTest::addRow("%s in %s", item.name, russian ? "Russian" : "English")
                    << item.text << QString(russian ? "ru-RU" : "en-US")
                    << (russian ? item.russian : item.english);
            }
        }
    }

    void numbersReadAsTheLanguageWritesThem()
    {
        QFETCH(TextOfNumbers, text);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(LanguageContext::setLanguage(language), language);
        QCOMPARE(text(), expected);
    }
};

TARVEX_TEST_MAIN(TestNumberTexts)
#include "tst_numbertexts.moc"
