#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// Lays out named views (device views, a record's source views) in one column, or in
// two when one column would make them 150 pixels or lower, showing only the views
// whose names are visible. The views are not owned: the grid lends them a place and
// gives them back unparented.
class GridViewWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GridViewWidget(QWidget* parent = nullptr);
    ~GridViewWidget() override;

    // Takes the views and shows all of them.
    void setWidgets(const QMap<QString, QWidget*>& widgets);
    void setVisibleNames(const QStringList& names);
    // Hides and gives back every view.
    void clear(bool relayout = true);
    // Puts the visible views back in name order; the column choice follows the grid's
    // height at this moment, and again whenever a resize changes it.
    void relayout();

    QMap<QString, QWidget*> widgets() const;
    QStringList visibleNames() const { return visible; }
    QVBoxLayout* leftColumn() const { return left; }
    QVBoxLayout* rightColumn() const { return right; }
    // The empty cell beside the last view of an odd count; null until first needed.
    QLabel* fillerLabel() const { return filler.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static void release(QWidget* widget);
    bool twoColumnsAt(int height) const;

    QHBoxLayout* row = nullptr;
    QVBoxLayout* left = nullptr;
    QVBoxLayout* right = nullptr;
    std::unique_ptr<QLabel> filler;
    QMap<QString, QPointer<QWidget>> views;
    QStringList visible;
    // How many views the last layout placed, and in how many columns. A grid may be laid
    // out before it has its height (a page that reads its record before it is shown), so
    // a resize that changes the choice lays it out again.
    int placed = 0;
    bool twoColumns = false;
};
