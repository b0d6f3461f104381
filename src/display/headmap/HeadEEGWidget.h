#pragma once

#include <QBrush>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QRect>
#include <QWidget>

// A head seen from above, nose up, with one marker per channel at its electrode's place
// in the 10-20 system (or on a headband ring), filled by whether the channel's value is
// good, doubtful or bad. For ECG devices it shows a heart with the heart rate instead.
// Owners may fill the content widget, which sits in a square at the centre.
class HeadEEGWidget : public QWidget
{
    Q_OBJECT
public:
    enum HeadView { Classic1020 = 0, Band = 1, Heart = 2 };
    Q_ENUM(HeadView)

    // Electrode places in units of the drawing radius, from the centre, y toward the back.
    using ElectrodeTable = QMap<QString, QPointF>;

    explicit HeadEEGWidget(QWidget* parent = nullptr);

    void setChannelNames(const QStringList& names);
    void setValues(const QList<int>& values);
    void setHeadView(HeadView view);
    void setShowNames(bool show);
    void setShowValues(bool show);
    void setShowCross(bool show);
    void setRotation(int degrees);
    void setHeartRate(float bpm);
    void setTitle(const QString& title);
    // Created on first call; the widget only places it.
    QWidget* contentWidget();

    HeadView headView() const { return view; }
    QStringList channelNames() const { return names; }
    QList<double> values() const { return channelValues; }
    QString title() const { return titleText; }
    bool showNames() const { return namesShown; }
    bool showValues() const { return valuesShown; }
    bool showCross() const { return crossShown; }
    int rotation() const { return rotationDegrees; }
    float heartRate() const { return rate; }
    int lowLimit() const { return low; }
    int highLimit() const { return high; }
    // The brush of a marker with this value (negative: no value).
    QBrush markerBrush(double value) const;

    static const ElectrodeTable& ClassicElectrodes();
    static const ElectrodeTable& BandElectrodes();
    static QColor HeadColor();
    // The drawing radius of a widget of this size.
    static float Radius(QSize size);
    // Where the content widget goes in a widget of the size: the free strip below or
    // beside the head when there is room for it, else the square at the centre.
    static QRect ContentGeometry(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void fillTables();

    HeadView view = Classic1020;
    QStringList names;
    QList<double> channelValues;
    QString titleText;
    bool namesShown = true;
    bool valuesShown = false;
    bool crossShown = false;
    int low = 20;
    int high = 90;
    QBrush goodBrush = QBrush(QColor(0x8B, 0xCB, 0x25));
    QBrush badBrush = QBrush(QColor(0xFD, 0x53, 0x3D));
    QBrush middleBrush = QBrush(QColor(0xFB, 0xC1, 0x25));
    QBrush noValueBrush = QBrush(QColor(0x99, 0x99, 0x99));
    int rotationDegrees = 0;
    QSize lastSize;
    QWidget* content = nullptr;
    float rate = -1;
};
