#pragma once

#include "core/settings/NTSettings.h"

#include <QSize>
#include <QString>

// "quendor.exp": the description of one tracking recording, kept beside its video
// and track files. The tracker writes the frame size, maze and times; the camera
// panel writes the camera, subject and comment.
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

public:
    static constexpr const char* FileName = "quendor.exp";

    explicit QuendorExperiment(QString filePath, QObject* parent = nullptr);

    // Whole seconds from start to end, the fraction cut off.
    static qlonglong durationSeconds(qlonglong startMs, qlonglong endMs);
};
