#pragma once

#include <QImage>
#include <QWidget>

// Paints its own image scaled to fit and centred.
class ImageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ImageWidget(QWidget* parent = nullptr);

    void setImage(QImage image);
    QImage getImage() const { return image; }
    void setTransformationMode(Qt::TransformationMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image;
    Qt::TransformationMode transformationMode = Qt::FastTransformation;
};
