/*
 * Answers questions about record files mostly from the path text alone; only the search for a
 * companion file looks at the disk. The media tests share one suffix comparison, and the other
 * functions derive a new path or a title from the string they get.
 */
#include "viewer/record/RecordFiles.h"

#include <QFileInfo>

namespace {

bool hasSuffixIn(const QString& path, const QStringList& suffixes)
{
    // The suffix is what follows the last dot, so "clip.part.MP4" is compared as "MP4" and counts
    // as video.
    return suffixes.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

} // namespace

const QStringList& RecordFiles::VideoSuffixes()
{
    static const QStringList suffixes = {QStringLiteral("avi"), QStringLiteral("mpg"),
                                         QStringLiteral("mpeg"), QStringLiteral("mp4"),
                                         QStringLiteral("mov"), QStringLiteral("mkv"),
                                         QStringLiteral("webm")};
    return suffixes;
}

const QStringList& RecordFiles::ImageSuffixes()
{
    static const QStringList suffixes = {QStringLiteral("jpg"), QStringLiteral("png"),
                                         QStringLiteral("jpeg"), QStringLiteral("bmp")};
    return suffixes;
}

bool RecordFiles::isVideo(const QString& path)
{
    return hasSuffixIn(path, VideoSuffixes());
}

bool RecordFiles::isImage(const QString& path)
{
    return hasSuffixIn(path, ImageSuffixes());
}

QString RecordFiles::sideFile(const QString& path)
{
    const QString edf = QStringLiteral(".edf");
    // The second test keeps a companion file from being given a companion of its own.
    if (!path.contains(edf) || path.contains(QLatin1String("-acc.")))
        return QString();
    // The order is the preference: when both companions exist, the BDF one is returned.
    for (const char* side : {"-acc.bdf", "-acc.edf"}) {
        QString candidate = path;
        candidate.replace(edf, QLatin1String(side));
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

QString RecordFiles::rhythmTable(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("edf") && suffix != QLatin1String("bdf"))
        return QString();
    // Only the letters of the suffix are cut and the dot stays: "rest.EDF" becomes "rest." and
    // then "rest.zmd".
    return path.left(path.size() - suffix.size()) + QStringLiteral("zmd");
}

QString RecordFiles::entryTitle(const QString& line)
{
    // Only the part between the first and second bar counts, and a title of blanks falls through
    // to the file name.
    const QString title = line.section(QLatin1Char('|'), 1, 1).trimmed();
    if (!title.isEmpty())
        return title;
    return line.section(QLatin1Char('|'), 0, 0).remove(QStringLiteral(".edf"));
}
