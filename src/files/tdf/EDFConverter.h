#pragma once

#include <QObject>
#include <QString>

// A conversion job's face: a temporary folder and the signals a running conversion would
// report through. It converts nothing itself.
class EDFConverter : public QObject
{
    Q_OBJECT
public:
    explicit EDFConverter(QObject* parent = nullptr);

    QString temporaryFolder() const { return m_temporaryFolder; }

signals:
    void started(QString operationCode, QString operationDescription);
    void progressMessage(QString message);
    void progress(double percent);
    void finishedFile(QString filename);
    void finished();

private:
    QString m_temporaryFolder;
    QString m_text;
};
