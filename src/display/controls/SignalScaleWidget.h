#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QSize>
#include <QString>
#include <QWidget>

class AbstractSettings;
class PropertyListControl;
class QHBoxLayout;
class QAbstractSpinBox;
class QPushButton;

// The bar of scale editors beside signal plots: a row for the horizontal scale (sweep
// speed) and one for the vertical scale, each editing one number of a settings
// object, with optional toggles bound to boolean settings (one common vertical scale
// for all plots; visibility of the accelerometer plots). Changes of the two scales
// come out as xscaleChanged and yscaleChanged.
class SignalScaleWidget : public QWidget
{
    Q_OBJECT
public:
    SignalScaleWidget(AbstractSettings* settings, QString xKey = QStringLiteral("VisualXSeconds"),
                      QString yKey = QStringLiteral("VisualYScale"), QWidget* parent = nullptr);

    // The scales as stored; 1 without settings or for a value that is not a number.
    float xScale() const;
    float yScale() const;

    QString xKey() const { return horizontalKey; }
    QString yKey() const { return verticalKey; }
    QString lockKey() const { return lockingKey; }
    QWidget* horizontalRow() const { return horizontal; }
    QWidget* verticalRow() const { return vertical; }
    QPushButton* lockToggle() const { return lock; }

    // A flat toggle that writes its state to a boolean key when clicked and shows one
    // icon and tip per state; its owner sets the checked state from the key.
    static QPushButton* lockButton(QString checkedIcon, QString uncheckedIcon,
                                   AbstractSettings* settings, QString key, QSize iconSize,
                                   QSize buttonSize, QString uncheckedTip = QString(),
                                   QString checkedTip = QString());
    // A bar with a lock of the common vertical scale: while locked the common vertical
    // row shows; unlocked, every plot keeps its own scale.
    static SignalScaleWidget* createWithLock(AbstractSettings* settings, QString lockKey,
                                             QString xKey, QString yKey,
                                             QWidget* parent = nullptr);
    // A vertical-scale row for an accelerometer or gyroscope key, optionally with the
    // toggle that shows and hides the accelerometer plots ("ShowAccData").
    static QWidget* createAccScale(AbstractSettings* settings, QString key,
                                   bool withVisibilityButton, QWidget* parent = nullptr);
    // The one-property editor of a key, its header replaced by the icon when one is given.
    // Keeps a value editor as wide as its value, not as its widest possible value.
    static void fitToText(QAbstractSpinBox* editor);
    static PropertyListControl* propertyRow(AbstractSettings* settings, QString key,
                                            QString iconPath, QString toolTip);

signals:
    void xscaleChanged(float x);
    void yscaleChanged(float y);

private slots:
    void settingChanged(QString name);

private:
    float scaleOf(const QString& key) const;
    void syncLock();
    static void syncAccVisibility(AbstractSettings* settings, QWidget* row, QPushButton* button);

    AbstractSettings* settings = nullptr;
    QHBoxLayout* barLayout = nullptr;
    QString horizontalKey;
    QString verticalKey;
    QString lockingKey = QStringLiteral("LockYScale");
    QWidget* horizontal = nullptr;
    QWidget* vertical = nullptr;
    QPushButton* lock = nullptr;
    ConnectionHelper connections;
};
