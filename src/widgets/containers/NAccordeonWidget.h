#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class NExpander;
class NStackPanel;

// A vertical stack of expandable sections whose open states follow the tab mode.
class NAccordeonWidget : public QWidget
{
    Q_OBJECT
public:
    enum AccordeonTabMode {
        AlwaysOne = 0,      // exactly one section open while there is any
        CollapsibleOne = 1, // at most one open
        AnyOne = 2,         // sections open and close independently
    };
    Q_ENUM(AccordeonTabMode)

    explicit NAccordeonWidget(QWidget* parent = nullptr);

    // Only the sections present now; later ones keep the default header.
    void setHeaderStyle(QColor background, QColor border, float borderWidth);

    AccordeonTabMode tabMode() const { return mode; }
    QList<NExpander*> tabs() const { return sections; }

public slots:
    void addTab(QWidget* widget, QString title);
    // Indexes out of range are ignored.
    void openTab(int index);
    void closeTab(int index);
    void setTabMode(NAccordeonWidget::AccordeonTabMode mode);

private:
    void checkTabsMode();
    void onSectionChanged(NExpander* section, bool open);
    static void setQuietly(NExpander* section, bool open);

    NStackPanel* panel = nullptr;
    QList<NExpander*> sections;
    AccordeonTabMode mode = AlwaysOne;
};
