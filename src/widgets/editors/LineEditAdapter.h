#pragma once

#include <QLineEdit>

// A line edit that reports focus changes, after its own handling has run.
class LineEditAdapter : public QLineEdit
{
    Q_OBJECT
public:
    explicit LineEditAdapter(QWidget* parent = nullptr);

signals:
    void focusGained();
    void focusLost();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
