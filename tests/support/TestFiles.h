#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes for test fixtures.
namespace TestFiles {

// Writes the bytes, creating missing folders; false when the file cannot be written.
bool write(const QString& path, const QByteArray& content);
// The file's bytes; empty when it cannot be read.
QByteArray read(const QString& path);

} // namespace TestFiles
