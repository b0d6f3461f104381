#pragma once

#include "hrv/views/BaseDataSequenceWidget.h"

class QLabel;
class QTableWidget;

// The HRV indices of the statistics window as a table of name, value and unit.
class RRStatTable : public BaseDataSequenceWidget
{
    Q_OBJECT
public:
    explicit RRStatTable(QWidget* parent = nullptr);

    QString title() const override;
    QTableWidget* table() const { return grid; }
    // Beside the indices: says when they describe no heart rhythm; empty and hidden else.
    QLabel* noticeLabel() const { return notice; }
    // The notice for an experiment's intervals; empty when they are fine.
    static QString noticeText(const Experiment* experiment);

protected:
    void dataChanged() override;
    void paintReport(QPainter* painter) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Each column as wide as its widest text; the names take what is left over.
    void fitColumns();

    QTableWidget* grid = nullptr;
    QLabel* notice = nullptr;
    bool fitPending = false;
};
