#pragma once

#include <QString>

#include <filesystem>

// Checks on the paths peers name, so that pulled files land only below the
// folder meant for them.
namespace SyncPaths {

// The relative path with "\" turned into "/", or empty when it is absolute,
// names a drive or stream (any ":"), holds a control character, an empty
// segment, or a segment of only dots and blanks (".." and what some file
// systems read as such).
QString safeRelativePath(QString path);

// Creates `relativeFolder` below `root` one segment at a time; false when the
// root or a segment exists as anything but a real folder (a symbolic link
// among them) or cannot be made.
bool makeRealFolders(const QString& root, const QString& relativeFolder);

// Swaps two files in one step, so that nothing written at either name between a check
// and the swap is lost; false where the system cannot (the caller then renames).
bool exchange(const QString& first, const QString& second);

// The path as the standard library's file system calls take it.
std::filesystem::path systemPath(const QString& path);

}
