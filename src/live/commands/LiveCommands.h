#pragma once

#include "live/commands/DravimoBodyCommand.h"
#include "live/commands/DravimoCommand.h"
#include "live/commands/ExchangeFolder.h"

// The commands of the live page. Each adds to its base its own class name, which,
// lower-cased, is the command's name on the wire, whether it changes anything and, when it
// does, what a run does in the user's words; the page connects their signals to its
// handlers. A grab hands every sample out once, so it changes what the next grab gets.

class StartRecord : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    QString consequence(const QMap<QString, QString>& args) const override;
};

class StopRecord : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    QString consequence(const QMap<QString, QString>& args) const override;
};

class AddLogItem : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    QString consequence(const QMap<QString, QString>& args) const override;
};

class AddEDFAnnotation : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    QString consequence(const QMap<QString, QString>& args) const override;
};

class ControlOptions : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    bool changes(const QMap<QString, QString>&) const override { return false; }
};

class BCIs : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    bool changes(const QMap<QString, QString>&) const override { return false; }
};

class BCI : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    bool changes(const QMap<QString, QString>&) const override { return false; }
};

class LastSpectrum : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    bool changes(const QMap<QString, QString>&) const override { return false; }
};

class LastSpectrums : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    bool changes(const QMap<QString, QString>&) const override { return false; }
};

class GrabFilteredData : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    QString consequence(const QMap<QString, QString>& args) const override;
};

class GrabAllFilteredData : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    QString consequence(const QMap<QString, QString>& args) const override;
};

class CurrentDeviceInfo : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    bool changes(const QMap<QString, QString>&) const override { return false; }
};

class CurrentDevicesInfo : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    bool changes(const QMap<QString, QString>&) const override { return false; }
};

class ListDevices : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    bool changes(const QMap<QString, QString>&) const override { return false; }
};

class GetSettings : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
    bool changes(const QMap<QString, QString>&) const override { return false; }
};

class SetSettings : public DravimoBodyCommand
{
    Q_OBJECT
public:
    using DravimoBodyCommand::DravimoBodyCommand;
    QString consequence(const QMap<QString, QString>& args) const override;
};

class ExistingFiles : public DravimoBodyCommand
{
    Q_OBJECT
public:
    // The actions on the exchange folder, one per request; without one it is listed.
    static inline const QString CreateFolderKey = QStringLiteral("createFolder");
    static inline const QString CleanFolderKey = QStringLiteral("cleanFolder");
    static inline const QString WriteFileKey = QStringLiteral("writeFile");
    static inline const QString RemoveFileKey = QStringLiteral("removeFile");
    // A write's file name and its bytes in Base64.
    static inline const QString FileNameKey = QStringLiteral("filename");
    static inline const QString FileBodyKey = QStringLiteral("filebody");

    using DravimoBodyCommand::DravimoBodyCommand;

    // The key under which an action was given, or empty. A WebSocket message in JSON
    // form reaches the command with its keys lower-cased; without this a "createFolder"
    // sent so would be answered by a listing and a true result.
    static QString actionKey(const QMap<QString, QString>& args, const QString& key)
    {
        if (args.contains(key))
            return key;
        const QString lower = key.toLower();
        return args.contains(lower) ? lower : QString();
    }
    // Whether the request lists the folder: it names no action the command can do.
    // `carriedBody`: an HTTP request that sent a body, an empty one too, which a write
    // takes as the file's bytes.
    static bool lists(const QMap<QString, QString>& args, bool carriedBody)
    {
        if (!actionKey(args, CreateFolderKey).isEmpty()
            || !actionKey(args, CleanFolderKey).isEmpty()
            || !actionKey(args, RemoveFileKey).isEmpty())
            return false;
        return actionKey(args, WriteFileKey).isEmpty() || !args.contains(FileNameKey)
               || (!args.contains(FileBodyKey) && !carriedBody);
    }
    // A listing takes the room of a short answer before it is walked; a longer answer is
    // counted as it is made and sent, so that listings waiting their turn hold only what
    // they take.
    qint64 replyBound(const QMap<QString, QString>& args) const override
    {
        return lists(args, carriedBody()) ? ExchangeFolder::FirstListingReplyBytes : 0;
    }
    QString consequence(const QMap<QString, QString>& args) const override;
    // A listing only reads.
    bool changes(const QMap<QString, QString>& args) const override
    {
        for (const QString& key : {CreateFolderKey, CleanFolderKey, WriteFileKey, RemoveFileKey}) {
            if (!actionKey(args, key).isEmpty())
                return true;
        }
        return false;
    }
};
