#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QColor>
#include <QPalette>
#include <QIcon>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class AbstractSettings;
class NRectangle;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QWidget;

// The process-wide theme engine: colour themes of "--n-" tokens, the style
// files written with them, custom values, themed icons and restyle callbacks.
class StyleHelper : public QObject
{
    Q_OBJECT
public:
    enum ColorThemeEnum { System = 0, Light = 1, Dark = 2 };
    Q_ENUM(ColorThemeEnum)

    static StyleHelper* Instance();
    // Selects the theme from a settings property and keeps following it.
    static void InterlinkTheme(AbstractSettings* settings, QString property);
    // Runs restyle on every theme change until owner is destroyed.
    static void Link(QObject* owner, std::function<void()> restyle, bool callNow = true);
    static void Clean();
    static QColor ThemeColor(const QString& key, QColor defaultColor = QColor());
    static QString ThemeValue(const QString& key, QString defaultValue = QString());
    static QColor MainColor();
    static QIcon ColoredIcon(QString path, QString darkColor = "#FFF",
                             QString lightColor = "#303030");
    static void SetButtonIcon(QPushButton* button, QIcon lightIcon, QIcon darkIcon);
    static void SetLabelIcon(QLabel* label, QIcon lightIcon, QIcon darkIcon);
    static void SetButtonIcon(QPushButton* button, QString path, QString darkColor = "#FFF");
    static void SetLabelIcon(QLabel* label, QString path, QString darkColor = "#FFF");
    static void ShowIconsInMenu(QMenu* menu);
    // A parentless rectangle coloured by the theme keys holding the widget in a
    // zero-margin layout.
    static NRectangle* Wrap(QWidget* widget, QString backgroundKey, QString borderKey = QString());
    // Keeps the rectangle's colours on the tokens; a border without a key stays as it is.
    static void setNRectColor(NRectangle* rect, QString backgroundKey, QString borderKey = QString(),
                              QColor defaultBackground = Qt::transparent);
    // Sets both colours on every theme change; an empty key yields the default.
    static void setNRectColorWithBorder(NRectangle* rect, QString backgroundKey,
                                        QString borderKey, QColor defaultBackground,
                                        QColor defaultBorder);

    void addStyleFile(QString path);
    void addThemeFile(QString path, QString name);
    QString replaceThemeColors(QString text);
    void selectTheme(QString name);
    QStringList themes() const;
    // The application palette of the current theme's tokens.
    QPalette themePalette();
    QString currentTheme() const { return currentThemeName; }
    bool isDark() const { return dark; }
    QColor mainColor() const { return dark ? darkMainColor : lightMainColor; }
    QColor getThemeColor(const QString& key, QColor defaultColor = QColor());
    QString getThemeValue(const QString& key, QString defaultValue = QString());
    void setCustomValue(QString key, QString value);

    void setButtonIcon(QPushButton* button, QIcon lightIcon, QIcon darkIcon);
    void setLabelIcon(QLabel* label, QIcon lightIcon, QIcon darkIcon);
    void setMenuActionIcon(QAction* action, QIcon lightIcon, QIcon darkIcon);
    void setButtonIcon(QPushButton* button, QString path, QString darkColor = "#FFF");
    void setLabelIcon(QLabel* label, QString path, QString darkColor = "#FFF");
    void setMenuActionIcon(QAction* action, QString path, QString darkColor = "#FFF");
    // The drawing's ink takes the value of a theme token in every theme.
    void setButtonIconThemeColor(QPushButton* button, QString path, QString themeKey);
    // The widget's background follows a theme token.
    void setStyledBackground(QWidget* widget, QString key, QColor defaultColor = QColor());

    // The theme a settings value selects for a platform scheme (0 unknown, 1 light, 2 dark).
    static QString ThemeForSetting(const QVariant& value, int platformScheme);
    // The widget style key chosen from the available ones; empty when there are none.
    static QString StyleKeyFor(const QString& wanted, const QStringList& keys);

signals:
    void changed();

protected:
    StyleHelper();
    static QMap<QString, QString> parseTheme(QString text);

private:
    static void applyThemeStep(AbstractSettings* settings, const QString& property);
    template <typename Target>
    void linkIcon(Target* target, const QIcon& lightIcon, const QIcon& darkIcon);

    bool dark = false;
    QMap<QString, QString> currentThemeValues;
    QMap<QString, QMap<QString, QString>> themeTables;
    QMap<QString, QString> styleFiles;
    QMap<QString, QString> customValues;
    QString currentThemeName;
    ConnectionHelper connections;
    QColor lightMainColor = QColor(0x30, 0x30, 0x30);
    QColor darkMainColor = QColor(Qt::white);

    static StyleHelper* m_instance;
};

