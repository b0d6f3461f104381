/*
 * Turns theme files and style templates into the application's style sheet and palette, and keeps
 * widgets in step with them. Style and theme files are loaded first; selectTheme then copies one
 * theme's table, substitutes its values into the templates, applies sheet, style and palette, and
 * emits changed. Link hangs callbacks on that signal, and the icon, background and rectangle
 * setters build on it, looking colours up again whenever they run. Custom values take precedence
 * over the theme's. The static functions work on the one shared instance.
 */
#include "widgets/theme/StyleHelper.h"

#include "core/platform/SystemColorScheme.h"
#include "core/settings/AbstractSettings.h"
#include "widgets/layout/NRectangle.h"
#include "widgets/media/MediaHelper.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QVBoxLayout>

StyleHelper* StyleHelper::m_instance = nullptr;

namespace {

const QString InkColor = QStringLiteral("#303030");

// An empty file and an unreadable one both give an empty string, so callers have to test ok to
// tell them apart.
QString readText(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? QString::fromUtf8(file.readAll()) : QString();
}

// A setting holds the theme as a number or as an enumeration value; texts never
// count as numbers here.
bool holdsNumber(const QVariant& value, int number)
{
    const QMetaType type = value.metaType();
    const bool numeric = (type.flags() & QMetaType::IsEnumeration)
                         || type.id() == QMetaType::Int || type.id() == QMetaType::UInt
                         || type.id() == QMetaType::LongLong || type.id() == QMetaType::ULongLong
                         || type.id() == QMetaType::Short || type.id() == QMetaType::UShort
                         || type.id() == QMetaType::Char || type.id() == QMetaType::SChar
                         || type.id() == QMetaType::UChar || type.id() == QMetaType::Long
                         || type.id() == QMetaType::ULong || type.id() == QMetaType::Double
                         || type.id() == QMetaType::Float;
    // The text "2" and a missing setting both stop here, whereas an int 2 or a double 2.0 goes on
    // to match the number 2.
    if (!numeric)
        return false;
    bool ok = false;
    const double converted = value.toDouble(&ok);
    // An enumeration that does not convert to double gets a second try through int, on a copy
    // because convert changes the variant in place.
    if (!ok && (type.flags() & QMetaType::IsEnumeration)) {
        QVariant copy = value;
        ok = copy.convert(QMetaType::fromType<int>());
        return ok && copy.toInt() == number;
    }
    return ok && converted == number;
}

} // namespace

StyleHelper::StyleHelper() : connections(QStringLiteral("StyleHelper"))
{
    qRegisterMetaType<StyleHelper::ColorThemeEnum>("ColorThemeEnum");
}

// Needs an existing QApplication, because the first call reads its font. The values set here are
// custom ones, so a theme file that defines the same keys does not override them.
StyleHelper* StyleHelper::Instance()
{
    if (m_instance)
        return m_instance;
    m_instance = new StyleHelper();
    const QFont font = QApplication::font();
    // A font sized in points reports a pixel size of -1; QFontInfo then supplies the resolved
    // size, for example 12 for 9 points at 96 dpi.
    const int pixelSize = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    m_instance->setCustomValue(QStringLiteral("--n-font-family"), '\'' + font.family() + '\'');
    m_instance->setCustomValue(QStringLiteral("--n-font-size"),
                               QString::number(pixelSize) + QStringLiteral("px"));
    m_instance->setCustomValue(QStringLiteral("--n-font-weight"), QStringLiteral("normal"));
    m_instance->setCustomValue(QStringLiteral("--n-min-btn-size"), QStringLiteral("16px"));
    m_instance->setCustomValue(QStringLiteral("--n-opt-btn-size"), QStringLiteral("24px"));
    m_instance->setCustomValue(QStringLiteral("--n-min-height"),
                               QString::number(20.8, 'g', 6) + QStringLiteral("px"));
    return m_instance;
}

// Reads one declaration per line: "  --n-bg: #fff;" is trimmed, loses its semicolon and is stored
// as "--n-bg" with the value "#fff". A line that does not split into exactly two parts at ": " is
// skipped, and a repeated key keeps its last value.
QMap<QString, QString> StyleHelper::parseTheme(QString text)
{
    text.remove(QStringLiteral(":root {"));
    text.remove('}');
    QMap<QString, QString> table;
    const QStringList lines = text.split('\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.endsWith(';'))
            line.chop(1);
        const QStringList parts = line.split(QStringLiteral(": "));
        if (parts.size() == 2)
            table.insert(parts[0].trimmed(), parts[1].trimmed());
    }
    return table;
}

void StyleHelper::addStyleFile(QString path)
{
    bool ok = false;
    const QString text = readText(path, &ok);
    if (!ok) {
        qDebug() << "STYLE FILE NOT ADDED" << path;
        return;
    }
    // The raw template is kept, tokens included, so that each theme change can substitute afresh.
    // Adding the same path again replaces the text, which shows after the next selectTheme.
    styleFiles.insert(path, text);
}

// A file that cannot be read leaves the tables as they were. Reloading the theme in use does not
// touch currentThemeValues, which is a copy, until selectTheme runs again.
void StyleHelper::addThemeFile(QString path, QString name)
{
    bool ok = false;
    const QString text = readText(path, &ok);
    if (ok)
        themeTables.insert(name, parseTheme(text));
}

QString StyleHelper::replaceThemeColors(QString text)
{
    // Custom values go first: once they have replaced a token, the theme's value for the same
    // token finds nothing left to replace.
    for (auto it = customValues.constBegin(); it != customValues.constEnd(); ++it)
        text.replace(it.key(), it.value());
    for (auto it = currentThemeValues.constBegin(); it != currentThemeValues.constEnd(); ++it)
        text.replace(it.key(), it.value());
    return text;
}

QString StyleHelper::StyleKeyFor(const QString& wanted, const QStringList& keys)
{
    if (keys.contains(wanted))
        return wanted;
    // Without an exact match, the first key contained in the wanted name is taken, ignoring case:
    // "windowsvista" with the keys Windows and Fusion gives Windows. Failing that, the first
    // available key serves.
    for (const QString& key : keys) {
        if (wanted.contains(key, Qt::CaseInsensitive))
            return key;
    }
    return keys.isEmpty() ? QString() : keys.first();
}

// An unknown name keeps the current theme, sheet and palette, but changed is still emitted.
void StyleHelper::selectTheme(QString name)
{
    if (themeTables.contains(name)) {
        currentThemeName = name;
        // Darkness comes from the name alone, so a dark theme has to carry "dark" somewhere in its
        // name.
        dark = name.contains(QStringLiteral("dark"), Qt::CaseInsensitive);
        currentThemeValues = themeTables.value(name);
        QString sheet;
        // The map yields the files in path order, not in the order they were added; where rules
        // conflict equally, the later path wins.
        for (auto it = styleFiles.constBegin(); it != styleFiles.constEnd(); ++it)
            sheet += replaceThemeColors(it.value()) + QStringLiteral("\r\n");
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            // The theme's palette comes first: the sheet and the style polish every widget
            // anew, and a widget with a palette of its own keeps what it read then.
            QApplication::setPalette(themePalette());
            app->setStyleSheet(sheet);
            // themePalette starts from the active style's standard palette, so it is computed
            // again once the style has been switched.
            const QString key = StyleKeyFor(dark ? QStringLiteral("Fusion")
                                                 : QStringLiteral("windowsvista"),
                                            QStyleFactory::keys());
            if (!key.isEmpty())
                QApplication::setStyle(key);
            // Widgets the style sheets do not reach (stock dialogs, item views, painted
            // charts) read the palette: it follows the theme too.
            QApplication::setPalette(themePalette());
        }
    }
    // Comes last so that callbacks, which run directly inside this emit, read the new values and
    // the new dark flag.
    emit changed();
}

QPalette StyleHelper::themePalette()
{
    // Roles whose token is missing or does not parse as a colour keep the style's standard value.
    QPalette palette = QApplication::style() ? QApplication::style()->standardPalette()
                                             : QPalette();
    auto set = [&](QPalette::ColorRole role, const char* key) {
        const QColor color = getThemeColor(QString::fromLatin1(key));
        if (color.isValid())
            palette.setColor(role, color);
    };
    set(QPalette::Window, "--n-bg");
    set(QPalette::WindowText, "--n-text");
    set(QPalette::Base, "--n-field-bg");
    set(QPalette::AlternateBase, "--n-sub-bg");
    set(QPalette::Text, "--n-text");
    set(QPalette::Button, "--n-btn-bg");
    set(QPalette::ButtonText, "--n-text");
    set(QPalette::BrightText, "--n-text");
    set(QPalette::Highlight, "--n-accent");
    set(QPalette::Link, "--n-link-text");
    set(QPalette::ToolTipBase, "--n-tooltip-bg");
    set(QPalette::ToolTipText, "--n-tooltip-color");
    set(QPalette::PlaceholderText, "--n-sub-text");
    set(QPalette::Mid, "--n-btn-border");
    // Selected text contrasts with the highlight actually in force: #cce4ff has a lightness of 0.9
    // and gets black, #0078d4 has about 0.42 and gets white.
    const QColor highlight = palette.color(QPalette::Highlight);
    palette.setColor(QPalette::HighlightedText,
                     highlight.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white));
    // Has to follow the assignments above, since setting a role without a group writes the
    // disabled group as well.
    const QColor disabled = getThemeColor(QStringLiteral("--n-disabled-text"));
    if (disabled.isValid()) {
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text,
                                         QPalette::ButtonText})
            palette.setColor(QPalette::Disabled, role, disabled);
    }
    return palette;
}

QStringList StyleHelper::themes() const
{
    return themeTables.keys();
}

QColor StyleHelper::getThemeColor(const QString& key, QColor defaultColor)
{
    const QString value = getThemeValue(key, QString());
    // The default stands in for an absent key. A key that is present but whose text is no colour
    // yields an invalid QColor instead, which themePalette tests for.
    if (!customValues.contains(key) && !currentThemeValues.contains(key))
        return defaultColor;
    return QColor(value);
}

QString StyleHelper::getThemeValue(const QString& key, QString defaultValue)
{
    auto custom = customValues.constFind(key);
    if (custom != customValues.constEnd())
        return custom.value();
    return currentThemeValues.value(key, defaultValue);
}

// Linked callbacks run at once with the new value, but the application's style sheet takes it up
// only when selectTheme builds it again.
void StyleHelper::setCustomValue(QString key, QString value)
{
    customValues.insert(key, value);
    emit changed();
}

void StyleHelper::InterlinkTheme(AbstractSettings* settings, QString property)
{
    if (!settings || property.isEmpty())
        return;
    // With settings as context object, both connections end when it is destroyed, so the captured
    // pointer does not outlive it.
    QObject::connect(settings, &AbstractSettings::propertyChanged, settings,
                     [settings, property](QString name) {
                         if (name == property)
                             applyThemeStep(settings, property);
                     });
    QObject::connect(SystemColorScheme::Instance(), &SystemColorScheme::colorSchemeChanged,
                     settings, [settings, property]() {
                         // A change of the platform's scheme matters only while the setting says
                         // System; a fixed light or dark choice stays.
                         if (holdsNumber(settings->getValue(property, QVariant()), System))
                             applyThemeStep(settings, property);
                     });
    applyThemeStep(settings, property);
}

// Numbers are tried before text: 0 follows the platform, where an unknown scheme counts as light,
// and 2 gives dark. A 1 falls through to the text test and ends as light, as do a missing value
// and a text without "dark"; "Dark" in any letter case gives dark.
QString StyleHelper::ThemeForSetting(const QVariant& value, int platformScheme)
{
    const QString darkName = QStringLiteral("dark");
    const QString lightName = QStringLiteral("light");
    if (holdsNumber(value, System))
        return platformScheme == SystemColorScheme::Dark ? darkName : lightName;
    if (holdsNumber(value, Dark))
        return darkName;
    return value.toString().contains(darkName, Qt::CaseInsensitive) ? darkName : lightName;
}

void StyleHelper::applyThemeStep(AbstractSettings* settings, const QString& property)
{
    const QVariant value = settings->getValue(property, QVariant());
    Instance()->selectTheme(
        ThemeForSetting(value, SystemColorScheme::Instance()->colorScheme()));
}

// The receiver is the shared instance, not the owner, so the owner is handed to connections along
// with the connection. A restyle callback may capture the owner's pointer on the strength of that
// pairing. A null owner links nothing and does not run the callback.
void StyleHelper::Link(QObject* owner, std::function<void()> restyle, bool callNow)
{
    if (!owner)
        return;
    StyleHelper* instance = Instance();
    // The direct connection makes restyle run before emit changed returns.
    instance->connections.append(
        QObject::connect(instance, &StyleHelper::changed, instance, restyle,
                         Qt::DirectConnection),
        instance, owner);
    if (callNow)
        restyle();
}

void StyleHelper::Clean()
{
    Instance()->connections.clear();
}

QColor StyleHelper::ThemeColor(const QString& key, QColor defaultColor)
{
    return Instance()->getThemeColor(key, defaultColor);
}

QString StyleHelper::ThemeValue(const QString& key, QString defaultValue)
{
    return Instance()->getThemeValue(key, defaultValue);
}

QColor StyleHelper::MainColor()
{
    return Instance()->mainColor();
}

// The colour is chosen once, at the time of the call; an icon made here does not follow later
// theme changes. Use the linking setters for that.
QIcon StyleHelper::ColoredIcon(QString path, QString darkColor, QString lightColor)
{
    return MediaHelper::iconColored(path, Instance()->isDark() ? darkColor : lightColor,
                                    InkColor);
}

void StyleHelper::SetButtonIcon(QPushButton* button, QIcon lightIcon, QIcon darkIcon)
{
    Instance()->setButtonIcon(button, lightIcon, darkIcon);
}

void StyleHelper::SetLabelIcon(QLabel* label, QIcon lightIcon, QIcon darkIcon)
{
    Instance()->setLabelIcon(label, lightIcon, darkIcon);
}

void StyleHelper::SetButtonIcon(QPushButton* button, QString path, QString darkColor)
{
    // Resource files open under ":/", not under the URL form: "qrc:/a.svg" becomes ":/a.svg". The
    // member overloads expect the path already in that form.
    Instance()->setButtonIcon(button, path.replace(QStringLiteral("qrc:/"), QStringLiteral(":/")),
                              darkColor);
}

void StyleHelper::SetLabelIcon(QLabel* label, QString path, QString darkColor)
{
    Instance()->setLabelIcon(label, path.replace(QStringLiteral("qrc:/"), QStringLiteral(":/")),
                             darkColor);
}

// Reaches the actions the menu holds now; those added later, and those inside its submenus, are
// not touched.
void StyleHelper::ShowIconsInMenu(QMenu* menu)
{
    if (!menu)
        return;
    for (QAction* action : menu->actions())
        action->setIconVisibleInMenu(true);
}

// Buttons and actions alike: the dark icon while the theme is dark.
template <typename Target>
void StyleHelper::linkIcon(Target* target, const QIcon& lightIcon, const QIcon& darkIcon)
{
    if (!target)
        return;
    // Without a dark icon there is nothing to switch, so the icon is set once and no callback is
    // linked.
    if (darkIcon.isNull()) {
        target->setIcon(lightIcon);
        return;
    }
    Link(target, [this, target, lightIcon, darkIcon]() {
        target->setIcon(dark ? darkIcon : lightIcon);
    });
}

void StyleHelper::setButtonIcon(QPushButton* button, QIcon lightIcon, QIcon darkIcon)
{
    linkIcon(button, lightIcon, darkIcon);
}

void StyleHelper::setLabelIcon(QLabel* label, QIcon lightIcon, QIcon darkIcon)
{
    if (!label)
        return;
    // The size is taken once and reused for later pixmaps, so the label should have its final size
    // before this call.
    const QSize size = label->size();
    if (darkIcon.isNull()) {
        label->setPixmap(lightIcon.pixmap(size));
        return;
    }
    Link(label, [this, label, lightIcon, darkIcon, size]() {
        label->setPixmap((dark ? darkIcon : lightIcon).pixmap(size));
    });
}

void StyleHelper::setMenuActionIcon(QAction* action, QIcon lightIcon, QIcon darkIcon)
{
    linkIcon(action, lightIcon, darkIcon);
}

void StyleHelper::setButtonIcon(QPushButton* button, QString path, QString darkColor)
{
    if (path.isEmpty())
        return;
    // The light icon is the drawing as it is; the dark one is the same drawing recoloured. Both
    // are made here, and a theme change merely swaps them.
    setButtonIcon(button, MediaHelper::icon(path),
                  MediaHelper::iconColored(path, darkColor, InkColor));
}

void StyleHelper::setLabelIcon(QLabel* label, QString path, QString darkColor)
{
    setLabelIcon(label, MediaHelper::icon(path),
                 MediaHelper::iconColored(path, darkColor, InkColor));
}

void StyleHelper::setMenuActionIcon(QAction* action, QString path, QString darkColor)
{
    setMenuActionIcon(action, MediaHelper::icon(path),
                      MediaHelper::iconColored(path, darkColor, InkColor));
}

void StyleHelper::setButtonIconThemeColor(QPushButton* button, QString path, QString themeKey)
{
    if (!button || path.isEmpty())
        return;
    // The icon is made anew on each run because its colour depends on the theme's table; a theme
    // without the token gives black.
    Link(button, [this, button, path, themeKey]() {
        button->setIcon(MediaHelper::iconColored(
            path, getThemeValue(themeKey, QStringLiteral("#000")), InkColor));
    });
}

void StyleHelper::setStyledBackground(QWidget* widget, QString key, QColor defaultColor)
{
    if (!widget)
        return;
    Link(widget, [widget, key, defaultColor]() {
        // Starting from the widget's present palette keeps its other roles. A plain widget paints
        // its Window brush only with autoFillBackground on.
        QPalette palette = widget->palette();
        palette.setBrush(QPalette::All, QPalette::Window,
                         QBrush(ThemeColor(key, defaultColor)));
        widget->setAutoFillBackground(true);
        widget->setPalette(palette);
    });
}

// Adding the widget to the layout makes the rectangle its parent, so deleting the rectangle
// deletes the widget too. A null widget gives an empty rectangle, and the caller has to place or
// delete the result.
NRectangle* StyleHelper::Wrap(QWidget* widget, QString backgroundKey, QString borderKey)
{
    auto* rect = new NRectangle(Qt::transparent);
    setNRectColor(rect, backgroundKey, borderKey, Qt::transparent);
    if (widget) {
        auto* layout = new QVBoxLayout(rect);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
    }
    return rect;
}

void StyleHelper::setNRectColor(NRectangle* rect, QString backgroundKey, QString borderKey,
                                QColor defaultBackground)
{
    // With both keys empty nothing is linked, and the rectangle keeps the colours it was built
    // with.
    if (!rect || (backgroundKey.isEmpty() && borderKey.isEmpty()))
        return;
    Link(rect, [rect, backgroundKey, borderKey, defaultBackground]() {
        if (!backgroundKey.isEmpty())
            rect->setBackground(ThemeColor(backgroundKey, defaultBackground));
        if (!borderKey.isEmpty())
            rect->setBorderColor(ThemeColor(borderKey, Qt::transparent));
    });
}

void StyleHelper::setNRectColorWithBorder(NRectangle* rect, QString backgroundKey,
                                          QString borderKey, QColor defaultBackground,
                                          QColor defaultBorder)
{
    if (!rect)
        return;
    // Unlike setNRectColor, this writes both colours on each run, so a border colour set by hand
    // lasts until the next theme change.
    Link(rect, [rect, backgroundKey, borderKey, defaultBackground, defaultBorder]() {
        rect->setBackground(ThemeColor(backgroundKey, defaultBackground));
        rect->setBorderColor(ThemeColor(borderKey, defaultBorder));
    });
}
