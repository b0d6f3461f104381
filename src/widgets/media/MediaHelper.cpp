/*
 * Loads icons, recolours SVG ones by editing their text, and keeps the results in one shared map.
 * The colouring calls build a key, return the stored icon if there is one, and otherwise make an
 * image, for an SVG by way of recolorSVG and svgColored, and store the icon. Overloads taking a
 * single colour wrap it in a one-pair map. Entries are not removed here, so the map grows with
 * each new key.
 */
#include "widgets/media/MediaHelper.h"

#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QTextOption>

const QList<QString> MediaHelper::AudioFileExtensions = {"mp3", "aac", "wav", "flac",
                                                         "ogg", "opus", "wma", "m4a"};
const QList<QString> MediaHelper::ImageFileExtensions = {"jpg", "png", "jpeg", "bmp"};
const QList<QString> MediaHelper::VideoFileExtensions = {"avi", "mpg", "mpeg", "mp4",
                                                         "mov", "mkv", "webm"};

QMap<QString, QIcon> MediaHelper::m_icons;

namespace {

const QString InkColor = QStringLiteral("#303030");

QString resourcePath(QString path)
{
    // Qt's file classes open resources as :/name, not as a qrc URL: qrc:/a.svg becomes :/a.svg,
    // and a path without that text is unchanged.
    return path.replace(QStringLiteral("qrc:/"), QStringLiteral(":/"));
}

} // namespace

QIcon MediaHelper::icon(QString path)
{
    // Normalised before the lookup, so both spellings share one entry.
    if (path.startsWith(QStringLiteral("qrc:/")))
        path = resourcePath(path);
    auto found = m_icons.constFind(path);
    if (found != m_icons.constEnd())
        return found.value();
    QIcon result(path);
    m_icons.insert(path, result);
    return result;
}

QIcon MediaHelper::iconColored(QString path, QString toColor, QString fromColor)
{
    return iconColored(path, QMap<QString, QString>{{fromColor, toColor}});
}

QIcon MediaHelper::iconColored(QString path, QMap<QString, QString> fromTo)
{
    path = resourcePath(path);
    if (fromTo.isEmpty())
        return icon(path);
    // QMap keeps its keys sorted, so the same pairs give the same key in whatever order they were
    // inserted. #000 to #fff on :/a.svg gives #000#fff:/a.svg.
    const QString key = fromTo.keys().join('-') + fromTo.values().join('-') + path;
    auto found = m_icons.constFind(key);
    if (found != m_icons.constEnd())
        return found.value();
    // Only SVG text can be recoloured; other formats are loaded as they are.
    const QImage image = key.contains(QStringLiteral(".svg")) ? svgColored(path, fromTo)
                                                              : QImage(path);
    QIcon result(QPixmap::fromImage(image));
    m_icons.insert(key, result);
    return result;
}

QIcon MediaHelper::iconColoredWithText(QString path, QString color, QString text,
                                       double fontSizePercent, bool bold,
                                       Qt::Alignment alignment, double horizontalMarginPercent,
                                       double verticalMarginPercent, QString fromColor)
{
    const QString key = color + path + text;
    auto found = m_icons.constFind(key);
    if (found != m_icons.constEnd())
        return found.value();
    QImage image = svgColored(path, color, fromColor);
    // An unreadable or undecodable SVG gives a null image, on which a painter cannot begin.
    if (!image.isNull()) {
        QPainter painter(&image);
        QFont font = painter.font();
        // A 64-pixel-high image at 50 percent gives a 32-pixel font; the lower bound keeps a tiny
        // image from asking for size 0, which Qt rejects.
        font.setPixelSize(qMax(1, int(image.height() * fontSizePercent / 100)));
        font.setWeight(bold ? QFont::Bold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(QColor(color));
        const int left = int(image.width() * horizontalMarginPercent / 100);
        const int top = int(image.height() * verticalMarginPercent / 100);
        const int width = int((100 - 2 * horizontalMarginPercent) * image.width() / 100);
        // The rectangle keeps the vertical margin at its bottom as well, mirroring the sides.
        const int height = int((100 - 2 * verticalMarginPercent) * image.height() / 100);
        painter.drawText(QRectF(left, top, width, height), text, QTextOption(alignment));
    }
    QIcon result(QPixmap::fromImage(image));
    m_icons.insert(key, result);
    return result;
}

QString MediaHelper::recolorSVG(QString path, QString toColor, QString fromColor)
{
    return recolorSVG(path, QMap<QString, QString>{{fromColor, toColor}});
}

QString MediaHelper::recolorSVG(QString path, QMap<QString, QString> fromTo)
{
    QFile file(resourcePath(path));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(file.readAll().trimmed());
    bool first = true;
    for (auto it = fromTo.constBegin(); it != fromTo.constEnd(); ++it) {
        const QString from = it.key().isEmpty() ? InkColor : it.key();
        const QString& to = it.value();
        // Shapes without a fill of their own inherit the root's, so the first pair in key order
        // also sets fill on the svg tag. A tag holding only width="8" gains fill="#f00" before its
        // closing bracket.
        if (first) {
            first = false;
            const qsizetype svgStart = text.indexOf(QStringLiteral("<svg"));
            const qsizetype tagEnd = svgStart < 0 ? -1 : text.indexOf('>', svgStart);
            if (tagEnd >= 0) {
                const QString fillAttr = QStringLiteral("fill=\"");
                const QString newFill = QStringLiteral("fill=\"") + to + '"';
                const qsizetype fill = text.indexOf(fillAttr, svgStart);
                // Staying before tagEnd confines this edit to the root tag; a fill on a later
                // shape is left to the replace below.
                if (fill > 0 && fill < tagEnd) {
                    const qsizetype close = text.indexOf('"', fill + fillAttr.size());
                    if (close >= 0 && close < tagEnd)
                        text.replace(fill, close + 1 - fill, newFill);
                    else
                        text.insert(tagEnd, ' ' + newFill);
                } else {
                    text.insert(tagEnd, ' ' + newFill);
                }
            }
        }
        // Pairs run one after another on the same text, so a later pair also changes what an
        // earlier one wrote: with #111 to #222 and #222 to #333, #111 ends as #333.
        text.replace(from, to);
    }
    return text;
}

QImage MediaHelper::svgColored(QString path, QString toColor, QString fromColor)
{
    return svgColored(path, QMap<QString, QString>{{fromColor, toColor}});
}

QImage MediaHelper::svgColored(QString path, QMap<QString, QString> fromTo)
{
    const QString text = recolorSVG(path, fromTo);
    if (text.isEmpty())
        return QImage();
    // Needs Qt's SVG image plugin; without it the image is null.
    return QImage::fromData(text.toUtf8());
}
