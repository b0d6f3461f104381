/*
 * Lets the user switch a plot between its own channels and a bipolar montage. setChannelNames asks
 * BipolarMontage for the channel pairs, fills offered from them and builds one radio button per
 * entry; a click reaches choose, which hands the stored channel list to the plot and emits
 * montaged. The lists offered and radios share their indexes, so they have to be rebuilt together.
 * The plot is looked at only when a choice is made, so setGraphic and setChannelNames may come in
 * either order.
 */
#include "display/controls/VisualMontageSelectorButton.h"

#include "display/plot/SignalGraphic.h"
#include "widgets/menus/MenuButton.h"
#include "widgets/theme/StyleHelper.h"

#include <QHBoxLayout>
#include <QHash>
#include <QMenu>
#include <QRadioButton>
#include <QWidgetAction>

namespace {

struct KnownLayout
{
    int channelCount;
    QStringList required;
    // Each name in a chain must also be in required: only those get an index, and an unlisted name
    // would silently resolve to channel 0.
    QList<QStringList> chains;
};

// The channel count alone selects an entry, so a second entry with the same count would never be
// tried. The required list may be shorter than the count: the 16-channel entry names 15 electrodes
// and the 21-channel entry 19, and the remaining channels may have any name.
const QList<KnownLayout>& knownLayouts()
{
    static const QList<KnownLayout> layouts{
        {6,
         {"Fp1", "Fp2", "T3", "T4", "O1", "O2"},
         {{"Fp1", "T3", "O1"}, {"Fp2", "T4", "O2"}}},
        {16,
         {"Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4", "O1", "O2", "T7", "T8", "Fz", "Cz",
          "Pz"},
         {{"Fp1", "F3", "C3", "P3", "O1"}, {"Fz", "Cz", "Pz"}, {"Fp2", "F4", "C4", "P4", "O2"}}},
        {21,
         {"Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4", "O1", "O2", "F7", "F8", "T3", "T4",
          "T5", "T6", "Fz", "Cz", "Pz"},
         {{"Fp1", "F7", "T3", "T5", "O1"},
          {"Fp1", "F3", "C3", "P3", "O1"},
          {"Fz", "Cz", "Pz"},
          {"Fp2", "F8", "T4", "T6", "O2"},
          {"Fp2", "F4", "C4", "P4", "O2"}}},
    };
    return layouts;
}

} // namespace

VisualMontageSelectorButton::VisualMontageSelectorButton(QWidget* parent)
    : QWidget(parent)
{
    layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
}

void VisualMontageSelectorButton::setGraphic(SignalGraphic* value)
{
    graphic = value;
}

QList<MontageChannel> VisualMontageSelectorButton::BipolarMontage(const QStringList& names)
{
    for (const KnownLayout& known : knownLayouts()) {
        if (known.channelCount != names.size())
            continue;
        QHash<QString, int> index;
        for (const QString& name : known.required) {
            const qsizetype at = names.indexOf(name);
            // One missing electrode rejects the whole set. The comparison is case-sensitive, but
            // the order of the names is free because their positions are recorded.
            if (at < 0)
                return {};
            index.insert(name, int(at));
        }
        QList<MontageChannel> channels;
        for (const QStringList& chain : known.chains) {
            // A chain of n electrodes gives n - 1 channels. With the names Fp1, Fp2, T3, T4, O1,
            // O2 the chain Fp1, T3, O1 yields Fp1-T3 from indexes 0 and 2, then T3-O1 from 2 and
            // 4.
            for (qsizetype k = 0; k + 1 < chain.size(); ++k) {
                const QString& a = chain[k];
                const QString& b = chain[k + 1];
                channels.append(MontageChannel(a + QLatin1Char('-') + b, index.value(a),
                                               index.value(b), 40, 2, 50, 1, 1, 0));
            }
        }
        return channels;
    }
    return {};
}

void VisualMontageSelectorButton::setChannelNames(const QStringList& names)
{
    offered.clear();
    const QList<MontageChannel> bipolar = BipolarMontage(names);
    if (!bipolar.isEmpty()) {
        offered.append({tr("Original montage"), {}});
        offered.append({tr("Bipolar montage"), bipolar});
    }
    if (offered.isEmpty()) {
        removeRadioButtons();
        if (button)
            button->hide();
        return;
    }
    if (!button) {
        button = new MenuButton(QIcon(), QString(), this);
        StyleHelper::SetButtonIcon(button, QStringLiteral(":/resources/icons/channel-filter.svg"),
                                   QStringLiteral("#FFF"));
        button->setToolTip(tr("Apply montage"));
        button->setFixedSize(28, 28);
        button->setIconSize(QSize(24, 24));
        button->setMenuContentsMargins(8, 8, 8, 8);
        layout->addWidget(button);
    }
    // A button hidden for an unknown channel set comes back with a known one.
    button->show();
    removeRadioButtons();
    for (int i = 0; i < offered.size(); ++i) {
        auto* radio = new QRadioButton(offered[i].first);
        radio->setCursor(Qt::PointingHandCursor);
        // The check marks are kept by choose(), one list for the whole menu.
        radio->setAutoExclusive(false);
        button->addWidgetToMenu(radio);
        radios.append(radio);
        connect(radio, &QRadioButton::clicked, this, [this, i] { choose(i); });
    }
    // setChecked does not emit clicked, so this moves the mark without calling choose and leaves
    // the plot's montage as it is.
    radios.first()->setChecked(true);
}

void VisualMontageSelectorButton::choose(int index)
{
    if (index < 0 || index >= offered.size())
        return;
    if (graphic) {
        graphic->setMontage(offered[index].second);
        emit montaged();
    }
    // With auto exclusion off, clicking the checked button unchecks it, so the chosen button is
    // marked again here too.
    for (int i = 0; i < radios.size(); ++i)
        radios[i]->setChecked(i == index);
}

void VisualMontageSelectorButton::removeRadioButtons()
{
    if (button && button->menu()) {
        QMenu* menu = button->menu();
        // actions() returns a copy of the list, so entries can be removed during the loop. Entries
        // not found in radios stay in the menu.
        for (QAction* action : menu->actions()) {
            auto* widgetAction = qobject_cast<QWidgetAction*>(action);
            auto* radio = widgetAction
                              ? qobject_cast<QAbstractButton*>(widgetAction->defaultWidget())
                              : nullptr;
            if (radio && radios.contains(radio)) {
                menu->removeAction(action);
                // The action deletes its radio button with it.
                delete action;
            }
        }
    }
    radios.clear();
}
