#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class EDFReader;

// The process-wide cache of recording readers: the handle layer opens a path only once,
// so every user of a file asks here for the path's single reader under an owner key and
// releases the key when done. The reader is closed when the last key of its path goes.
// GUI thread only.
class EDFReaderDepo : public QObject
{
    Q_OBJECT
public:
    static EDFReaderDepo* Instance();

    // The path's reader, created unopened for a new path; the caller opens it and checks.
    EDFReader* reader(QString path, QString key);
    // Releases one key; the last key (whatever key is named) closes and drops the reader.
    void close(QString path, QString key);
    void closeEvery(QString path);
    void closeAll();
    QStringList openedFiles() const;
    // The cached reader of the path when it is open, else null; registers no key.
    EDFReader* openedReader(const QString& path) const;

    // A copy of an EDF file through the recording writer: whole seconds, the source's
    // patient data, default channel ranges. False when nothing could be copied.
    static bool resave(QString from, QString to);

protected:
    void close(EDFReader* reader);

private:
    explicit EDFReaderDepo(QObject* parent = nullptr);
    void drop(const QString& path);

    QMap<QString, EDFReader*> readers;
    QMap<QString, QStringList> owners;
};
