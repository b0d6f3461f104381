#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

// A fixed-size widget that shows the image of one of its named states: an SVG
// as a flat button icon, any other image as a pixmap scaled to fit.
class MultiStateImageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MultiStateImageWidget(int width = 16, int height = 16, QWidget* parent = nullptr);

    // Replacing the current state's image does not change what is shown.
    void addState(QString name, QString imagePath);
    // Unknown names and the current name are ignored.
    void setState(QString name);

    QString state() const { return current; }
    QWidget* displayWidget() const { return display; }

signals:
    void stateChanged(QString state);

private:
    QMap<QString, QString> states;
    QWidget* display = nullptr;
    QString current;
};
