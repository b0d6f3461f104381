#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class DeviceProcessor;
class MiniDeviceView;
class QMenu;
class QPainter;
class VisualSetup;

// Shows a scene: the background picture fitted into the largest rectangle of the scene's
// aspect ratio, and one device tile per placed device at its point. Devices are placed
// and removed through context menus (on the scene and on a tile); there is no dragging.
// The live page hands it the current processing chains; the record viewer pushes values
// into the tiles instead.
class VisualSetupWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr double TileLevelMin = 3.0;
    static constexpr double TileLevelMax = 15.0;

    explicit VisualSetupWidget(QWidget* parent = nullptr);
    ~VisualSetupWidget() override;

    // Not owned; the scene's autosave is switched on.
    void setVisualSetup(VisualSetup* setup);
    VisualSetup* visualSetup() const;
    // Binds the tiles to the chains by device name; a device without an item gets one,
    // unplaced, and the scene is saved.
    void setProcessors(QList<DeviceProcessor*> processors);
    // The first tile of that exact device name shows the value.
    void setDeviceValue(const QString& deviceName, double value);

    QList<MiniDeviceView*> tiles() const { return tileList; }
    MiniDeviceView* tile(const QString& deviceName) const;
    // The scene rectangle in widget pixels, empty until the first layout.
    QRect sceneRect() const { return QRect(sceneLeft, sceneTop, sceneWidth, sceneHeight); }

    // Width over height of a scene: two positive numbers "w:h", else the picture's own
    // ratio for "auto" or a text without ":", else 1.
    static double AspectRatio(const QString& text, const QImage& picture);
    // The largest rectangle of the ratio centred in a widget of this size.
    static QRect SceneRect(double ratio, QSize widget);

    // The menus of the widget, built for the point clicked (widget coordinates); null
    // when the widget offers none there. The caller owns and runs them.
    QMenu* buildSceneMenu(QPoint clicked);
    QMenu* buildTileMenu(MiniDeviceView* tile);

public slots:
    void rebuild();
    void relayout();

signals:
    // While the scene picture is composed, before it is drawn on the widget.
    void prepaint(QPainter& painter, int width, int height);
    void deviceRepositioned(QString deviceName, QPointF pos);
    void onAssignUser(QString deviceName, QString userGuid);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage picture(const QString& path);
    void showMenu(QMenu* menu);
    void placeDevice(const QString& name, QPoint clicked);
    void resetAllPositions();
    void dropTile(MiniDeviceView* tile);

    QPointer<VisualSetup> setup;
    ConnectionHelper connections;
    QMap<QString, QImage> imageCache;
    QList<MiniDeviceView*> tileList;
    QList<QPointer<DeviceProcessor>> processors;
    double tileLevelMin = TileLevelMin;
    double tileLevelMax = TileLevelMax;
    int sceneWidth = 0;
    int sceneHeight = 0;
    int sceneLeft = 0;
    int sceneTop = 0;
};
