#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPixmap>

// Holds one image and announces its changes: producers set images, viewers paint them.
class ImageHolder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int width READ getWidth WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(QImage image READ getImage WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(int height READ getHeight WRITE setHeight NOTIFY heightChanged)
public:
    explicit ImageHolder(QObject* parent = nullptr);

    Q_INVOKABLE int getWidth() const { return width; }
    Q_INVOKABLE void setWidth(int value);
    Q_INVOKABLE int getHeight() const { return height; }
    Q_INVOKABLE void setHeight(int value);
    Q_INVOKABLE void setPixmap(QPixmap pixmap);

public slots:
    // A 10 x 10 image of one colour.
    virtual void setEmptyImage(QColor color);
    // Keeps a deep copy, so the producer may reuse its buffer at once.
    virtual void setImage(QImage image);
    virtual QImage getImage() const;

signals:
    void heightChanged(int value);
    void imageChanged();
    void widthChanged(int value);

private:
    // Until the first image the size is that of the grey placeholder.
    int height = 2;
    int width = 3;
    QImage image;
};
