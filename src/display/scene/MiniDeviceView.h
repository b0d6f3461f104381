#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class DeviceProcessor;

// The 65 x 65 tile of one device on a scene: its short name and, by the kind of device,
// a small head map with the two index gauges (EEG), a heart with the heart rate (ECG),
// or three circles whose outer ring grows with the signal level (EMG, or values pushed
// in by the record viewer); a device that is not connected shows a reddish dot.
class MiniDeviceView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TileSize = 65;
    static constexpr int LevelHistoryLength = 5;

    explicit MiniDeviceView(QWidget* parent = nullptr);
    ~MiniDeviceView() override;

    void setName(const QString& name);
    void setSubtitle(const QString& text);
    void setLevelRange(float min, float max);
    // Values pushed by an owner switch the tile to showing them, unbounded.
    void setValue(double value);
    // Null unbinds; an EEG processor gets a head map that stays until the next one.
    void setProcessor(DeviceProcessor* processor);
    // A pushed value, or a bound device that is connected.
    bool isPresent() const;

    QString name() const { return deviceName; }
    QString shortName() const { return label; }
    QString subtitle() const { return subtitleText; }
    float level() const { return currentLevel; }
    float levelMin() const { return minimum; }
    float levelMax() const { return maximum; }
    bool valueMode() const { return pushed; }
    DeviceProcessor* processor() const;
    QWidget* headWidget() const { return head; }

    // The label of a device name: the last blank-separated part once "-" became a blank
    // and the parentheses went.
    static QString ShortName(const QString& name);
    // Radii of the level circles of a tile whose width less one is w1.
    static int OuterRadius(int w1, float level);
    static int InnerRadius(float level);
    // Whether the tile stands for an EEG device: by its bound chain, or by name alone.
    bool isEegLike() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateLevel(const QList<QList<float>>& block);

    QPointer<DeviceProcessor> bound;
    ConnectionHelper connections;
    float minimum = 3.0f;
    float maximum = 20.0f;
    QList<float> levelHistory;
    float currentLevel = 0;
    QString deviceName = QStringLiteral("1");
    bool pushed = false;
    QString label;
    QString subtitleText;
    QPointer<QWidget> head;
};
