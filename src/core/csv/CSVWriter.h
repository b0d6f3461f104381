#pragma once

#include <QFile>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

// Appends lines of ";"-terminated numbers to a text file. Numbers always use "." as decimal
// point. Without an open file every write is ignored.
class CSVWriter : public QObject
{
    Q_OBJECT
public:
    CSVWriter(QString path, bool removeExisting, QObject* parent = nullptr);
    ~CSVWriter() override;

    void write(const QList<float>& values, int precision);
    void write(const std::vector<float>& values, int precision);
    void write(QList<int> values);
    void write(std::vector<int> values);
    void write(int value, bool endLine);
    void write(float value, int precision, bool endLine);
    void write(QString text);
    // Writes the count int arguments that follow, then a line end.
    void writeInts(int count, ...);
    void writeLineEnd();

private:
    void append(const QString& text);

    const QString separator = QStringLiteral(";");
    QString path;
    std::unique_ptr<QFile> file;
};
