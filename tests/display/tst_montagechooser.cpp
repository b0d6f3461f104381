/*
 * Checks the pairs a montage chooser derives from a list of channel names, and what its menu does
 * to a plot. setChannelNames() builds the menu with the unchanged channels first and the derived
 * pairs second, so the tests address the choices as radio buttons 0 and 1. A click moves the
 * check; with a plot attached it also changes the plot's montage and emits montaged. The order of
 * the channel lists matters, because a pair refers to its channels by index.
 */
#include "display/controls/VisualMontageSelectorButton.h"
#include "display/plot/SignalGraphic.h"
#include "support/TestMain.h"
#include "widgets/menus/MenuButton.h"

#include <QAbstractButton>
#include <QMenu>
#include <QSignalSpy>

namespace {

// The indices are O2 0, Fp1 1, T4 2, Fp2 3, O1 4 and T3 5. Tests below rely on these numbers, so a
// new order here means new expectations there.
const QStringList Six{"O2", "Fp1", "T4", "Fp2", "O1", "T3"};

QStringList sixteen()
{
    return {"Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4",
            "O1",  "O2",  "T7", "T8", "Fz", "Cz", "Pz", "A1"};
}

QStringList twentyOne()
{
    return {"Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4", "O1", "O2", "F7",
            "F8",  "T3",  "T4", "T5", "T6", "Fz", "Cz", "Pz", "A1", "A2"};
}

QStringList names(const QList<MontageChannel>& channels)
{
    QStringList result;
    for (const MontageChannel& channel : channels)
        result.append(channel.name);
    return result;
}

QStringList radioTexts(const VisualMontageSelectorButton& chooser)
{
    QStringList texts;
    for (QAbstractButton* radio : chooser.radioButtons())
        texts.append(radio->text());
    return texts;
}

QList<bool> checks(const VisualMontageSelectorButton& chooser)
{
    QList<bool> result;
    for (QAbstractButton* radio : chooser.radioButtons())
        result.append(radio->isChecked());
    return result;
}

} // namespace

class TestMontageChooser : public QObject
{
    Q_OBJECT
private slots:
    void bipolarMontageOfKnownLayouts_data();
    void bipolarMontageOfKnownLayouts();
    void bipolarChannelsUseGivenOrder();
    void menuOffersOriginalAndBipolar();
    void choosingMontageAppliesToPlot();
    void withoutPlotOnlyMovesTheCheck();
    void newChannelSetReplacesEntries();
};

void TestMontageChooser::bipolarMontageOfKnownLayouts_data()
{
    QTest::addColumn<QStringList>("channels");
    QTest::addColumn<QStringList>("bipolar");
    QTest::newRow("6 channels in any order") << Six
                                             << QStringList{"Fp1-T3", "T3-O1", "Fp2-T4", "T4-O2"};
    QTest::newRow("16 channels with one more")
        << sixteen()
        << QStringList{"Fp1-F3", "F3-C3", "C3-P3", "P3-O1", "Fz-Cz",
                       "Cz-Pz",  "Fp2-F4", "F4-C4", "C4-P4", "P4-O2"};
    QStringList twentyOneBipolar{"Fp1-F7", "F7-T3", "T3-T5", "T5-O1", "Fp1-F3", "F3-C3",
                                 "C3-P3",  "P3-O1", "Fz-Cz", "Cz-Pz", "Fp2-F8", "F8-T4",
                                 "T4-T6",  "T6-O2", "Fp2-F4", "F4-C4", "C4-P4", "P4-O2"};
    QTest::newRow("21 channels") << twentyOne() << twentyOneBipolar;
    QStringList lower = Six;
    // One name in another case is enough to leave the six-channel layout unrecognised, so no pairs
    // come out at all.
    lower[1] = QStringLiteral("fp1");
    QTest::newRow("names match case-sensitively") << lower << QStringList{};
    // The pairs of the six-channel layout could still be formed here, but two more channels make a
    // set of 8 that matches no known layout.
    QTest::newRow("8 channels") << (Six + QStringList{"A1", "A2"}) << QStringList{};
    QStringList noT7 = sixteen();
    // None of the ten pairs uses T7, yet without it there are no pairs: the layout is recognised
    // by its names, not by which pairs could be formed.
    noT7[10] = QStringLiteral("X");
    QTest::newRow("16 channels without T7") << noT7 << QStringList{};
    QTest::newRow("no channels") << QStringList{} << QStringList{};
}

void TestMontageChooser::bipolarMontageOfKnownLayouts()
{
    QFETCH(QStringList, channels);
    QFETCH(QStringList, bipolar);
    const QList<MontageChannel> montage = VisualMontageSelectorButton::BipolarMontage(channels);
    QCOMPARE(names(montage), bipolar);
    // With an empty montage the loop does nothing and the comparison of names above is the whole
    // check. Otherwise a pair such as Fp1-F3 of the 16 channels must have g1 = 0 and g2 = 2, its
    // indices in the given list.
    for (const MontageChannel& channel : montage) {
        const QStringList ends = channel.name.split(QLatin1Char('-'));
        QCOMPARE(channel.g1, channels.indexOf(ends[0]));
        QCOMPARE(channel.g2, channels.indexOf(ends[1]));
        QCOMPARE(channel, MontageChannel(channel.name, channel.g1, channel.g2, 40, 2, 50, 1, 1, 0));
    }
}

void TestMontageChooser::bipolarChannelsUseGivenOrder()
{
    const QList<MontageChannel> montage = VisualMontageSelectorButton::BipolarMontage(Six);
    // Fp1 is channel 1 and T3 channel 5 of the given order.
    QCOMPARE(montage[0].g1, 1);
    QCOMPARE(montage[0].g2, 5);
    // Pair 3 is T4-O2: T4 is channel 2 and O2 channel 0, so g1 may be larger than g2.
    QCOMPARE(montage[3].g1, 2);
    QCOMPARE(montage[3].g2, 0);
}

void TestMontageChooser::menuOffersOriginalAndBipolar()
{
    VisualMontageSelectorButton chooser;
    QVERIFY(!chooser.menuButton());
    chooser.setChannelNames(Six);
    MenuButton* button = chooser.menuButton();
    QVERIFY(button);
    QVERIFY(!button->isHidden());
    QCOMPARE(button->size(), QSize(28, 28));
    QCOMPARE(button->iconSize(), QSize(24, 24));
    QCOMPARE(button->toolTip(), QStringLiteral("Apply montage"));
    QCOMPARE(radioTexts(chooser), (QStringList{"Original montage", "Bipolar montage"}));
    QCOMPARE(checks(chooser), (QList<bool>{true, false}));
    QCOMPARE(button->menu()->actions().size(), 2);
    // An empty channel list stands for the original montage, so choosing it means taking the
    // montage away.
    QVERIFY(chooser.montages()[0].second.isEmpty());
    QCOMPARE(chooser.montages()[1].second.size(), 4);
}

void TestMontageChooser::choosingMontageAppliesToPlot()
{
    SignalGraphic plot;
    plot.setChannels(Six);
    VisualMontageSelectorButton chooser;
    chooser.setGraphic(&plot);
    chooser.setChannelNames(Six);
    QSignalSpy montaged(&chooser, &VisualMontageSelectorButton::montaged);
    // Checking the first entry when the menu is built leaves the plot alone.
    QCOMPARE(plot.visibleChannelNames(), Six);
    QCOMPARE(montaged.count(), 0);

    chooser.radioButtons()[1]->click();
    QCOMPARE(plot.visibleChannelNames(), (QStringList{"Fp1-T3", "T3-O1", "Fp2-T4", "T4-O2"}));
    // The plot's sample store gets the four pairs too, and going back to the original clears them
    // there.
    QCOMPARE(plot.pendingSamples().montage().size(), 4);
    QCOMPARE(montaged.count(), 1);
    QCOMPARE(checks(chooser), (QList<bool>{false, true}));

    chooser.radioButtons()[0]->click();
    QCOMPARE(plot.visibleChannelNames(), Six);
    QVERIFY(!plot.pendingSamples().hasMontage());
    QCOMPARE(montaged.count(), 2);
    QCOMPARE(checks(chooser), (QList<bool>{true, false}));
}

void TestMontageChooser::withoutPlotOnlyMovesTheCheck()
{
    VisualMontageSelectorButton chooser;
    chooser.setChannelNames(Six);
    QSignalSpy montaged(&chooser, &VisualMontageSelectorButton::montaged);
    chooser.radioButtons()[1]->click();
    QCOMPARE(checks(chooser), (QList<bool>{false, true}));
    QCOMPARE(montaged.count(), 0);
}

void TestMontageChooser::newChannelSetReplacesEntries()
{
    VisualMontageSelectorButton chooser;
    chooser.setChannelNames(Six);
    chooser.radioButtons()[1]->click();
    // A new channel set selects the original montage again, even though the bipolar one was chosen
    // before. The menu still has two actions, because the old entries are replaced and not added
    // to.
    chooser.setChannelNames(twentyOne());
    MenuButton* button = chooser.menuButton();
    QCOMPARE(radioTexts(chooser), (QStringList{"Original montage", "Bipolar montage"}));
    QCOMPARE(checks(chooser), (QList<bool>{true, false}));
    QCOMPARE(button->menu()->actions().size(), 2);
    QCOMPARE(chooser.montages()[1].second.size(), 18);

    // Nothing to offer hides the button; a known layout later brings it back.
    chooser.setChannelNames({"A", "B"});
    // The button object lives on while hidden, so a pointer to it stays valid across channel sets.
    // The list of radio buttons does not last: it is emptied here.
    QCOMPARE(chooser.menuButton(), button);
    QVERIFY(button->isHidden());
    QVERIFY(chooser.radioButtons().isEmpty());
    QVERIFY(button->menu()->actions().isEmpty());
    chooser.setChannelNames(sixteen());
    QVERIFY(!button->isHidden());
    QCOMPARE(chooser.radioButtons().size(), 2);
}

TARVEX_TEST_MAIN(TestMontageChooser)
#include "tst_montagechooser.moc"
