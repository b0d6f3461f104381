/*
 * Keeps the last detected light or dark scheme and signals when it changes. Palette events on the
 * application and a replaced detector both lead to refresh, which detects again and compares with
 * the kept value.
 */
#include "core/platform/SystemColorScheme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

SystemColorScheme* SystemColorScheme::Instance()
{
    static SystemColorScheme* instance = new SystemColorScheme();
    return instance;
}

SystemColorScheme::SystemColorScheme()
{
    // Without an application object no filter is installed, so the first call of Instance must
    // come after its creation for palette changes to be followed.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    current = detect();
}

SystemColorScheme::Scheme SystemColorScheme::FromPalette(const QPalette& palette)
{
    const int window = palette.color(QPalette::Active, QPalette::Window).lightness();
    const int text = palette.color(QPalette::Active, QPalette::WindowText).lightness();
    // Equal lightness counts as Light; text 255 on window 40 gives Dark.
    return text > window ? Dark : Light;
}

SystemColorScheme::Scheme SystemColorScheme::detect() const
{
    if (detector)
        return detector();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Unknown;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return Unknown;
    return FromPalette(QGuiApplication::palette());
}

void SystemColorScheme::setDetector(Detector value)
{
    detector = std::move(value);
    refresh();
}

void SystemColorScheme::refresh()
{
    const Scheme scheme = detect();
    if (scheme == current)
        return;
    // Stored before the signal, so a slot that calls colorScheme already gets the new value.
    current = scheme;
    emit colorSchemeChanged(current);
}

bool SystemColorScheme::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance()
        && event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    // The event is only observed; the base class returns false, so it still reaches the
    // application.
    return QObject::eventFilter(watched, event);
}
