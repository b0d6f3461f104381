#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class NStackPanel;
class QGridLayout;
class QLabel;
class QScrollArea;

// A scroll area around a stack panel, with a placeholder (text or widget)
// shown while the list is empty and a style-sheet background and border.
class NScrollViewer : public QWidget
{
    Q_OBJECT
public:
    explicit NScrollViewer(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);
    ~NScrollViewer() override;

    void add(QWidget* widget);
    void addWidget(QWidget* widget) { add(widget); }
    void remove(QWidget* widget);
    void clear();
    int count() const;
    QWidget* itemAt(int index) const;

    void setItemAlignment(QWidget* widget, Qt::Alignment alignment);
    void setItemAlignmentByIndex(int index, Qt::Alignment alignment);
    void setItemPadding(int padding);
    void setItemPadding(int left, int top, int right, int bottom);
    void setSpacing(int spacing);
    // An index outside the list is ignored.
    void setItemVisible(int index, bool visible);

    // Deletes the previous placeholder; the viewer owns the new one.
    void setPlaceholderWidget(QWidget* widget, Qt::Alignment alignment = Qt::AlignCenter);
    QLabel* setPlaceholderText(const QString& text, Qt::Alignment placement = Qt::AlignCenter,
                               Qt::Alignment textAlignment = Qt::AlignCenter,
                               QString objectName = QString(), int margin = 0);
    QWidget* placeholderWidget() const { return placeholder; }

    QScrollArea* getScrollArea() const { return scrollArea; }
    NStackPanel* getStackPanel() const { return stackPanel; }

    void setBackgroundAndBorder(QColor background, unsigned char borderWidth, QColor borderColor,
                                bool darkContent);
    void setBackground(QColor color, bool darkContent = false);
    void setTransparentBackground(bool darkContent = false);

public slots:
    void checkPlaceholder();

private:
    QScrollArea* scrollArea = nullptr;
    NStackPanel* stackPanel = nullptr;
    QWidget* placeholder = nullptr;
    QGridLayout* grid = nullptr;
};
