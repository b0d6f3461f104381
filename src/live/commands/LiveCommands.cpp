/*
 * Puts into words what a run of a live command would do, for the user to read before it happens.
 * Each consequence() only reads the request's arguments and changes nothing itself. The fixed part
 * of a sentence goes through said() for translation, and the values from the request are filled in
 * afterwards. ExistingFiles chooses its sentence by the action named in the request and returns an
 * empty string when there is none to describe.
 */
#include "live/commands/LiveCommands.h"

#include <QCoreApplication>

namespace {

// The literal is the key of the lookup, so it has to come in whole, with %1 and %2 still in place;
// a text filled in beforehand would match no translation.
QString said(const char* text)
{
    return QCoreApplication::translate(HTWSCommand::HelpContext, text);
}

// The device a grab names: a missing number, or one that is no number, is device 0.
QString nodeOf(const QMap<QString, QString>& args)
{
    bool ok = false;
    // Base 10 is fixed, so "0x2" counts as no number and gives device 0, while "007" gives 7. A
    // negative number passes through unchanged.
    const int node = args.value(QStringLiteral("node")).toInt(&ok, 10);
    return QString::number(ok ? node : 0);
}

} // namespace

QString StartRecord::consequence(const QMap<QString, QString>&) const
{
    return said("A record of every connected device starts now, with the camera's video when "
                "the camera records.");
}

QString StopRecord::consequence(const QMap<QString, QString>&) const
{
    return said("The running record stops and its files are finished.");
}

QString AddLogItem::consequence(const QMap<QString, QString>& args) const
{
    return said("The line \"%1\" is added to the running record's event log.")
        .arg(args.value(QStringLiteral("text")));
}

QString AddEDFAnnotation::consequence(const QMap<QString, QString>& args) const
{
    return said("The annotation \"%1\" is put into the running record's files and its event "
                "log.")
        .arg(args.value(QStringLiteral("text")));
}

QString GrabFilteredData::consequence(const QMap<QString, QString>& args) const
{
    return said("The samples device %1 gave since the last grab are handed out here; a program "
                "that grabs them next will not get them.")
        .arg(nodeOf(args));
}

QString GrabAllFilteredData::consequence(const QMap<QString, QString>&) const
{
    return said("The samples every device gave since the last grab are handed out here; a "
                "program that grabs them next will not get them.");
}

QString SetSettings::consequence(const QMap<QString, QString>& args) const
{
    const QString key = args.value(QStringLiteral("key"));
    const auto value = args.constFind(QStringLiteral("value"));
    // A missing value and an empty one differ: without the key the sentence leaves the new value
    // out, with an empty value it shows empty quotes. Key and value go into one arg() call,
    // because with two calls a key such as "a%2" would have its own %2 replaced by the value.
    return value == args.cend()
               ? said("The setting \"%1\" is changed.").arg(key)
               : said("The setting \"%1\" is changed to \"%2\".").arg(key, value.value());
}

QString ExistingFiles::consequence(const QMap<QString, QString>& args) const
{
    // The first action named decides, as in a run.
    if (const QString key = actionKey(args, CreateFolderKey); !key.isEmpty())
        return said("The folder \"%1\" is made in the exchange folder.").arg(args.value(key));
    // actionKey() returns the spelling found in the request, and the value is read under that one:
    // if the client sent "cleanfolder", a look under CleanFolderKey would find nothing.
    if (const QString key = actionKey(args, CleanFolderKey); !key.isEmpty()) {
        return said("The folder \"%1\" of the exchange folder and everything in it will be "
                    "deleted.")
            .arg(args.value(key));
    }
    // A confirmed run sends no body: the file's bytes are those of "filebody".
    if (!actionKey(args, WriteFileKey).isEmpty() && args.contains(FileNameKey)
        && args.contains(FileBodyKey)) {
        // A write that lacks its file name or its bytes does not get here; it falls through to the
        // removal test and then to the empty string.
        return said("The file \"%1\" of the exchange folder is written; a file of that name is "
                    "replaced.")
            .arg(args.value(FileNameKey));
    }
    if (const QString key = actionKey(args, RemoveFileKey); !key.isEmpty())
        return said("The file \"%1\" of the exchange folder will be deleted.").arg(args.value(key));
    return QString();
}
