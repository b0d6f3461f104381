#pragma once

#include "core/settings/NTSettings.h"

#include <QSize>
#include <QString>

// "quendor.exp": the description of one tracking recording, kept beside its video
// and track files. The tracker writes the frame size, maze, times and the camera's
// frame rate; the camera panel writes the camera, subject and comment.
class QuendorExperiment : public NTSettings
{
    Q_OBJECT

    NT_SETTING(QString, CameraName, "")
    NT_SETTING(QString, CameraId, "")
    NT_SETTING(QSize, FrameSize, QSize(0, 0))
    NT_SETTING(QString, MazeTitle, "")
    NT_SETTING(qlonglong, StartTimeStamp, 0)
    NT_SETTING(qlonglong, EndTimeStamp, 0)
    NT_SETTING(qlonglong, DurationSeconds, 0)
    NT_SETTING(QString, Subject, "")
    NT_SETTING(QString, Comment, "")
    // The frames a second the camera was set to give, 0 when it did not say; the
    // statistics judge the record's gaps by it beside the frames it delivered.
    NT_SETTING(double, FrameRate, 0)

public:
    static constexpr const char* FileName = "quendor.exp";

    explicit QuendorExperiment(QString filePath, QObject* parent = nullptr);

    // Whole seconds from start to end, the fraction cut off.
    static qlonglong durationSeconds(qlonglong startMs, qlonglong endMs);
};
