#pragma once

#include "support/WaitGuard.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// What a PDF document holds, read back by poppler's command-line tools.
namespace PdfText {

// The standard output of a tool, empty when it failed.
inline QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(TestWaitGuardMs) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The page count; 0 when the file is no readable PDF.
inline int pages(const QString& path)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
            .match(run(QStringLiteral("pdfinfo"), {path}));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// "Page size: ... pts (A4)" and the like.
inline QString pageSize(const QString& path)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Page size:\\s+([^\\n]+)"))
            .match(run(QStringLiteral("pdfinfo"), {path}));
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

// The text of one page (from 1), or of all pages for page 0.
inline QString text(const QString& path, int page = 0)
{
    QStringList arguments;
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                  << QString::number(page);
    arguments << QStringLiteral("-layout") << path << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), arguments);
}

} // namespace PdfText
