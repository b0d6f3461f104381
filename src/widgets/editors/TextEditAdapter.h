#pragma once

#include <QTextEdit>

// A text edit that reports focus changes and resizes, after its own handling.
class TextEditAdapter : public QTextEdit
{
    Q_OBJECT
public:
    explicit TextEditAdapter(QWidget* parent = nullptr);
    explicit TextEditAdapter(const QString& text, QWidget* parent = nullptr);

signals:
    void focusGained();
    void focusLost();
    void resized();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
