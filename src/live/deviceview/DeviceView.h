#pragma once

#include "live/deviceview/AbstractDeviceView.h"
#include "live/deviceview/IndexHistory.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

class BaseSpectrumViewerWidget;
class BatteryWidget;
class HeartRateWidget;
class MenuButton;
class QHBoxLayout;
class QLabel;
class QSplitter;
class QTimer;
class SignalGraphic;
class SignalScaleWidget;
class SimpleGraphic;
class VisualMontageSelectorButton;

// One connected device on a live page: a header (settings button titled with the device,
// battery, data rate and lost packets, montage chooser, optional scale control) over a
// splitter of up to five views of the device, all fed by its processor's signals:
// "Signals" (trace plot), "Spectrum", "Rhythms", "Quality" (head map with the meditation
// and concentration gauges, or the heart for ECG) and "Algs" (index history). The page
// chooses the views shown; hidden views do no work.
class DeviceView : public AbstractDeviceView
{
    Q_OBJECT
public:
    static inline const QString SignalsView = QStringLiteral("Signals");
    static inline const QString SpectrumView = QStringLiteral("Spectrum");
    static inline const QString RhythmsView = QStringLiteral("Rhythms");
    static inline const QString QualityView = QStringLiteral("Quality");
    static inline const QString AlgsView = QStringLiteral("Algs");
    static constexpr int HeaderIntervalMs = 5000;

    DeviceView(DeviceProcessor* processor, QWidget* parent = nullptr);
    ~DeviceView() override;

    void setViews(const QStringList& names);
    QStringList views() const { return enabledViews; }
    void setSplitterSizes(const QList<int>& sizes);
    QList<int> splitterSizes() const;

    void setSpeed(float millimetresPerSecond);
    void setYScale(float unitsPerMm);
    void setAccYScale(float unitsPerMm);
    void setAntialiasing(bool on);
    void showScaleWidget(bool show);

    SignalGraphic* graphic() const;
    SignalGraphic* accGraphic() const;
    // Pages insert their own header widgets at index 0.
    QHBoxLayout* headerLayout() const { return header; }

    void restartTimer();
    void stopTimer();
    // Drops every connection and view and forgets the processor; the page calls it
    // before it lets the view go, and the view calls it when the processor dies.
    void detachProcessor();

    // The "Quality" view of a processor: the head map, with the two gauges for EEG and
    // the heart rate for ECG. Every connection made goes into connections.
    static QWidget* createHeadWidget(DeviceProcessor* processor, ConnectionHelper* connections,
                                     bool concentrationFirst, QWidget* parent,
                                     HeartRateWidget* heartRateWidget, bool keepBackground);
    // The right end of the spectrum axis for a device.
    static float SpectrumRange(bool isEEG, float samplingRate);
    // Splitter sizes: each share scaled to the width, in integer arithmetic.
    static QList<int> ShareSizes(const QList<int>& shares, int width);

    // The built views by name; a view that could not be built is absent.
    QWidget* viewWidget(const QString& name) const { return viewWidgets.value(name); }
    QStringList builtViews() const { return viewWidgets.keys(); }
    HeartRateWidget* heartRateWidget() const;
    SimpleGraphic* algsGraphic() const;
    const IndexHistory& algsHistory() const { return history; }
    // Names each series of the index history in its colour.
    QLabel* algsLegendLabel() const;
    VisualMontageSelectorButton* montageButton() const;
    SignalScaleWidget* scaleWidget() const;
    MenuButton* settingsButton() const { return settingsMenu; }
    QLabel* dataRateLabel() const { return dataRate; }
    BatteryWidget* batteryWidget() const { return battery; }
    QSplitter* viewSplitter() const { return splitter; }
    QTimer* headerTimer() const { return timer; }

public slots:
    void updateTitle();
    void updateHeader();

signals:
    void splitterResized(QList<int> sizes);
    void viewCreated();

public:
    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* createGraphic();
    QWidget* createSpectrums();
    QWidget* createRhythms();
    QWidget* createAlgs();

private:
    void createViews();
    void clearViews();
    void updateViewVisibility();
    bool isShown(const QString& view) const { return enabledViews.contains(view); }
    void feed(SignalGraphic* plot, const QList<QList<float>>& block);
    void updateSpectrumRange(BaseSpectrumViewerWidget* viewer);
    void updateAlgs();
    void updateAlgsLegend();
    // The header lies over the splitter's top edge: a spectrum under it starts below it,
    // so the device name never covers the spectrum's scale.
    void keepHeaderClear();
    void fitViewsToWidth();
    void scheduleHeaderClear();

    QTimer* timer = nullptr;
    QStringList enabledViews;
    QMap<QString, QWidget*> viewWidgets;
    QSplitter* splitter = nullptr;
    QPointer<SimpleGraphic> algsChart;
    QPointer<QLabel> algsLegend;
    double algsTickScale = 5.0;
    IndexHistory history{50};
    QPointer<HeartRateWidget> heartRate;
    QPointer<SignalGraphic> trace;
    QPointer<VisualMontageSelectorButton> montage;
    QPointer<SignalGraphic> overlay;
    QHBoxLayout* header = nullptr;
    QHBoxLayout* controlsLayout = nullptr;
    QWidget* controls = nullptr;
    bool headerClearPending = false;
    QPointer<SignalScaleWidget> scale;
    MenuButton* settingsMenu = nullptr;
    QLabel* dataRate = nullptr;
    BatteryWidget* battery = nullptr;
    ConnectionHelper viewConnections;
};
