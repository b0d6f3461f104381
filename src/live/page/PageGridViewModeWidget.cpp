/*
 * Builds a row of square checkable buttons that mirrors one page setting. The constructor looks up
 * an icon and title per requested mode, creates the buttons, styles them as one joined bar and
 * subscribes to changes of the setting. A click goes through select, which writes the setting; the
 * change signal leads back to updateChecks, which sets the check marks from the stored value. The
 * setting is thus the one source of truth, and the buttons form no exclusive group of their own.
 */
#include "live/page/PageGridViewModeWidget.h"

#include "live/page/AbstractGridSettings.h"
#include "widgets/media/MediaHelper.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace {

const QString InkColor = QStringLiteral("#303030");
const QString AccentColor = QStringLiteral("#3AD");
const QString LinkTextKey = QStringLiteral("--n-link-text");
const QString LinkTextDefault = QStringLiteral("#159");

const QString FirstSegment = QStringLiteral(
    "QPushButton { border-radius: 0; border-top-left-radius: 4px; "
    "border-bottom-left-radius: 4px }");
const QString LastSegment = QStringLiteral(
    "QPushButton { border-radius: 0; border-top-right-radius: 4px; "
    "border-bottom-right-radius: 4px }");
const QString MiddleSegment = QStringLiteral("QPushButton { border-radius: 0; }");

struct ModeLook
{
    QString icon;
    QString title;
};

// Filled once per process, the first time a bar with settings is built; the titles keep
// the language of that moment.
QMap<int, ModeLook>& modeLooks()
{
    static QMap<int, ModeLook> looks;
    return looks;
}

void fillModeLooks()
{
    QMap<int, ModeLook>& looks = modeLooks();
    if (!looks.isEmpty())
        return;
    auto title = [](const char* text) { return QCoreApplication::translate("Generic", text); };
    looks.insert(AbstractGridSettings::SingleDeviceSignal,
                 {QStringLiteral(":/resources/icons/view-single.svg"),
                  title(QT_TRANSLATE_NOOP("Generic", "View single device"))});
    looks.insert(AbstractGridSettings::AllDevicesSignals,
                 {QStringLiteral(":/resources/icons/view-multiple.svg"),
                  title(QT_TRANSLATE_NOOP("Generic", "View all devices"))});
    looks.insert(AbstractGridSettings::VisualLayout,
                 {QStringLiteral(":/resources/icons/view-scene.svg"),
                  title(QT_TRANSLATE_NOOP("Generic", "View visual layout"))});
    looks.insert(AbstractGridSettings::Coherency,
                 {QStringLiteral(":/resources/icons/coherency.svg"),
                  title(QT_TRANSLATE_NOOP("Generic", "View coherency"))});
}

} // namespace

PageGridViewModeWidget::PageGridViewModeWidget(AbstractGridSettings* settings, QList<int> modes,
                                               QWidget* parent)
    : QWidget(parent), settings(settings)
{
    // Stopping here leaves buttons empty and nothing connected; select and updateChecks use
    // settings unchecked and rely on being reached only past this point.
    if (!settings)
        return;
    fillModeLooks();
    for (int mode : std::as_const(modes)) {
        // A mode without an entry gives an empty icon path and title: its button still appears,
        // blank, since LinkAccentedIcon accepts an empty path.
        const ModeLook look = modeLooks().value(mode);
        addButton(mode, look.icon, look.title);
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    int position = 0;
    // The map is walked in key order, whatever the order of the list: modes 2, 0, 1 give last = 2,
    // so button 0 gets the left corners, 1 none and 2 the right ones.
    const int last = int(buttons.size()) - 1;
    for (QAbstractButton* button : std::as_const(buttons)) {
        if (position == 0)
            button->setStyleSheet(FirstSegment);
        else if (position == last)
            button->setStyleSheet(LastSegment);
        else
            button->setStyleSheet(MiddleSegment);
        layout->addWidget(button);
        ++position;
    }
    setContentsMargins(0, 0, 0, 0);

    connections << connect(settings, &AbstractGridSettings::changedViewMode, this,
                           [this] { updateChecks(); }, Qt::DirectConnection);
    updateChecks();
}

void PageGridViewModeWidget::addButton(int mode, const QString& iconPath, const QString& title)
{
    auto* button = new QPushButton(this);
    button->setIconSize(QSize(IconSize, IconSize));
    button->setCursor(Qt::PointingHandCursor);
    button->setContentsMargins(0, 0, 0, 0);
    button->setStyleSheet(QStringLiteral("padding: 0"));
    button->setFixedSize(ButtonSize, ButtonSize);
    button->setToolTip(title);
    button->setCheckable(true);
    LinkAccentedIcon(button, iconPath);
    connect(button, &QPushButton::clicked, this, [this, mode] { select(mode); },
            Qt::DirectConnection);
    // A mode listed twice keeps only its last button.
    if (QAbstractButton* earlier = buttons.value(mode))
        delete earlier;
    buttons.insert(mode, button);
}

void PageGridViewModeWidget::select(int mode)
{
    if (int(settings->getViewMode()) != mode)
        settings->setViewMode(AbstractGridSettings::GridView(mode));
    // Clicking the button that is already checked unchecks it, as it is a plain checkable button,
    // and the setting does not change to correct that; this line checks it again.
    if (QAbstractButton* button = buttons.value(mode))
        button->setChecked(true);
}

void PageGridViewModeWidget::updateChecks()
{
    // setChecked does not emit clicked, so marking the buttons does not lead back into select. A
    // stored mode the bar does not offer leaves every button unchecked.
    const int current = int(settings->getViewMode());
    for (auto it = buttons.cbegin(); it != buttons.cend(); ++it)
        it.value()->setChecked(it.key() == current);
}

void PageGridViewModeWidget::LinkAccentedIcon(QPushButton* button, QString iconPath)
{
    if (!button)
        return;
    // The closure may be run after the button is gone; the guarded pointer turns null then, where
    // a raw one would dangle.
    const QPointer<QPushButton> target = button;
    StyleHelper::Link(
        button,
        [target, iconPath] {
            if (!target)
                return;
            if (iconPath.isEmpty()) {
                target->setIcon(QIcon());
                return;
            }
            // The colours are read on each run rather than captured, so a rerun after a theme
            // change picks up the new ones.
            QMap<QString, QString> colours;
            colours.insert(InkColor, StyleHelper::MainColor().name());
            colours.insert(AccentColor, StyleHelper::ThemeValue(LinkTextKey, LinkTextDefault));
            target->setIcon(MediaHelper::iconColored(iconPath, colours));
        },
        true);
}
