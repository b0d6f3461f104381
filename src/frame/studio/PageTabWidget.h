#pragma once

#include <QTabWidget>

// The main window's tabs. Many open pages shorten their tab texts, but never below a
// readable start and end: Qt's own shortest form keeps one letter of each ("S…s").
class PageTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit PageTabWidget(QWidget* parent = nullptr);

    // Letters a tab text keeps from its start and from its end at the least: the bar
    // shortens in the middle, and a page or record is read from both ends.
    static constexpr int Kept = 5;
    // The shortest form of a tab text: whole when short, else its start and end.
    static QString shortestText(const QString& text);
};
