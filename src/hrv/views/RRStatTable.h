#pragma once

#include "hrv/views/BaseDataSequenceWidget.h"

class QTableWidget;

// The HRV indices of the statistics window as a table of name, value and unit.
class RRStatTable : public BaseDataSequenceWidget
{
    Q_OBJECT
public:
    explicit RRStatTable(QWidget* parent = nullptr);

    QString title() const override;
    QTableWidget* table() const { return grid; }

protected:
    void dataChanged() override;
    void paintReport(QPainter* painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTableWidget* grid = nullptr;
};
