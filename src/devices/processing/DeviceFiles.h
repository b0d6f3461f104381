#pragma once

#include <QString>

// File names that come from devices. Names and serial numbers are chosen by the device
// (or whoever announces one), so they must never reach a path as anything but one plain
// file-name component.
class DeviceFiles
{
public:
    DeviceFiles() = delete;

    // The name as one safe component: separators, wildcards, quotes, ":", control
    // characters and leading dots become "_", surrounding blanks and trailing dots go,
    // names reserved on Windows get a "_" in front, at most 120 characters; "device"
    // for a name with nothing left.
    static QString SafeFileName(const QString& name);
    // folder (any separators) + "/" + the safe name + suffix.
    static QString PathInFolder(const QString& folder, const QString& name,
                                const QString& suffix);
    // A companion of a recording file: the last ".edf" of the path replaced by the ending
    // (".bdf", "-acc.bdf", ".zmd"; "" gives the base path), or the ending appended when
    // the path has no ".edf", so a companion never lands on the recording itself.
    static QString Companion(const QString& edfPath, const QString& ending);
};
