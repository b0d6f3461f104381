/*
 * Checks what the panels of a DeviceView display: spectrum, rhythms, head map with its gauges,
 * heart rate and the history of computed indices. Data enters either as a sine pushed through the
 * processor or as processor signals emitted by hand, and the tests then compare what the panels
 * hold with what the processor reports. Spectrum, rhythms and index history take data just while
 * their view is shown, whereas the head map is fed even when hidden. The last test switches the
 * application theme, which is shared state, and ends by selecting the light one.
 */
#include "analysis/indices/CustomBCIAlgorithm.h"
#include "analysis/rhythm/RhythmConstants.h"
#include "display/device/HeartRateWidget.h"
#include "display/headmap/HeadEEGWidget.h"
#include "display/plot/SignalGraphic.h"
#include "display/rhythms/BaseRhythmsViewer.h"
#include "display/spectrum/BaseSpectrumViewerWidget.h"
#include "support/HostedDeviceView.h"
#include "support/TestMain.h"
#include "support/WidgetGrab.h"
#include "support/WidgetThemes.h"
#include "widgets/charts/GaugeWidget.h"
#include "widgets/charts/SimpleGraphic.h"

#include <QLabel>
#include <QLayout>
#include <QTextDocument>

#include <limits>

namespace {

// Eight EEG channels in an order that follows neither side nor position on the head. The panels
// are expected to keep the device's order, so comparisons with this list also check that nothing
// was sorted.
const QStringList Headset = {"O1", "T3", "Fp1", "Fp2", "T4", "O2", "C3", "C4"};

// The cast gives null when the view has no widget of that type under the name. The result belongs
// to the view and is valid until the view rebuilds its panels.
BaseSpectrumViewerWidget* spectrumOf(const DeviceView& view)
{
    return qobject_cast<BaseSpectrumViewerWidget*>(view.viewWidget("Spectrum"));
}

BaseRhythmsViewer* rhythmsOf(const DeviceView& view)
{
    return qobject_cast<BaseRhythmsViewer*>(view.viewWidget("Rhythms"));
}

HeadEEGWidget* headOf(const DeviceView& view)
{
    return qobject_cast<HeadEEGWidget*>(view.viewWidget("Quality"));
}

// The object names of the gauges on a head map, top to bottom.
QStringList gaugeOrder(HeadEEGWidget* head)
{
    QStringList names;
    QLayout* layout = head->contentWidget()->layout();
    // A head map without gauges may have no layout at all. The loop then does not run and the list
    // stays empty, which headViewByDevice() counts as zero gauges.
    for (int i = 0; layout && i < layout->count(); ++i)
        names.append(layout->itemAt(i)->widget()->objectName());
    return names;
}

// Whether a gauge filled to 100 % is drawn in the colour.
bool gaugeInk(HeadEEGWidget* head, const QString& name, const QColor& colour)
{
    // The name must be the object name of a gauge on this map, since the cast does not check the
    // type.
    auto* gauge = static_cast<GaugeWidget*>(head->contentWidget()->findChild<QWidget*>(name));
    // The gauge itself is resized and set to 100, not a copy, so its former value is lost. A full
    // gauge has the largest coloured area, which makes the colour easy to find in the rendered
    // image.
    gauge->resize(80, 80);
    gauge->setValue(100);
    return WidgetGrab::containsColor(WidgetGrab::render(*gauge), gauge->rect(), colour);
}

// Announces new index results without computing any. While the Algs view is shown, each signal
// adds one value to every series, so the number of calls sets the length of the history.
void emitAlgs(DeviceProcessor& processor, int times)
{
    for (int i = 0; i < times; ++i)
        emit processor.newCustomAlgsReady();
}

} // namespace

// Each test builds its own host with the channels it needs, apart from the one for IndexHistory,
// which works on the class alone.
class TestDeviceViewPanels : public QObject
{
    Q_OBJECT
private slots:
    void spectrumRangeByDevice_data();
    void spectrumRangeByDevice();
    void spectraAndRhythmsOnlyWhileTheirViewIsShown();
    void headViewByDevice_data();
    void headViewByDevice();
    void concentrationGaugeAboveMeditationInTheView();
    void qualityAndGaugesFollowTheProcessor();
    void heartRateReachesBothHeartWidgets();
    void indexHistoryKeepsTheNewestValues();
    void algsSeriesOfTheProcessorsIndices();
    void algsHistoryBoundedAndPausedWhileHidden();
    void gaugesAndIndexHistorySayWhatTheyShow();
    void viewsFollowTheTheme();
};

void TestDeviceViewPanels::spectrumRangeByDevice_data()
{
    QTest::addColumn<QStringList>("channels");
    QTest::addColumn<float>("rate");
    QTest::addColumn<float>("range");
    // The range is half the sampling rate, kept between 10 and 250 Hz in these rows. 125 Hz gives
    // 62.5 and 300 Hz gives 150, while 1000 Hz would give 500 and is cut to 250, and 12 Hz would
    // give 6 and is raised to 10.
    QTest::newRow("EEG headset at 125 Hz") << Headset << 125.0f << 62.5f;
    QTest::newRow("ECG belt at 1000 Hz") << QStringList{"ECG"} << 1000.0f << 250.0f;
    QTest::newRow("slow device at 12 Hz") << QStringList{"EMG1"} << 12.0f << 10.0f;
    QTest::newRow("EMG at 300 Hz") << QStringList{"EMG1"} << 300.0f << 150.0f;
}

void TestDeviceViewPanels::spectrumRangeByDevice()
{
    QFETCH(QStringList, channels);
    QFETCH(float, rate);
    QFETCH(float, range);
    HostedDeviceView hosted(channels, rate);
    BaseSpectrumViewerWidget* viewer = spectrumOf(*hosted.view);
    QVERIFY(viewer);
    QCOMPARE(viewer->maxFrequency(), range);
    QCOMPARE(viewer->samplingRate(), rate);
    QCOMPARE(viewer->channelNames(), channels);
    QVERIFY(!viewer->showRhythms());
    // The step comes from the processor, so the viewer places the spectrum values at the
    // frequencies they were computed for.
    QCOMPARE(viewer->frequencyStep(), float(hosted.processor->frequencyStep()));
    QCOMPARE(viewer->useChannelBrushes(), hosted.processor->isEEG());
    // The static function must agree with the range the built viewer received, so other callers
    // can work it out without a view.
    QCOMPARE(DeviceView::SpectrumRange(hosted.processor->isEEG(), rate), range);
}

void TestDeviceViewPanels::spectraAndRhythmsOnlyWhileTheirViewIsShown()
{
    HostedDeviceView hosted(Headset, 250);
    DeviceView& view = *hosted.view;
    BaseSpectrumViewerWidget* spectrum = spectrumOf(view);
    BaseRhythmsViewer* rhythms = rhythmsOf(view);
    QCOMPARE(rhythms->channelNames(), Headset);
    view.setViews({"Signals"});
    hosted.pushSine(10, 20, 5);
    // The processor did compute spectra, so the empty viewers below are due to their views being
    // hidden and not to a lack of data.
    QVERIFY(!hosted.processor->lastSpectrums().first().isEmpty());
    QVERIFY(spectrum->spectra().isEmpty());
    QVERIFY(rhythms->values().isEmpty());

    // Showing the views is followed by a second, shorter push. The viewers then hold the
    // processor's latest results, with one set of rhythm values per channel.
    view.setViews({"Spectrum", "Rhythms"});
    hosted.pushSine(10, 20, 0.25);
    QCOMPARE(spectrum->spectra(), hosted.processor->lastSpectrums());
    QCOMPARE(rhythms->values(), hosted.processor->lastRhythms());
    QCOMPARE(rhythms->values().size(), Headset.size());
}

void TestDeviceViewPanels::headViewByDevice_data()
{
    QTest::addColumn<QStringList>("channels");
    QTest::addColumn<int>("view");
    QTest::addColumn<bool>("gauges");
    QTest::newRow("six-channel headband")
        << QStringList{"Fp1", "Fp2", "T3", "T4", "O1", "O2"} << int(HeadEEGWidget::Band) << true;
    QTest::newRow("eight-channel headset") << Headset << int(HeadEEGWidget::Classic1020) << true;
    // An ECG channel decides the picture. The last row has six channels like the headband but gets
    // the heart view, and neither ECG row has gauges.
    QTest::newRow("ECG belt") << QStringList{"ECG"} << int(HeadEEGWidget::Heart) << false;
    QTest::newRow("six channels with ECG")
        << QStringList{"ECG", "A", "B", "C", "D", "E"} << int(HeadEEGWidget::Heart) << false;
}

void TestDeviceViewPanels::headViewByDevice()
{
    QFETCH(QStringList, channels);
    QFETCH(bool, gauges);
    HostedDeviceView hosted(channels, 250);
    HeadEEGWidget* head = headOf(*hosted.view);
    QVERIFY(head);
    // The enum value travels through the test table as an int, so both sides are converted before
    // they are compared.
    QTEST(int(head->headView()), "view");
    QCOMPARE(head->channelNames(), channels);
    QVERIFY(!head->showValues());
    QCOMPARE(head->minimumSize(), QSize(100, 100));
    // A map has either both gauges or none, so the count is enough here. Their order is checked in
    // the next test.
    QCOMPARE(gaugeOrder(head).size(), gauges ? 2 : 0);
}

void TestDeviceViewPanels::concentrationGaugeAboveMeditationInTheView()
{
    HostedDeviceView hosted(Headset, 250);
    HeadEEGWidget* head = headOf(*hosted.view);
    QCOMPARE(gaugeOrder(head), QStringList({"concentration", "meditation"}));
    // Each gauge is checked for its own colour, so swapped colours would be noticed even with the
    // names in the right order.
    QVERIFY(gaugeInk(head, "concentration", QColor(0xCC, 0x33, 0x00)));
    QVERIFY(gaugeInk(head, "meditation", QColor(0x77, 0xCC, 0x22)));

    // The scene tile asks for the other order.
    ConnectionHelper connections;
    // The last argument puts meditation first, the reverse of the order in the view. The test owns
    // the returned widget, and the widget is destroyed before the connection helper declared above
    // it.
    std::unique_ptr<QWidget> tile(DeviceView::createHeadWidget(hosted.processor.get(), &connections,
                                                               false, nullptr, nullptr, true));
    QCOMPARE(gaugeOrder(qobject_cast<HeadEEGWidget*>(tile.get())),
             QStringList({"meditation", "concentration"}));
    // The helper was empty before the call, so these two connections are the ones made for this
    // tile.
    QCOMPARE(connections.getConnections().size(), 2);
    // Without a processor there is nothing to show, and the result is null instead of an empty
    // map. Callers have to expect that.
    QVERIFY(!DeviceView::createHeadWidget(nullptr, &connections, true, nullptr, nullptr, false));
}

void TestDeviceViewPanels::qualityAndGaugesFollowTheProcessor()
{
    HostedDeviceView hosted(Headset, 250);
    HeadEEGWidget* head = headOf(*hosted.view);
    hosted.pushSine(10, 20, 5);
    QCOMPARE(head->values().size(), Headset.size());
    // The processor reports quality as integers and the head map stores doubles, so the expected
    // list is converted value by value.
    QList<double> expected;
    for (int q : hosted.processor->signalQuality())
        expected.append(q);
    QCOMPARE(head->values(), expected);
    auto* concentration =
        static_cast<GaugeWidget*>(head->contentWidget()->findChild<QWidget*>("concentration"));
    QCOMPARE(concentration->getValue(), hosted.processor->concentration().level);

    // The quality view is fed even while the page has it switched off.
    hosted.view->setViews({"Signals"});
    // The value 95 is sent directly, so the check does not depend on what the pushed sine
    // produced.
    emit hosted.processor->newSignalQuality(QList<int>(Headset.size(), 95));
    HostedDeviceView::deliver();
    QCOMPARE(head->values().first(), 95.0);
}

void TestDeviceViewPanels::heartRateReachesBothHeartWidgets()
{
    HostedDeviceView hosted({"ECG"}, 250);
    HeartRateWidget* heart = hosted.view->heartRateWidget();
    QVERIFY(heart);
    QCOMPARE(heart->contentsMargins(), QMargins(0, 0, 0, 16));
    // One signal feeds two widgets that keep it differently. The head map holds 72.9 as it is,
    // while the heart rate widget cuts off the fraction and shows 72, not 73.
    emit hosted.processor->heartRateUpdated(72.9f);
    HostedDeviceView::deliver();
    QCOMPARE(headOf(*hosted.view)->heartRate(), 72.9f);
    QCOMPARE(heart->heartRate(), 72);
}

void TestDeviceViewPanels::indexHistoryKeepsTheNewestValues()
{
    // The history holds three values per series. Resetting gives it its names, and values are then
    // appended by the position of the name.
    IndexHistory history(3);
    history.reset({"a", "b"});
    QCOMPARE(history.names(), QStringList({"a", "b"}));
    // The fourth value pushes out the oldest: after 10, 240, 20 and 30 the series holds 240, 20
    // and 30.
    for (float v : {10.0f, 240.0f, 20.0f, 30.0f})
        history.append(0, v);
    history.append(1, std::numeric_limits<float>::infinity());
    // The second series is compared with its own first value, so what is checked there is its
    // length of one. The form in which an infinite result is stored is left open.
    QCOMPARE(history.values(), QList<QList<float>>({{240, 20, 30}, {history.values()[1][0]}}));
    QCOMPARE(history.maximum(0), 240.0f);
    // An infinite result does not raise the range.
    QCOMPARE(history.maximum(1), 0.0f);
    // The top is taken over all series, so the 240 of the first one sets it although the second
    // has a maximum of 0.
    QCOMPARE(history.top(), 240.0f);
    // Adding 40 pushes out the 240 and leaves 20, 30 and 40. The largest value is now 40, but the
    // top stops at 100, so small values do not stretch the chart.
    history.append(0, 40);
    QCOMPARE(history.top(), 100.0f);
    // A value that is not a number is treated like the infinite one and leaves the maximum at 0.
    history.append(1, std::numeric_limits<float>::quiet_NaN());
    QCOMPARE(history.maximum(1), 0.0f);
}

void TestDeviceViewPanels::algsSeriesOfTheProcessorsIndices()
{
    HostedDeviceView hosted(Headset, 250);
    DeviceView& view = *hosted.view;
    DeviceProcessor& processor = *hosted.processor;
    // The history grows just while its view is shown, so the view is chosen before the first
    // signal. The series get their names when that signal arrives.
    view.setViews({"Algs"});
    emitAlgs(processor, 1);
    // Meditation and concentration come first, followed by the processor's own indices in their
    // order. The chart uses the same positions, so a name's place in this list is also its line
    // number.
    QStringList names = {"meditation", "concentration"};
    for (CustomBCIAlgorithm* index : processor.customAlgorithms())
        names.append(index->name());
    QCOMPARE(view.algsHistory().names(), names);
    SimpleGraphic* chart = view.algsGraphic();
    QCOMPARE(chart->getGraphicColor(0), MeditationColor);
    QCOMPARE(chart->getGraphicColor(1), ConcentrationColor);
    // The colours are stored by index name, so each name is looked up in the list to find its line
    // in the chart.
    for (const auto& [name, colour] : processor.customColors())
        QCOMPARE(chart->getGraphicColor(int(names.indexOf(name))), QColor(colour));

    // A processor that gains an index starts all series again.
    processor.setUserIndexTexts(
        {{"EEG", R"({"type":"Math","name":"Extra","color":"#3AD","func":"240"})"}});
    // The new text takes effect when the processing is rebuilt. That empties the history at once,
    // and the names return with the next signal.
    processor.rebuildProcessing();
    QVERIFY(view.algsHistory().names().isEmpty());
    emitAlgs(processor, 1);
    QCOMPARE(view.algsHistory().size(), names.size() + 1);
    QCOMPARE(view.algsHistory().names().last(), QString("Extra"));
    // The old number of names is the position of the added series, because positions start at
    // zero.
    QCOMPARE(view.algsGraphic()->getGraphicColor(int(names.size())), QColor("#3AD"));
    // One value in each series shows that the old points are gone and that the new index starts
    // level with the others.
    for (const QList<float>& values : view.algsHistory().values())
        QCOMPARE(values.size(), 1);
}

void TestDeviceViewPanels::gaugesAndIndexHistorySayWhatTheyShow()
{
    HostedDeviceView hosted(Headset, 250);
    DeviceView& view = *hosted.view;
    HeadEEGWidget* head = headOf(view);
    // Each pair joins the object name used to find a gauge with the title shown to the user. The
    // two differ in their first letter.
    for (const auto& [name, title] : {std::pair{"concentration", "Concentration"},
                                      std::pair{"meditation", "Meditation"}}) {
        auto* gauge = static_cast<GaugeWidget*>(head->contentWidget()->findChild<QWidget*>(name));
        QCOMPARE(gauge->title(), QString(title));
    }

    // The legend names every series of the chart in the colour of its line.
    hosted.processor->setUserIndexTexts(
        {{"EEG", R"({"type":"Math","name":"Alpha & beta","color":"#3AD","func":"40"})"}});
    hosted.processor->rebuildProcessing();
    view.setViews({"Algs"});
    emitAlgs(*hosted.processor, 1);
    QLabel* legend = view.algsLegendLabel();
    QVERIFY(legend);
    QVERIFY(legend->isVisibleTo(&view));
    // The legend is HTML, so it is rendered to plain text first. The name is then compared as a
    // user reads it, whatever escapes the markup contains.
    QTextDocument shown;
    shown.setHtml(legend->text());
    const QString text = shown.toPlainText();
    // Each entry is marked with a black square, so the number of squares must equal the number of
    // series.
    QCOMPARE(text.count(QChar(0x25A0)), view.algsHistory().size());
    QVERIFY2(text.contains("Meditation") && text.contains("Concentration")
                 && text.contains("Alpha & beta"),
             qPrintable(text));
    // QColor writes its name in full, so #3AD is searched for as #33aadd. Case is ignored because
    // the legend may use capitals.
    for (const QColor& colour : {MeditationColor, ConcentrationColor, QColor("#3AD")})
        QVERIFY2(legend->text().contains(colour.name(), Qt::CaseInsensitive),
                 qPrintable(colour.name() + " in " + legend->text()));
}

void TestDeviceViewPanels::algsHistoryBoundedAndPausedWhileHidden()
{
    HostedDeviceView hosted({"ECG"}, 250);
    DeviceView& view = *hosted.view;
    DeviceProcessor& processor = *hosted.processor;
    // Results that arrive before the Algs view is first shown are dropped, so not even the series
    // names are set.
    emitAlgs(processor, 3);
    QCOMPARE(view.algsHistory().size(), 0);

    view.setViews({"Algs"});
    emitAlgs(processor, 10);
    // Hiding pauses the history without clearing it. Ten values are kept, the five sent meanwhile
    // are lost, and the next one after showing makes eleven, with no gap marked.
    view.setViews({"Signals"});
    emitAlgs(processor, 5);
    QCOMPARE(view.algsHistory().values().first().size(), 10);
    view.setViews({"Algs"});
    emitAlgs(processor, 1);
    QCOMPARE(view.algsHistory().values().first().size(), 11);

    // With the eleven from before, 71 values have been taken in. The history keeps the newest 50,
    // and the chart must hold the same points.
    emitAlgs(processor, 60);
    // Without indices of its own a device charts meditation and concentration, -1 until
    // they have results.
    QCOMPARE(view.algsHistory().names(), QStringList({"meditation", "concentration"}));
    for (const QList<float>& values : view.algsHistory().values())
        QCOMPARE(values, QList<float>(50, -1.0f));
    QCOMPARE(view.algsGraphic()->getPoints(1), QList<float>(50, -1.0f));

    // A changed device may have other indices, so the update clears the names as well. They come
    // back with the next result.
    emit processor.deviceUpdated();
    QVERIFY(view.algsHistory().names().isEmpty());
}

void TestDeviceViewPanels::viewsFollowTheTheme()
{
    // The theme is chosen before the view is built, so the test does not depend on what ran before
    // it.
    WidgetThemes::select("light");
    HostedDeviceView hosted(Headset, 250);
    DeviceView& view = *hosted.view;
    BaseSpectrumViewerWidget* spectrum = spectrumOf(view);
    BaseRhythmsViewer* rhythms = rhythmsOf(view);
    // The same view goes through both themes without being built again, so the panels must pick up
    // the new colours while they exist.
    for (const QString theme : {"light", "dark"}) {
        WidgetThemes::select(theme);
        // The colour is looked up at each call, so the expected values belong to the theme
        // selected in this pass.
        auto colour = [](const char* key) { return StyleHelper::ThemeColor(key); };
        QCOMPARE(view.background(), colour("--n-idle-bg"));
        QCOMPARE(view.graphic()->backgroundColor(), colour("--n-bg"));
        QCOMPARE(spectrum->backgroundColor(), colour("--n-bg"));
        QCOMPARE(spectrum->textColor(), colour("--n-text"));
        QCOMPARE(spectrum->subTextColor(), colour("--n-sub-text"));
        QCOMPARE(spectrum->axisColor(), colour("--n-grid-line"));
        QCOMPARE(spectrum->valueGridColor(), colour("--n-grid-line"));
        QCOMPARE(spectrum->frequencyGridColor(), colour("--n-grid-sub-line"));
        QCOMPARE(rhythms->backgroundColor(), colour("--n-bg"));
        QCOMPARE(rhythms->textColor(), colour("--n-text"));
        QCOMPARE(rhythms->valueTextColor(), colour("--n-sub-text"));
        QCOMPARE(rhythms->baseLineColor(), colour("--n-grid-line"));
        QCOMPARE(rhythms->separatorColor(), colour("--n-grid-sub-line"));
        QCOMPARE(view.viewWidget("Quality")->palette().window().color(), colour("--n-bg"));
    }
    // The dark theme is still selected here. Its background must differ from white, which shows
    // that the comparisons above did not just match a plain white default.
    QVERIFY(StyleHelper::ThemeColor("--n-bg") != QColor(Qt::white));
    // The theme applies to the whole application, so the light one is put back for whatever runs
    // next.
    WidgetThemes::select("light");
}

TARVEX_TEST_MAIN(TestDeviceViewPanels)
#include "tst_deviceviewpanels.moc"
