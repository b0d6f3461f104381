#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>

// Icons and images from resource paths, with recolouring of the monochrome SVG
// drawings (ink #303030). Every icon built stays cached for the whole run, so
// widgets that re-apply icons on each theme change hit the cache.
class MediaHelper
{
public:
    static const QList<QString> AudioFileExtensions;
    static const QList<QString> ImageFileExtensions;
    static const QList<QString> VideoFileExtensions;

    static QIcon icon(QString path);
    static QIcon iconColored(QString path, QString toColor, QString fromColor = "#303030");
    static QIcon iconColored(QString path, QMap<QString, QString> fromTo);
    static QIcon iconColoredWithText(QString path, QString color, QString text,
                                     double fontSizePercent = 50, bool bold = true,
                                     Qt::Alignment alignment = Qt::AlignCenter,
                                     double horizontalMarginPercent = 0,
                                     double verticalMarginPercent = 0,
                                     QString fromColor = "#303030");

    static QString recolorSVG(QString path, QString toColor, QString fromColor = "#303030");
    static QString recolorSVG(QString path, QMap<QString, QString> fromTo);
    static QImage svgColored(QString path, QString toColor, QString fromColor = "#303030");
    static QImage svgColored(QString path, QMap<QString, QString> fromTo);

protected:
    static QMap<QString, QIcon> m_icons;
};
