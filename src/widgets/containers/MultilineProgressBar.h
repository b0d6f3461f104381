#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

// A progress bar with a word-wrapping label laid over it, so the bar can carry
// a text of several lines.
class MultilineProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit MultilineProgressBar(QWidget* parent = nullptr);

    void setMin(int value);
    void setMax(int value);
    void setValue(int value);
    void setOrientation(Qt::Orientation orientation);
    void setText(QString text);
    void setTextAlignment(Qt::Alignment alignment);
    void setTextVisible(bool visible);
    // Each call replaces the child's previous style sheet.
    void setBarColor(QColor color);
    void setTextColor(QColor color);
    // Kept for callers; the label draws no outline.
    void setTextOutline(QColor color, int width);

    QProgressBar* bar() const { return progress; }
    QLabel* label() const { return text; }

private:
    QProgressBar* progress = nullptr;
    QLabel* text = nullptr;
};
