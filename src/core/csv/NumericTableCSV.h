#pragma once

#include <QFile>
#include <QIODevice>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

// An in-memory table of named columns with a number format per column. Saved and loaded as
// semicolon-separated text or as a binary form whose header names the column types; can
// also record continuously, appending each newly completed last row to an open file.
class NumericTableCSV : public QObject
{
    Q_OBJECT
public:
    enum CellNumberFormat {
        CellNumberFormat_Double = 0,
        CellNumberFormat_Int8 = 1,
        CellNumberFormat_Int16 = 2,
        CellNumberFormat_Int = 3,
        CellNumberFormat_Int32 = 3,
        CellNumberFormat_Int64 = 4,
        CellNumberFormat_Double_1precision = 5,
        CellNumberFormat_Double_2precision = 6,
        CellNumberFormat_Double_3precision = 7,
        CellNumberFormat_Text = 13,
    };
    Q_ENUM(CellNumberFormat)

    explicit NumericTableCSV(QObject* parent = nullptr);
    ~NumericTableCSV() override;

    // Replaces headers and rows from a text or binary file.
    bool load(const QString& path);
    // Writes header and all rows; false for a table without columns or rows.
    bool save(const QString& path, bool text);
    // Writes the rows, after the header when asked, to an open device in the form save()
    // uses; a table too large to hold at once is written block by block this way.
    bool write(QIODevice& device, bool text, bool withHeader) const;

    // Opens a fresh file and writes the header; rows follow through writeLastLine().
    bool startContinuousRecord(const QString& path, bool text);
    bool writeLastLine();
    bool stopWriting();

    // Replaces the column names and removes all rows; formats are kept.
    void setHeaders(QStringList names);
    void resetValues();
    void setCellFormat(int column, CellNumberFormat format);
    void setCellFormat(const QString& name, CellNumberFormat format);
    QMap<int, CellNumberFormat> cellFormats() const;

    // Grows the table with rows of 0.0 cells up to the row; an out-of-range column is ignored.
    void setValue(int row, int column, QVariant value);
    void setValue(int row, const QString& name, QVariant value);
    void setColumnValue(int column, QVariant value);
    void setColumnValue(const QString& name, QVariant value);

    // The integer 0 for any cell outside the table.
    QVariant valueAt(int column, int row) const;
    QVariant valueAt(const QString& name, int row) const;
    double doubleValueAt(int column, int row) const;
    double doubleValueAt(const QString& name, int row) const;
    // Rows from .. to (exclusive); a negative "to" means up to the last row.
    QList<QVariant> valuesAt(int column, int from, int to) const;
    QList<QVariant> valuesAt(const QString& name, int from, int to) const;
    QList<double> doubleValuesAt(int column, int from, int to) const;
    QList<double> doubleValuesAt(const QString& name, int from, int to) const;

    int columnIndex(const QString& name) const;
    int count() const;
    int headerCount() const;
    QString currentFilePath() const;

private:
    // The header bytes; formats receives the format each column is written with.
    QByteArray header(bool text, QList<int>& formats) const;
    QByteArray rowBytes(int row, bool text, const QList<int>& formats) const;
    bool loadText(QFile& file);
    bool loadBinary(QFile& file);
    void setCell(int row, int column, const QVariant& value);

    QStringList headers;
    QList<QList<QVariant>> rows;
    const QString separator = QStringLiteral(";");
    QString m_currentFilePath;
    QMap<int, CellNumberFormat> m_cellFormats;
    std::unique_ptr<QFile> recordFile;
    bool recording = false;
    bool recordAsText = true;
    // Formats fixed by the recording's header; later format changes do not reach the file.
    QList<int> writtenFormats;
};
