/*
 * Writes numbers and raw text to a file that stays open for the life of the object. The
 * constructor prepares folder and file, and the write functions build their text and pass it to
 * append(), the one place that writes to the file.
 */
#include "core/csv/CSVWriter.h"

#include "core/files/FileUtilities.h"

#include <QDebug>
#include <QFileInfo>

#include <cstdarg>

CSVWriter::CSVWriter(QString path, bool removeExisting, QObject* parent)
    : QObject(parent)
    , path(path)
{
    FileUtilities::createIfNotExists(QFileInfo(path).absolutePath());
    // Must happen before opening, since Append mode would continue the old contents.
    if (removeExisting)
        QFile::remove(path);
    auto opened = std::make_unique<QFile>(path);
    // The member is set only after a successful open, so a non-null file means an open one.
    if (opened->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        file = std::move(opened);
    else
        qWarning() << "Cannot open" << path << opened->errorString();
}

CSVWriter::~CSVWriter() = default;

void CSVWriter::append(const QString& text)
{
    if (!file)
        return;
    const QByteArray bytes = text.toUtf8();
    // Flushed on each call, so a written line does not wait in Qt's buffer.
    if (file->write(bytes) != bytes.size() || !file->flush())
        qWarning() << "Cannot write to" << path << file->errorString();
}

void CSVWriter::write(const QList<float>& values, int precision)
{
    QString line;
    // The last value gets a separator too: 1.5 and 2 with precision 2 give "1.50;2.00;". An empty
    // list gives an empty line.
    for (const float v : values)
        line += QString::number(v, 'f', precision) + separator;
    append(line + QLatin1Char('\n'));
}

void CSVWriter::write(const std::vector<float>& values, int precision)
{
    write(QList<float>(values.begin(), values.end()), precision);
}

void CSVWriter::write(QList<int> values)
{
    QString line;
    for (const int v : values)
        line += QString::number(v) + separator;
    append(line + QLatin1Char('\n'));
}

void CSVWriter::write(std::vector<int> values)
{
    write(QList<int>(values.begin(), values.end()));
}

void CSVWriter::write(int value, bool endLine)
{
    append(QString::number(value) + separator + (endLine ? QStringLiteral("\n") : QString()));
}

void CSVWriter::write(float value, int precision, bool endLine)
{
    append(QString::number(value, 'f', precision) + separator
           + (endLine ? QStringLiteral("\n") : QString()));
}

void CSVWriter::write(QString text)
{
    append(text);
}

void CSVWriter::writeInts(int count, ...)
{
    QString line;
    va_list args;
    va_start(args, count);
    // The arguments are read as int, so count must not exceed their number and other types must be
    // cast first.
    for (int i = 0; i < count; ++i)
        line += QString::number(va_arg(args, int)) + separator;
    va_end(args);
    append(line + QLatin1Char('\n'));
}

void CSVWriter::writeLineEnd()
{
    append(QStringLiteral("\n"));
}
