#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

class QPixmap;
class QSplashScreen;

// The start-up bootstrap: splash, UI language, fonts and style, all before any
// settings object exists.
class AbstractStudioMain : public QObject
{
    Q_OBJECT
public:
    // Shows the splash and prepares language, fonts and style; runs after the
    // application object exists. Returns the splash, or null when the image
    // does not load.
    static QSplashScreen* initApplication(QString splashPath, QSize splashSize, QRect versionRect);

    // The splash image scaled into the size, with the version written at the
    // bottom right of the rectangle; null when the image does not load.
    static QPixmap SplashPixmap(const QString& path, QSize size, QRect versionRect);
    // Registers the compiled-in Open Sans faces and returns the family the
    // application font takes: the semi-condensed one when present, else the
    // regular one, else empty (the system font stays).
    static QString RegisterFonts();
    // Installs the translators of the language "Settings.xml" or the system
    // names; returns the code now in use.
    static QString InstallLanguage(const QString& settingsFile);
    // Installs Qt's own translation for a language code ("ru-RU"); false when the
    // toolkit has none for it (English needs none).
    static bool InstallQtTranslation(const QString& code);
};
