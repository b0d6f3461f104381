#pragma once

#include <QObject>

#include <functional>

class QPalette;

// The desktop's light or dark preference. The toolkit in use reports no colour
// scheme, so it is derived from the application palette and followed through
// palette changes; platforms without a real desktop (offscreen) report Unknown.
class SystemColorScheme : public QObject
{
    Q_OBJECT
public:
    enum Scheme { Unknown = 0, Light = 1, Dark = 2 };
    Q_ENUM(Scheme)
    using Detector = std::function<Scheme()>;

    static SystemColorScheme* Instance();

    Scheme colorScheme() const { return current; }
    // Dark when the window text is lighter than the window background.
    static Scheme FromPalette(const QPalette& palette);
    // Replaces the detection (tests, other platforms); an empty detector restores
    // the palette-based one. Re-evaluates at once.
    void setDetector(Detector value);

public slots:
    void refresh();

signals:
    void colorSchemeChanged(SystemColorScheme::Scheme scheme);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SystemColorScheme();
    Scheme detect() const;

    Detector detector;
    Scheme current = Unknown;
};
