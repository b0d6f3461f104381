#pragma once

#include <QList>
#include <QSize>
#include <QWidget>

class NScrollViewer;

// Tiles of one size laid out row by row in as many columns as fit the width,
// scrolling vertically when they do not fit the height.
class GalleryWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GalleryWidget(QWidget* parent = nullptr);

    // A null widget is ignored; the gallery becomes the widget's parent.
    void addWidget(QWidget* widget);
    void setTileSize(QSize size);

    QList<QWidget*> items() const { return tiles; }
    QSize tileSize() const { return tile; }
    int columns() const { return columnCount; }
    // The minimum size last given to the tiles' container.
    QSize contentSize() const { return content; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    QList<QWidget*> tiles;
    QSize tile{100, 100};
    int horizontalSpacing = 8;
    int verticalSpacing = 8;
    NScrollViewer* viewer = nullptr;
    QWidget* container = nullptr;
    QSize content;
    int columnCount = 0;
};
