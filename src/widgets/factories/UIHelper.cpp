/*
 * Builds labels, buttons and icons, and fills or tears down layouts. The NPushButton factories are
 * layered: imageButton() calls btn(), which starts from simpleBtn() or passes through it, and each
 * layer adds its own settings. SVG text is read and refilled by svgWithRootFill(), then drawn by
 * renderSvg(); a failure in either yields an empty result instead of an error. ClearLayout() and
 * Delete() call each other to work through nested layouts, deleting at once, while DisposeLater()
 * leaves deletion to the event loop.
 */
#include "widgets/factories/UIHelper.h"

#include "widgets/buttons/NPushButton.h"
#include "widgets/media/MediaHelper.h"
#include "widgets/theme/StyleHelper.h"

#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QSvgRenderer>
#include <QUrl>

namespace {

const QString InkColor = QStringLiteral("#303030");

// The SVG text with the value of the root tag's leading fill attribute
// replaced; drawings whose root tag starts with another attribute keep theirs.
QString svgWithRootFill(const QString& path, const QString& fillColor)
{
    QFile file(QString(path).replace(QStringLiteral("qrc:/"), QStringLiteral(":/")));
    // An empty string means the file could not be read; callers check for it before rendering.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(file.readAll());
    if (fillColor.isEmpty())
        return text;
    const QString marker = QStringLiteral("svg fill=");
    const qsizetype at = text.indexOf(marker);
    // A match inside a tag has at least the "<" in front of it, so its index is 1 or more.
    if (at > 0) {
        // The extra 1 skips the opening quote. In <svg fill="none"> the marker is at 1 and 9
        // characters long, so start is 11, end is 15 and the four letters of none are replaced.
        const qsizetype start = at + marker.size() + 1;
        const qsizetype end = text.indexOf('"', start);
        // Without a closing quote indexOf gives -1 and the text stays unchanged; an empty value,
        // where end equals start, is still filled.
        if (end >= start)
            text.replace(start, end - start, fillColor);
    }
    return text;
}

QPixmap renderSvg(const QString& text, QSize size)
{
    QSvgRenderer renderer(text.toUtf8());
    if (!renderer.isValid())
        return QPixmap();
    // Unless both dimensions are positive, the drawing's own default size is used.
    const QSize target = size.width() > 0 && size.height() > 0 ? size : renderer.defaultSize();
    if (target.isEmpty())
        return QPixmap();
    QPixmap pixmap(target);
    // A new pixmap has undefined content, so it is cleared before the drawing goes on top.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(target)));
    return pixmap;
}

// Takes the widget's item out of the layout or one of its nested layouts.
bool takeWidget(QLayout* layout, QWidget* widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) {
            // takeAt() hands the item over to us; deleting it leaves the widget itself alive.
            delete layout->takeAt(i);
            return true;
        }
        // Searches nested layouts depth first and stops at the first match.
        if (item->layout() && takeWidget(item->layout(), widget))
            return true;
    }
    return false;
}

} // namespace

NPushButton* UIHelper::simpleBtn(const QString& text, const QString& toolTip,
                                 const QString& objectName, const QString& styleSheet)
{
    // NPushButton registers its pointing hand with CursorHelper; setting it here
    // again would bypass custom cursors.
    auto* button = new NPushButton(text);
    button->setToolTip(toolTip);
    // Empty names and style sheets are skipped, so whatever the button set up for itself stays.
    if (!objectName.isEmpty())
        button->setObjectName(objectName);
    if (!styleSheet.isEmpty())
        button->setStyleSheet(styleSheet);
    return button;
}

NPushButton* UIHelper::btn(const QString& iconPath, const QString& text, const QString& toolTip,
                           QSize iconSize, const QString& objectName, const QString& styleSheet,
                           const QString& iconColor)
{
    NPushButton* button = simpleBtn(text, toolTip, objectName, styleSheet);
    button->setIconSize(iconSize);
    // The icon size is already set here, so a caller can add its own icon afterwards, as the QIcon
    // overload of imageButton() does.
    if (iconPath.isEmpty())
        return button;
    if (iconColor.isEmpty())
        StyleHelper::SetButtonIcon(button, iconPath, QStringLiteral("#FFF"));
    else if (iconColor.startsWith(QStringLiteral("--")))
        StyleHelper::Instance()->setButtonIconThemeColor(button, iconPath, iconColor);
    else
        button->setIcon(MediaHelper::iconColored(iconPath, iconColor, InkColor));
    return button;
}

NPushButton* UIHelper::btn(QIcon icon, const QString& text, const QString& toolTip,
                           QSize iconSize, const QString& objectName, const QString& styleSheet)
{
    NPushButton* button = simpleBtn(text, toolTip, objectName, styleSheet);
    // The icon is used as given; no theme colour is applied to it.
    button->setIcon(icon);
    button->setIconSize(iconSize);
    return button;
}

NPushButton* UIHelper::imageButton(const QString& iconPath, const QString& toolTip,
                                   QSize iconSize, QSize fixedSize, const QString& objectName,
                                   const QString& styleSheet)
{
    NPushButton* button =
        btn(iconPath, QString(), toolTip, iconSize, objectName, styleSheet, QString());
    button->setFixedSize(fixedSize);
    return button;
}

NPushButton* UIHelper::imageButton(QIcon icon, const QString& toolTip, QSize iconSize,
                                   QSize fixedSize, const QString& objectName,
                                   const QString& styleSheet)
{
    // The empty path makes btn() stop before choosing an icon, and the caller's icon is set below.
    NPushButton* button =
        btn(QString(), QString(), toolTip, iconSize, objectName, styleSheet, QString());
    button->setFixedSize(fixedSize);
    button->setIcon(icon);
    return button;
}

QPushButton* UIHelper::GenerateSvgButton(QString text, QString iconPath, QSize iconSize,
                                         QSize fixedSize, QString styleSheet, QString)
{
    auto* button = new QPushButton(text);
    button->setIcon(MediaHelper::icon(iconPath));
    button->setIconSize(iconSize);
    button->setFixedSize(fixedSize);
    button->setFlat(true);
    if (!styleSheet.isEmpty())
        button->setStyleSheet(styleSheet);
    return button;
}

// Unlike the overload with text, this one leaves the button's flat setting alone.
QPushButton* UIHelper::GenerateSvgButton(QString iconPath, QSize iconSize, QSize fixedSize,
                                         QString styleSheet, QString)
{
    auto* button = new QPushButton();
    button->setFixedSize(fixedSize);
    button->setIcon(MediaHelper::icon(iconPath));
    button->setIconSize(iconSize);
    if (!styleSheet.isEmpty())
        button->setStyleSheet(styleSheet);
    return button;
}

NPushButton* UIHelper::GenerateSmartSvgButton(QString iconPath, QSize, QSize fixedSize,
                                              QString, QString, QString)
{
    auto* button = new NPushButton();
    button->setFixedSize(fixedSize);
    button->setContentsMargins(0, 0, 0, 0);
    const QIcon normal = MediaHelper::icon(iconPath);
    const QIcon hover = normal;
    const QIcon disabled = normal;
    // Captures the icons by value, because the lambda outlives this call in the two connections
    // below.
    auto refresh = [button, normal, hover, disabled]() {
        if (!button->isEnabled())
            button->setIcon(disabled);
        else if (button->isHovered())
            button->setIcon(hover);
        else
            button->setIcon(normal);
    };
    // Sets the first icon, since neither signal has fired yet.
    refresh();
    // The button is also the context object, so the connection ends when it is destroyed.
    QObject::connect(button, &NPushButton::mouseHoverChanged, button, refresh);
    QObject::connect(button, &NPushButton::enabledStateChanged, button, refresh);
    return button;
}

QPushButton* UIHelper::FixedSizeSvg(QString iconPath, QSize size, QString fillColor)
{
    auto* button = new QPushButton();
    button->setFlat(true);
    button->setContentsMargins(0, 0, 0, 0);
    if (fillColor.isEmpty()) {
        button->setIcon(MediaHelper::icon(iconPath));
    } else {
        const QString text = svgWithRootFill(iconPath, fillColor);
        // If the file cannot be read, the button is returned without an icon.
        if (!text.isEmpty())
            button->setIcon(QIcon(renderSvg(text, size)));
    }
    // Without a positive size in both directions, the button keeps its normal sizing.
    if (size.width() > 0 && size.height() > 0) {
        button->setFixedSize(size);
        button->setIconSize(size);
    }
    return button;
}

QPushButton* UIHelper::GenerateLinkButton(QString url, QString text, QString toolTip,
                                          QString objectName)
{
    // The address stands in for a missing text, and below for a missing tool tip.
    auto* button = new QPushButton(text.isEmpty() ? url : text);
    button->setToolTip(toolTip.isEmpty() ? url : toolTip);
    if (!objectName.isEmpty())
        button->setObjectName(objectName);
    // The address is copied into the lambda, so it stays valid for as long as the button exists.
    QObject::connect(button, &QPushButton::clicked, button, [url]() {
        QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
    });
    return button;
}

QLabel* UIHelper::GenerateLabel(QString text, int fontSize, QColor color, bool bold,
                                QString fontFamily)
{
    // For size 12, red and bold the result is "QLabel { font-size: 12px; color: #ff0000;
    // font-weight: bold; }". A size below 1 or an empty family is left out, so the label inherits
    // it.
    QString sheet = QStringLiteral("QLabel { ");
    if (fontSize >= 1)
        sheet += QStringLiteral("font-size: ") + QString::number(fontSize) + QStringLiteral("px; ");
    // name() yields #rrggbb, so an alpha value in the colour has no effect.
    sheet += QStringLiteral("color: ") + color.name() + QStringLiteral("; ");
    if (bold)
        sheet += QStringLiteral("font-weight: bold; ");
    if (!fontFamily.isEmpty())
        sheet += QStringLiteral("font-family: ") + fontFamily + QStringLiteral("; ");
    sheet += '}';
    auto* label = new QLabel(text);
    label->setStyleSheet(sheet);
    return label;
}

QLabel* UIHelper::GenerateBoldLabel(QString text, int fontSize, QColor color, QString fontFamily)
{
    return GenerateLabel(text, fontSize, color, true, fontFamily);
}

QLabel* UIHelper::GenerateLabelWithName(QString text, QString objectName, QWidget* parent)
{
    // This factory accepts a parent, and a non-null parent then owns the label.
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    return label;
}

QLabel* UIHelper::GenerateIconWidget(QIcon icon, QSize size)
{
    auto* label = new QLabel();
    label->setFixedSize(size);
    // A snapshot of the icon, which does not follow later changes. It can be smaller than
    // requested, so the label's size is fixed separately.
    label->setPixmap(icon.pixmap(size));
    return label;
}

QLabel* UIHelper::GenerateIconWidget(QIcon icon, int width, int height)
{
    return GenerateIconWidget(icon, QSize(width, height));
}

QPixmap UIHelper::PixmapFromSvg(QString path, QString fillColor, QSize size)
{
    const QString text = svgWithRootFill(path, fillColor);
    // Returns a null pixmap if the file cannot be read or is not valid SVG.
    return text.isEmpty() ? QPixmap() : renderSvg(text, size);
}

QIcon UIHelper::IconFromSvg(QString path, QString fillColor, QSize size)
{
    QIcon icon;
    const QPixmap pixmap = PixmapFromSvg(path, fillColor, size);
    // Skipping a null pixmap keeps the icon null, so callers can test isNull().
    if (!pixmap.isNull())
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    return icon;
}

QPixmap UIHelper::SvgToPixmap(QString path, QSize size)
{
    // Loads through QIcon with the path as given: no fill replacement and no "qrc:/" conversion,
    // unlike PixmapFromSvg().
    return QIcon(path).pixmap(size.width(), size.height());
}

QString UIHelper::findValidResource(QList<QString> paths)
{
    // The order of the list is the priority: the first existing path wins, and an empty string
    // means none exists.
    for (const QString& path : paths) {
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

void UIHelper::ChangeBackground(QWidget* widget, QColor color)
{
    if (!widget)
        return;
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(color, Qt::SolidPattern));
    // A plain child widget does not paint its Window colour unless this is on.
    widget->setAutoFillBackground(true);
    widget->setPalette(palette);
}

void UIHelper::ChangeBorders(QFrame* frame, int width, QColor color)
{
    if (!frame)
        return;
    QPalette palette = frame->palette();
    // A plain box frame is drawn in the WindowText colour, so text in the frame that uses this
    // role changes colour too.
    palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(color, Qt::SolidPattern));
    frame->setPalette(palette);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(width);
}

void UIHelper::ClearLayout(QLayout* layout, bool deleteLayout)
{
    if (!layout)
        return;
    // Taking index 0 repeatedly works because the remaining items move up; takeAt() returns null
    // once the layout is empty.
    while (QLayoutItem* item = layout->takeAt(0))
        Delete(item);
    if (deleteLayout)
        delete layout;
}

void UIHelper::Delete(QLayoutItem* item)
{
    if (!item)
        return;
    if (QLayout* nested = item->layout()) {
        // The item is the nested layout itself: delete it once.
        ClearLayout(nested, true);
        return;
    }
    // Must come before the item is deleted, as the pointer is read from it. A spacer has no
    // widget, and deleting null does nothing.
    delete item->widget();
    delete item;
}

void UIHelper::Delete(QWidget* widget)
{
    if (!widget)
        return;
    // Handles what the layout manages; children outside it are deleted by the widget's own
    // destructor.
    ClearLayout(widget->layout(), true);
    delete widget;
}

void UIHelper::DisposeLater(QWidget* widget)
{
    if (!widget)
        return;
    // A widget without a parent counts as a window, so it is hidden before it is detached.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void UIHelper::InsertToWidget(QWidget* host, QWidget* child, int margin,
                              Qt::Alignment alignment)
{
    if (!host)
        return;
    if (QLayout* old = host->layout()) {
        // The child may already sit in the old layout; it must survive the clearing.
        if (child)
            takeWidget(old, child);
        // Deletes the other widgets of the old layout too. The layout itself must go before the
        // new grid is created, because a widget that still has a layout does not accept another.
        ClearLayout(old, true);
    }
    auto* grid = new QGridLayout(host);
    // Adding the child to the grid also makes the host its parent; a null child leaves an empty
    // grid.
    if (child)
        grid->addWidget(child, 0, 0, 1, 1, alignment);
    grid->setContentsMargins(margin, margin, margin, margin);
    grid->setSpacing(0);
}

void UIHelper::SetGridMargins(QGridLayout* grid, int margin, int verticalSpacing,
                              int horizontalSpacing)
{
    if (!grid)
        return;
    grid->setContentsMargins(margin, margin, margin, margin);
    grid->setVerticalSpacing(verticalSpacing);
    grid->setHorizontalSpacing(horizontalSpacing);
}
