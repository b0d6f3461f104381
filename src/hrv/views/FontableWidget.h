#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QTextOption>
#include <QWidget>

// A widget that draws its text in one font of its own: a family and a size, from which the
// font and its metrics are rebuilt. Base of the painted HRV views.
class FontableWidget : public QWidget
{
    Q_OBJECT
public:
    static const QString DefaultFontFamily;
    // Points on screen; the HRV report uses it as a pixel size.
    static constexpr float DefaultFontSize = 14.0f;
    static const QTextOption RightOption;
    static const QTextOption CenterOption;
    static const QTextOption TopCenterOption;

    explicit FontableWidget(QWidget* parent = nullptr);

    // Ignored below 0 and when unchanged.
    void setFontSize(float size);
    float fontSize() const { return sizeInPoints; }
    QString fontFamily() const { return family; }
    // The view's own font, not the widget's style font.
    QFont font() const { return viewFont; }
    QFontMetrics fontMetrics() const { return metrics; }

    // The font of a family at a point size, falling back to the application's condensed
    // face and then any sans serif face where the family is not installed.
    static QFont MakeFont(const QString& family, int pointSize);

protected:
    void updateFont();
    // Called after every rebuild of the font; repaints.
    virtual void fontChanged();

private:
    QString family;
    float sizeInPoints;
    QFont viewFont;
    QFontMetrics metrics;
};
