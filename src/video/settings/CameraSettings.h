/*
 * Declares the two picture settings, a rotation and a flip, which both start out leaving the
 * picture unchanged.
 */
#pragma once

#include "core/settings/NTSettings.h"

#include <QString>

// Rotation and flip of a camera picture.
class CameraSettings : public NTSettings
{
    Q_OBJECT
public:
    // The value counts quarter turns: Rotate270 is 3, and 3 * 90 = 270.
    enum CameraRotation { Rotate0 = 0, Rotate90 = 1, Rotate180 = 2, Rotate270 = 3 };
    Q_ENUM(CameraRotation)
    enum CameraFlip { FlipNone = 0, FlipX = 1, FlipY = 2, FlipXY = 3 };
    Q_ENUM(CameraFlip)

private:
    NT_SETTING(CameraRotation, Rotation, Rotate0)
    NT_SETTING(CameraFlip, Flip, FlipNone)

public:
    explicit CameraSettings(QString filePath = QString(), QObject* parent = nullptr);
};
