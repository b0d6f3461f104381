#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

class NPushButton;
class QFrame;
class QGridLayout;
class QLabel;
class QLayout;
class QLayoutItem;
class QPushButton;
class QWidget;

// Static factories for styled labels and buttons with theme-following SVG
// icons, icons rendered from SVG files, and small layout utilities.
// Every widget made here has no parent; the caller owns it.
class UIHelper
{
public:
    static NPushButton* simpleBtn(const QString& text, const QString& toolTip = QString(),
                                  const QString& objectName = QString(),
                                  const QString& styleSheet = QString());
    // An empty iconColor follows the theme (white in a dark one), a "--" token
    // follows that token, any other colour recolours the drawing once.
    static NPushButton* btn(const QString& iconPath, const QString& text = QString(),
                            const QString& toolTip = QString(), QSize iconSize = QSize(24, 24),
                            const QString& objectName = QString(),
                            const QString& styleSheet = QString(),
                            const QString& iconColor = QString());
    static NPushButton* btn(QIcon icon, const QString& text, const QString& toolTip,
                            QSize iconSize, const QString& objectName = QString(),
                            const QString& styleSheet = QString());
    static NPushButton* imageButton(const QString& iconPath, const QString& toolTip,
                                    QSize iconSize, QSize fixedSize,
                                    const QString& objectName = QString(),
                                    const QString& styleSheet = QString());
    static NPushButton* imageButton(QIcon icon, const QString& toolTip, QSize iconSize,
                                    QSize fixedSize, const QString& objectName = QString(),
                                    const QString& styleSheet = QString());
    static QPushButton* GenerateSvgButton(QString text, QString iconPath, QSize iconSize,
                                          QSize fixedSize, QString styleSheet = QString(),
                                          QString unused = QString());
    static QPushButton* GenerateSvgButton(QString iconPath, QSize iconSize, QSize fixedSize,
                                          QString styleSheet = QString(),
                                          QString unused = QString());
    // Re-picks its icon on every hover or enabled-state change.
    static NPushButton* GenerateSmartSvgButton(QString iconPath, QSize unusedSize,
                                               QSize fixedSize, QString unused1 = QString(),
                                               QString unused2 = QString(),
                                               QString unused3 = QString());
    // With a fill colour, only the root tag's leading fill attribute is replaced.
    static QPushButton* FixedSizeSvg(QString iconPath, QSize size,
                                     QString fillColor = QString());
    static QPushButton* GenerateLinkButton(QString url, QString text = QString(),
                                           QString toolTip = QString(),
                                           QString objectName = QString());

    static QLabel* GenerateLabel(QString text, int fontSize, QColor color, bool bold = false,
                                 QString fontFamily = QString());
    static QLabel* GenerateBoldLabel(QString text, int fontSize, QColor color,
                                     QString fontFamily = QString());
    static QLabel* GenerateLabelWithName(QString text, QString objectName,
                                         QWidget* parent = nullptr);
    static QLabel* GenerateIconWidget(QIcon icon, QSize size);
    static QLabel* GenerateIconWidget(QIcon icon, int width, int height);

    static QPixmap PixmapFromSvg(QString path, QString fillColor = QString(),
                                 QSize size = QSize());
    static QIcon IconFromSvg(QString path, QString fillColor = QString(), QSize size = QSize());
    static QPixmap SvgToPixmap(QString path, QSize size);
    static QString findValidResource(QList<QString> paths);

    static void ChangeBackground(QWidget* widget, QColor color);
    static void ChangeBorders(QFrame* frame, int width, QColor color);
    // Deletes every item and widget of the layout at once; a handler of one of
    // those widgets must defer the call.
    static void ClearLayout(QLayout* layout, bool deleteLayout = false);
    static void Delete(QLayoutItem* item);
    static void Delete(QWidget* widget);
    // Takes a widget off the screen and out of its parent at once and deletes it with the
    // next turn of the event loop, so a handler running inside it may still return.
    static void DisposeLater(QWidget* widget);
    // Replaces the host's layout by a grid holding only child.
    static void InsertToWidget(QWidget* host, QWidget* child, int margin = 0,
                               Qt::Alignment alignment = Qt::Alignment());
    static void SetGridMargins(QGridLayout* grid, int margin, int verticalSpacing,
                               int horizontalSpacing);
};
