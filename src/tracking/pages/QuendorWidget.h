#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QuendorModel;
class QuendorModelSettings;
class VideoWidget;
struct TrackedFrame;

// The panel of one camera on the tracking page: its title, the live video with
// the tracker's overlay, a record button with the elapsed time, the maze, and
// the subject and comment of the recording. It feeds the camera frames to its
// tracker and records the video with the track into a new record folder.
class QuendorWidget : public QWidget
{
    Q_OBJECT
public:
    // The animal unseen, or the thing followed still since it appeared, this long is told
    // under the picture: zone times taken then are not the animal's.
    static constexpr qint64 NoticeMs = 3000;

    // Starts the tracker's thread. Without a model or settings the panel stays empty.
    explicit QuendorWidget(QuendorModel* model, QWidget* parent = nullptr);
    ~QuendorWidget() override;

    // Where the record folders go (ending with "/"); recording refuses without one.
    void setRecordsFolder(const QString& folder);
    QString recordsFolder() const { return recordsPath; }

    // True while the video or the tracker records.
    bool isRecording() const;
    // Starts unless recording, stops when recording; anything else does nothing. A start
    // without a camera picture, or one whose video or track files fail, is refused with
    // a message and leaves no folder.
    void toggleRecording(bool start);
    // Ends the tracker thread's loop.
    void finish();
    QuendorModelSettings* settings() const;
    // Title and camera of the entry into the open experiment.
    void writeCameraInfo();

    QuendorModel* model() const { return tracker; }
    VideoWidget* videoWidget() const { return video; }
    QPushButton* recordButton() const { return record; }
    QPushButton* renameButton() const { return rename; }
    QLabel* timeLabel() const { return time; }
    QLineEdit* titleField() const { return title; }
    QLineEdit* subjectField() const { return subject; }
    QLineEdit* commentField() const { return comment; }
    QComboBox* mazeBox() const { return maze; }
    // What the tracker warns of, hidden while nothing is amiss.
    QLabel* noticeLabel() const { return notice; }
    // The folder of the recording started last, empty before.
    QString lastRecordFolder() const { return lastFolder; }

private:
    void build();
    void connectParts();
    void startRecording();
    void stopRecording();
    void refuseStart(const QString& reason);
    void removeOnceVideoIsComplete(const QString& folder);
    void showTitleReadOnly();
    void showNotice(const TrackedFrame& tracked);

    QuendorModel* tracker = nullptr;
    VideoWidget* video = nullptr;
    QLineEdit* title = nullptr;
    QPushButton* rename = nullptr;
    QPushButton* record = nullptr;
    QLabel* time = nullptr;
    QComboBox* maze = nullptr;
    QLabel* notice = nullptr;
    QLineEdit* subject = nullptr;
    QLineEdit* comment = nullptr;
    QString recordsPath;
    QString lastFolder;
    ConnectionHelper connections{QStringLiteral("QuendorWidget")};
};
