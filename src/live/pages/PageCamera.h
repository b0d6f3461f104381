#pragma once

#include "core/connections/ConnectionHelper.h"
#include "frame/studio/AbstractPage.h"

#include <QString>

class QLabel;
class QPushButton;
class VideoWidget;

// A tab with one camera (or another video source) at full size: records it to MP4,
// takes a still photo into the Pictures folder and opens the last recording. The
// camera chosen is kept in the studio setting "LastCamera" for the next opening.
class PageCamera : public AbstractPage
{
    Q_OBJECT
public:
    static inline const QString PageName = QStringLiteral("PageCamera");
    static inline const QString PageIcon = QStringLiteral(":/resources/icons/camera.svg");
    // The photo, overwritten by every capture.
    static inline const QString PhotoFileName = QStringLiteral("image.jpg");
    static constexpr int PhotoQuality = 80;

    explicit PageCamera(QWidget* parent = nullptr);
    ~PageCamera() override;

    QString name() const override { return PageName; }
    void init() override;
    void deinit() override;
    bool fillMenu(QMenu* menu) override;
    bool usesCamera() const override { return true; }

    // Where a photo goes: the user's Pictures folder.
    static QString PhotoPath();

    VideoWidget* video() const { return videoWidget; }
    QPushButton* recordControl() const { return recordButton; }
    QPushButton* stopControl() const { return stopButton; }
    QPushButton* photoControl() const { return photoButton; }
    QPushButton* fileControl() const { return fileButton; }
    QWidget* fileControls() const { return fileBar; }
    QLabel* timeLabel() const { return durationLabel; }
    QString lastRecording() const { return lastRecordPath; }
    qint64 lastDurationMs() const { return recordDurationMs; }

private:
    void applyCameraState();
    void applyRecordingState(const QString& path, bool recording);
    void capturePhoto();
    void savePhoto(const QImage& image);
    void release();

    QString lastRecordPath;
    VideoWidget* videoWidget = nullptr;
    qint64 recordDurationMs = 0;
    QPushButton* recordButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* fileButton = nullptr;
    QPushButton* photoButton = nullptr;
    QWidget* fileBar = nullptr;
    QLabel* durationLabel = nullptr;
    ConnectionHelper photoConnections{QString()};
};
