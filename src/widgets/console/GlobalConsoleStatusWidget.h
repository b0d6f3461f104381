#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;

// Two-column table of the console's named status texts or running averages.
class GlobalConsoleStatusWidget : public QWidget
{
    Q_OBJECT
public:
    enum ViewType { Averages = 0, Status = 1 };
    Q_ENUM(ViewType)

    explicit GlobalConsoleStatusWidget(ViewType type, QWidget* parent = nullptr);

    ViewType viewType() const { return type; }
    uchar precision() const { return decimals; }

public slots:
    void refill();
    // A name without a row waits for the next refill().
    void update(QString name, QString value);
    void update(QString name, double value);
    void updateAll();
    void setPrecision(uchar precision);

public:
    using QWidget::update;

private:
    QMap<QString, QLabel*> valueLabels;
    QList<QLabel*> labels;
    QGridLayout* grid = nullptr;
    ViewType type;
    uchar decimals = 2;
};
