#pragma once

#include "core/connections/ConnectionHelper.h"
#include "widgets/images/ImageHolder.h"

#include <QPointer>
#include <QWidget>

class QPainter;

// Paints the image of an ImageHolder scaled to fit and aligned, repainting on every new
// image while it is shown and viewing.
class ImageHolderViewer : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(ImageHolder* imageHolder READ getImageHolder WRITE setImageHolder
                   NOTIFY imageHolderChanged)
    Q_PROPERTY(bool isViewing READ getIsViewing WRITE setIsViewing NOTIFY isViewingChanged)
public:
    explicit ImageHolderViewer(QWidget* parent = nullptr);
    ~ImageHolderViewer() override;

    void setImageHolder(ImageHolder* holder);
    ImageHolder* getImageHolder() const { return imageHolder; }
    // Takes effect at the next show, holder change or reconnect.
    void setIsViewing(bool viewing);
    bool getIsViewing() const { return viewing; }
    void setImageAlignment(Qt::Alignment alignment);

public slots:
    void reconnectToImageHolder(bool reconnect);
    void reconnectToImageHolder();
    void holderImageChanged();

signals:
    void imageHolderChanged(ImageHolder* value);
    // Lets listeners draw over the picture with the same painter.
    void redrawn(QPainter* p, int x, int y, int w, int h);
    void isViewingChanged(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void connectToHolder();

    Qt::TransformationMode transformationMode = Qt::FastTransformation;
    // Not owned; forgotten when the holder goes away first.
    QPointer<ImageHolder> imageHolder;
    bool viewing = true;
    bool shown = false;
    Qt::Alignment imageAlignment = Qt::AlignCenter;
    ConnectionHelper connections;
};
