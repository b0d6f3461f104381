/*
 * Turns one click position into menu rows and peak edits. The constructor asks the graph once for
 * the sample, the time, the channel values and the markers around the click, and builds its rows
 * from that answer. The actions change nothing themselves: they call the owner's editPeaks with an
 * old and a new sample, where -1 stands for the side that does not exist, or leave a pending move
 * with the owner. The owner is also the menu's parent, which is how addMoveActions finds it again.
 */
#include "hrv/graphic/GraphicMenu.h"

#include "core/language/LanguageContext.h"
#include "core/text/TextHelper.h"
#include "files/offline/GeneralDataProvider.h"
#include "hrv/graphic/ECGGraphic.h"
#include "hrv/graphic/GeneralDataGraphic.h"
#include "widgets/theme/StyleHelper.h"

#include <QAction>

#include <algorithm>
#include <iterator>

namespace {

QIcon themedIcon(const QString& path)
{
    return StyleHelper::ColoredIcon(path, QStringLiteral("#FFF"), QStringLiteral("#303030"));
}

struct Move
{
    // Only marked for translation here; tr() looks the text up when the action is made, so the
    // context in the table must stay the class name.
    const char* text;
    int direction;
    int milliseconds;
};

// The order matters: addMoveActions puts a separator before every third entry, so each direction
// must keep exactly three steps.
const Move Moves[] = {
    {QT_TRANSLATE_NOOP("GraphicMenu", "Вправо на 1 мс"), 1, 1},
    {QT_TRANSLATE_NOOP("GraphicMenu", "Вправо на 5 мс"), 1, 5},
    {QT_TRANSLATE_NOOP("GraphicMenu", "Вправо на 10 мс"), 1, 10},
    {QT_TRANSLATE_NOOP("GraphicMenu", "Влево на 1 мс"), -1, 1},
    {QT_TRANSLATE_NOOP("GraphicMenu", "Влево на 5 мс"), -1, 5},
    {QT_TRANSLATE_NOOP("GraphicMenu", "Влево на 10 мс"), -1, 10},
};

// The shift of a move in samples; the smallest step moves at least one sample.
double shiftOf(const Move& move, double rate)
{
    // At 500 Hz a move of 1 ms is half a sample and is raised to 1, while 10 ms gives 5.
    const double shift = rate * move.milliseconds / 1000;
    return move.milliseconds == 1 ? std::max(shift, 1.0) : shift;
}

} // namespace

GraphicMenu::GraphicMenu(QPoint pos, GeneralDataProvider* provider, GeneralDataGraphic* graph,
                         ECGGraphic* owner)
    : QMenu(owner)
{
    // Built with the first menu and shared by the later ones; the other icons are made anew for
    // each menu.
    static const QIcon timeIcon = themedIcon(QStringLiteral(":/Images/timer-outline.svg"));
    static const QIcon sampleIcon = themedIcon(QStringLiteral(":/Images/information-outline.svg"));
    static const QIcon valuesIcon = themedIcon(QStringLiteral(":/Images/chart-bell-curve.svg"));

    qint64 sample = -1;
    double seconds = 0;
    QList<float> values;
    QMap<int, GraphMarker> near;
    // Whether near comes back empty decides below between editing a peak and adding one.
    graph->valuesAt(pos.x(), sample, seconds, values, near, ECGGraphic::NearPixels);

    // The information rows are disabled actions: they can be read but not chosen.
    addAction(timeIcon, tr("Время") + QStringLiteral(": ") + TextHelper::TimeToText(seconds, true))
        ->setEnabled(false);
    addAction(sampleIcon, tr("Номер отсчёта") + QStringLiteral(": ") + QString::number(sample))
        ->setEnabled(false);
    addAction(valuesIcon, values.size() < 2 ? tr("Величина сигнала") : tr("Величины сигналов"))
        ->setEnabled(false);
    const QStringList names = provider ? provider->getChannelNames() : QStringList();
    // The shorter list sets the limit, so neither index can run past its end; without a provider
    // there are no names and no value rows.
    const qsizetype shown = std::min(values.size(), names.size());
    for (qsizetype i = 0; i < shown; ++i)
        addAction(names[i].trimmed() + QStringLiteral(": ") + LanguageContext::decimalText(values[i], 'f', 2)
                  + QLatin1Char(' ') + tr("uV"))
            ->setEnabled(false);
    addSeparator();

    if (!near.isEmpty()) {
        // The map is ordered by key, so of several markers within reach the one with the lowest
        // key is taken: 1000 before 1010, even if the click was closer to 1010.
        const qint64 marker = near.firstKey();
        QMenu* moves = addMenu(themedIcon(QStringLiteral(":/Images/arrow-split-vertical.svg")),
                               tr("Подвинуть этот R-пик"));
        // The lambdas copy marker because near is gone by the time an action is triggered.
        connect(moves->addAction(themedIcon(QStringLiteral(":/Images/gesture-tap.svg")),
                                 tr("Тактильно (нажмите на график правой кнопкой ещё раз)")),
                &QAction::triggered, owner, [owner, marker] { owner->setPendingMove(marker); });
        addMoveActions(moves, marker);
        // A new position of -1 asks for the peak to be deleted.
        connect(addAction(themedIcon(QStringLiteral(":/Images/minus.svg")),
                          tr("Удалить этот R-пик")),
                &QAction::triggered, owner, [owner, marker] { owner->editPeaks(marker, -1); });
    } else {
        // An old position of -1 asks for a peak to be added at the clicked sample.
        connect(addAction(themedIcon(QStringLiteral(":/Images/plus.svg")),
                          tr("Добавить новый R-пик")),
                &QAction::triggered, owner, [owner, sample] { owner->editPeaks(-1, sample); });
        addAction(tr("или левой кнопкой мыши + ALT на клавиатуре"))->setEnabled(false);
    }
}

void GraphicMenu::addMoveActions(QMenu* moves, qint64 marker)
{
    // The constructor passed the owner to QMenu as parent, so this is the same object.
    auto* owner = qobject_cast<ECGGraphic*>(parent());
    const QIcon right = themedIcon(QStringLiteral(":/Images/arrow-expand-right.svg"));
    const QIcon left = themedIcon(QStringLiteral(":/Images/arrow-expand-left.svg"));
    for (int i = 0; i < int(std::size(Moves)); ++i) {
        const Move& move = Moves[i];
        if (i % 3 == 0)
            moves->addSeparator();
        QAction* action = moves->addAction(move.direction > 0 ? right : left, tr(move.text));
        // The move is copied into the lambda, but the sampling rate is read only on triggering,
        // from the provider the graphic has at that moment.
        connect(action, &QAction::triggered, owner, [owner, marker, move] {
            GeneralDataProvider* provider = owner->graphic()->provider();
            const double rate = provider ? provider->getSamplingRate() : 0;
            // Truncated toward zero, as a sample position.
            owner->editPeaks(marker, qint64(marker + move.direction * shiftOf(move, rate)));
        });
    }
}
