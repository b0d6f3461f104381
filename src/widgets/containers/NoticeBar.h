#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// A strip on the warning colour above a page's content that tells the user what is wrong
// with what the page shows (a record cut short, a file that could not be read); the user
// may close it. Hidden while it has nothing to say.
class NoticeBar : public QWidget
{
    Q_OBJECT
public:
    explicit NoticeBar(QWidget* parent = nullptr);

    // Shows the plain text, or hides the bar for an empty one.
    void setText(const QString& text);
    QLabel* label() const { return text; }

private:
    QLabel* text = nullptr;
};
