/*
 * Holds a table as a list of column names plus rows of QVariant cells, and moves it between memory
 * and two file forms: separated text, and binary rows behind a readable preamble. load() picks the
 * reader from the first bytes, while save() and continuous recording share header() and rowBytes()
 * and so produce the same layout. The names fix the column count, and the cell formats decide how
 * a value is written. To record, set headers and formats, call startContinuousRecord(), then
 * writeLastLine() after each completed row, and stopWriting() at the end.
 */
#include "core/csv/NumericTableCSV.h"

#include "core/files/FileUtilities.h"
#include "core/text/TextHelper.h"

#include <QDataStream>
#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QByteArray binaryMarker = QByteArrayLiteral("[Binary]");

// Describes a column in the binary preamble; the width must equal what writeBinaryCell() emits for
// the same format.
struct BinaryType
{
    const char* name;
    int bytes;
};

BinaryType binaryType(int format)
{
    switch (format) {
    case NumericTableCSV::CellNumberFormat_Int8: return {"int8", 1};
    case NumericTableCSV::CellNumberFormat_Int16: return {"int16", 2};
    case NumericTableCSV::CellNumberFormat_Int32: return {"int32", 4};
    case NumericTableCSV::CellNumberFormat_Int64: return {"int64", 8};
    case NumericTableCSV::CellNumberFormat_Double_1precision:
    case NumericTableCSV::CellNumberFormat_Double_2precision: return {"float", 4};
    // Takes the remaining formats, text included, which matches the default branch of
    // writeBinaryCell().
    default: return {"double", 8};
    }
}

// The format a binary type name is read back as; -1 for a name this reader does not know.
int formatOfBinaryType(const QString& name)
{
    // "int" is accepted as well, although binaryType() itself writes "int32".
    if (name == QLatin1String("int") || name == QLatin1String("int32"))
        return NumericTableCSV::CellNumberFormat_Int32;
    if (name == QLatin1String("int8"))
        return NumericTableCSV::CellNumberFormat_Int8;
    if (name == QLatin1String("int16"))
        return NumericTableCSV::CellNumberFormat_Int16;
    if (name == QLatin1String("int64"))
        return NumericTableCSV::CellNumberFormat_Int64;
    // The file only says "float", so a column saved as Double_1precision comes back as
    // Double_2precision.
    if (name == QLatin1String("float"))
        return NumericTableCSV::CellNumberFormat_Double_2precision;
    if (name == QLatin1String("double"))
        return NumericTableCSV::CellNumberFormat_Double;
    return -1;
}

QString cellText(const QVariant& cell, int format)
{
    switch (format) {
    case NumericTableCSV::CellNumberFormat_Int8:
    case NumericTableCSV::CellNumberFormat_Int16:
    case NumericTableCSV::CellNumberFormat_Int32: return QString::number(cell.toInt());
    // Has its own branch because toInt() cannot hold the full 64-bit range.
    case NumericTableCSV::CellNumberFormat_Int64: return QString::number(cell.toLongLong());
    case NumericTableCSV::CellNumberFormat_Double_1precision:
        return TextHelper::numToStr(cell.toDouble(), 1, false);
    case NumericTableCSV::CellNumberFormat_Double_2precision:
        return TextHelper::numToStr(cell.toDouble(), 2, false);
    case NumericTableCSV::CellNumberFormat_Double_3precision:
        return TextHelper::numToStr(cell.toDouble(), 3, false);
    case NumericTableCSV::CellNumberFormat_Text: return cell.toString();
    default: return TextHelper::numToStr(cell.toDouble(), -1, false);
    }
}

// Mirrors readBinaryCell(): both must use the same width and byte order for a format, because rows
// carry no marks that would let a reader find its place again.
void writeBinaryCell(QDataStream& stream, const QVariant& cell, int format)
{
    switch (format) {
    // Values must fit the column type: 200 in an Int8 column is stored as -56.
    case NumericTableCSV::CellNumberFormat_Int8: stream << qint8(cell.toInt()); break;
    case NumericTableCSV::CellNumberFormat_Int16: stream << qint16(cell.toInt()); break;
    case NumericTableCSV::CellNumberFormat_Int32: stream << qint32(cell.toInt()); break;
    case NumericTableCSV::CellNumberFormat_Int64: stream << qint64(cell.toLongLong()); break;
    case NumericTableCSV::CellNumberFormat_Double_1precision:
    case NumericTableCSV::CellNumberFormat_Double_2precision:
        // The precision setting decides how many bytes a floating value takes.
        stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
        stream << cell.toFloat();
        break;
    default:
        // Set again for each double, since a float column earlier in the row leaves the stream in
        // single precision.
        stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
        stream << cell.toDouble();
        break;
    }
}

QVariant readBinaryCell(QDataStream& stream, int format)
{
    switch (format) {
    case NumericTableCSV::CellNumberFormat_Int8: {
        qint8 v = 0;
        stream >> v;
        // Widened so that the variant holds an ordinary int and not a character type.
        return int(v);
    }
    case NumericTableCSV::CellNumberFormat_Int16: {
        qint16 v = 0;
        stream >> v;
        return int(v);
    }
    case NumericTableCSV::CellNumberFormat_Int32: {
        qint32 v = 0;
        stream >> v;
        return int(v);
    }
    case NumericTableCSV::CellNumberFormat_Int64: {
        qint64 v = 0;
        stream >> v;
        return qlonglong(v);
    }
    // Double_1precision needs no branch here, because formatOfBinaryType() does not return it.
    case NumericTableCSV::CellNumberFormat_Double_2precision: {
        float v = 0;
        stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
        stream >> v;
        return v;
    }
    default: {
        double v = 0;
        stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
        stream >> v;
        return v;
    }
    }
}

} // namespace

NumericTableCSV::NumericTableCSV(QObject* parent)
    : QObject(parent)
{
}

NumericTableCSV::~NumericTableCSV() = default;

bool NumericTableCSV::load(const QString& path)
{
    // The old table is dropped before the file is tested, so a failed load does not keep the
    // previous rows.
    headers.clear();
    rows.clear();
    m_currentFilePath = path;

    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly) || file.size() < binaryMarker.size())
        return false;
    // peek() leaves the position at the start, so either reader begins with the first line.
    const bool binary = file.peek(binaryMarker.size()) == binaryMarker;
    return binary ? loadBinary(file) : loadText(file);
}

// Text files carry no column types, so formats set earlier stay in force. Cells are kept as
// strings and converted when a number is asked for.
bool NumericTableCSV::loadText(QFile& file)
{
    const QString content = QString::fromUtf8(file.readAll());
    const QStringList lines = content.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    // At least one line break is needed; a header line that ends with one loads as a table without
    // rows.
    if (lines.size() < 2)
        return false;
    headers = TextHelper::splitAndTrim(lines[0], separator);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Tables written under a decimal-comma locale read back with points.
        const QString line = QString(lines[i]).replace(QLatin1Char(','), QLatin1Char('.')).trimmed();
        if (line.isEmpty())
            continue;
        // Empty fields are kept so that later cells stay in their columns. Rows from rowBytes()
        // end with a separator, so two cells split into three fields, the last one empty.
        const QStringList fields = line.split(separator, Qt::KeepEmptyParts);
        QList<QVariant> row;
        row.reserve(fields.size());
        for (const QString& field : fields)
            row.append(field);
        rows.append(row);
    }
    return true;
}

bool NumericTableCSV::loadBinary(QFile& file)
{
    // Skips the marker line. Names, types and sizes follow on one line each, and the raw rows
    // start right after them. The sizes are only counted; the widths used for reading come from
    // the types.
    file.readLine();
    const QStringList names = TextHelper::splitAndTrim(QString::fromUtf8(file.readLine()), separator);
    const QStringList types = TextHelper::splitAndTrim(QString::fromUtf8(file.readLine()), separator);
    const QStringList sizes = TextHelper::splitAndTrim(QString::fromUtf8(file.readLine()), separator);
    headers = names;
    // The counts must agree, because one column too many or too few would shift the cells read
    // after it.
    if (names.size() != types.size() || names.size() != sizes.size())
        return false;

    m_cellFormats.clear();
    QList<int> formats;
    for (qsizetype i = 0; i < types.size(); ++i) {
        const int format = formatOfBinaryType(types[i]);
        if (format < 0) {
            // The width of an unknown type is not trusted, so no row could be read safely.
            qWarning() << "Unknown column type" << types[i] << "in" << file.fileName();
            headers.clear();
            return false;
        }
        formats.append(format);
        // Remembered so that a later save writes the columns with the same types.
        m_cellFormats.insert(int(i), CellNumberFormat(format));
    }
    // Without columns a row would consume no bytes, and the loop below would not reach the end of
    // the file.
    if (formats.isEmpty())
        return true;

    QDataStream stream(&file);
    while (!stream.atEnd()) {
        QList<QVariant> row;
        row.reserve(formats.size());
        // Cells past the end of a truncated last row read as 0.
        for (const int format : std::as_const(formats))
            row.append(readBinaryCell(stream, format));
        rows.append(row);
    }
    return true;
}

QByteArray NumericTableCSV::header(bool text, QList<int>& formats) const
{
    formats.clear();
    for (int i = 0; i < headers.size(); ++i)
        formats.append(m_cellFormats.value(i, CellNumberFormat_Double));

    QString names;
    for (const QString& name : headers)
        names += name + separator;
    // The text form has only the names line; formats is already filled by now, as rowBytes() needs
    // it for text too.
    if (text)
        return (names + QLatin1Char('\n')).toUtf8();

    QString typeLine;
    QString sizeLine;
    for (const int format : std::as_const(formats)) {
        const BinaryType type = binaryType(format);
        typeLine += QLatin1String(type.name) + separator;
        sizeLine += QString::number(type.bytes) + separator;
    }
    return binaryMarker + '\n' + (names + QLatin1Char('\n') + typeLine + QLatin1Char('\n')
                                  + sizeLine + QLatin1Char('\n')).toUtf8();
}

QByteArray NumericTableCSV::rowBytes(int row, bool text, const QList<int>& formats) const
{
    if (row < 0 || row >= rows.size())
        return QByteArray();
    const QList<QVariant>& cells = rows[row];
    // While recording, the formats are those from the start, so the smaller count prevents reading
    // past them if headers were added since.
    const qsizetype columns = std::min<qsizetype>(headers.size(), formats.size());
    if (text) {
        QString line;
        // A short row simply ends early in text form.
        for (qsizetype i = 0; i < columns && i < cells.size(); ++i)
            line += cellText(cells[i], formats[i]) + separator;
        line += QLatin1Char('\n');
        return line.toUtf8();
    }
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Binary rows must all have the same width, so missing cells are filled with 0.
    for (qsizetype i = 0; i < columns; ++i)
        writeBinaryCell(stream, i < cells.size() ? cells[i] : QVariant(0), formats[i]);
    return bytes;
}

bool NumericTableCSV::save(const QString& path, bool text)
{
    // An empty table is refused before the file is touched, so an existing file stays as it is.
    if (headers.isEmpty() || rows.isEmpty())
        return false;
    FileUtilities::createIfNotExists(QFileInfo(path).absolutePath());
    // Written beside the old file and swapped in at the end, so a crash keeps the old table.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Cannot write table" << path << file.errorString();
        return false;
    }
    // If write() fails, commit() is not reached and QSaveFile discards the new data.
    if (!write(file, text, true) || !file.commit()) {
        qWarning() << "Cannot write table" << path << file.errorString();
        return false;
    }
    return true;
}

bool NumericTableCSV::write(QIODevice& device, bool text, bool withHeader) const
{
    QList<int> formats;
    QByteArray buffer = header(text, formats);
    // header() has to run even when its bytes are not wanted, because it supplies the formats for
    // the rows.
    if (!withHeader)
        buffer.clear();
    // Rows are collected and sent in parts of about 65536 bytes, so a large table is not built in
    // memory a second time.
    constexpr qsizetype chunk = 1 << 16;
    bool written = true;
    for (int row = 0; written && row < rows.size(); ++row) {
        buffer += rowBytes(row, text, formats);
        if (buffer.size() >= chunk) {
            written = device.write(buffer) == buffer.size();
            buffer.clear();
        }
    }
    // Sends what is left below the chunk size; after a failed chunk nothing more is written.
    return written && device.write(buffer) == buffer.size();
}

bool NumericTableCSV::startContinuousRecord(const QString& path, bool text)
{
    // Ends a recording still in progress and closes its file before the new one is opened, which
    // may have the same path.
    recordFile.reset();
    recording = false;
    FileUtilities::createIfNotExists(QFileInfo(path).absolutePath());
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "Cannot start recording" << path << file->errorString();
        return false;
    }
    recordFile = std::move(file);
    recording = true;
    recordAsText = text;
    // Fixes writtenFormats for the whole recording, so a later setCellFormat() cannot make rows
    // disagree with the header already in the file.
    recordFile->write(header(text, writtenFormats));
    recordFile->flush();
    return recording;
}

// Appends only the newest row, so call it once per row after its cells are set. A second call
// writes the row again, and later changes to a row do not reach the file.
bool NumericTableCSV::writeLastLine()
{
    if (rows.isEmpty() || !recordFile || !recordFile->isOpen())
        return false;
    const QByteArray bytes = rowBytes(int(rows.size()) - 1, recordAsText, writtenFormats);
    // Flushed per row so that a crash loses at most the row being written.
    if (recordFile->write(bytes) != bytes.size() || !recordFile->flush()) {
        qWarning() << "Cannot append row to" << recordFile->fileName()
                   << recordFile->errorString();
        return false;
    }
    return true;
}

// Returns false if no recording is active; the rows in memory are kept.
bool NumericTableCSV::stopWriting()
{
    if (!recordFile)
        return false;
    recordFile->close();
    recordFile.reset();
    recording = false;
    return true;
}

// Existing rows are dropped because they belong to the old columns. Cell formats stay and apply by
// position, whatever the new names are.
void NumericTableCSV::setHeaders(QStringList names)
{
    headers = names;
    rows.clear();
}

void NumericTableCSV::resetValues()
{
    rows.clear();
}

void NumericTableCSV::setCellFormat(int column, CellNumberFormat format)
{
    // The index is not compared with the headers, so formats may be set before the headers are.
    m_cellFormats.insert(column, format);
}

void NumericTableCSV::setCellFormat(const QString& name, CellNumberFormat format)
{
    setCellFormat(columnIndex(name), format);
}

QMap<int, NumericTableCSV::CellNumberFormat> NumericTableCSV::cellFormats() const
{
    return m_cellFormats;
}

// Callers must make sure that the row exists and the column is not negative; only the row's length
// is adjusted here.
void NumericTableCSV::setCell(int row, int column, const QVariant& value)
{
    QList<QVariant>& cells = rows[row];
    // A loaded row may be shorter than the header; it grows instead of being written past.
    while (cells.size() <= column)
        cells.append(0.0);
    cells[column] = value;
}

// Writing past the last row creates the rows in between: in an empty table, a value for row 2
// makes rows 0 to 2, filled with 0.0 before the cell is set. A column outside the header or a
// negative row is ignored.
void NumericTableCSV::setValue(int row, int column, QVariant value)
{
    if (column < 0 || column >= headers.size() || row < 0)
        return;
    while (rows.size() <= row)
        rows.append(QList<QVariant>(headers.size(), QVariant(0.0)));
    setCell(row, column, value);
}

void NumericTableCSV::setValue(int row, const QString& name, QVariant value)
{
    setValue(row, columnIndex(name), value);
}

// Changes existing rows only and does not add one to an empty table.
void NumericTableCSV::setColumnValue(int column, QVariant value)
{
    if (column < 0 || column >= headers.size())
        return;
    for (int row = 0; row < rows.size(); ++row)
        setCell(row, column, value);
}

void NumericTableCSV::setColumnValue(const QString& name, QVariant value)
{
    setColumnValue(columnIndex(name), value);
}

// The column comes first here, while setValue() takes the row first. Outside the table the result
// is 0, which cannot be told apart from a stored 0.
QVariant NumericTableCSV::valueAt(int column, int row) const
{
    if (column < 0 || row < 0 || column >= headers.size() || row >= rows.size()
        || column >= rows[row].size())
        return QVariant(0);
    return rows[row][column];
}

QVariant NumericTableCSV::valueAt(const QString& name, int row) const
{
    return valueAt(columnIndex(name), row);
}

double NumericTableCSV::doubleValueAt(int column, int row) const
{
    return valueAt(column, row).toDouble();
}

double NumericTableCSV::doubleValueAt(const QString& name, int row) const
{
    return doubleValueAt(columnIndex(name), row);
}

QList<QVariant> NumericTableCSV::valuesAt(int column, int from, int to) const
{
    QList<QVariant> values;
    if (column < 0 || column >= headers.size())
        return values;
    // The end is exclusive and a negative one means up to the last row. With 5 rows, from 1 to 3
    // gives rows 1 and 2, and from 3 to -1 gives rows 3 and 4.
    const int last = to < 0 ? int(rows.size()) : std::min(int(rows.size()), to);
    // A row too short for the column contributes 0, so positions in the result stay in step with
    // the row numbers.
    for (int row = std::max(from, 0); row < last; ++row)
        values.append(valueAt(column, row));
    return values;
}

QList<QVariant> NumericTableCSV::valuesAt(const QString& name, int from, int to) const
{
    return valuesAt(columnIndex(name), from, to);
}

QList<double> NumericTableCSV::doubleValuesAt(int column, int from, int to) const
{
    QList<double> values;
    const QList<QVariant> cells = valuesAt(column, from, to);
    values.reserve(cells.size());
    for (const QVariant& cell : cells)
        values.append(cell.toDouble());
    return values;
}

QList<double> NumericTableCSV::doubleValuesAt(const QString& name, int from, int to) const
{
    return doubleValuesAt(columnIndex(name), from, to);
}

// The match is exact, including case, and the first of equal names wins. A missing name gives -1,
// which the value functions taking a name pass on to the range checks of their index versions.
int NumericTableCSV::columnIndex(const QString& name) const
{
    return int(headers.indexOf(name));
}

int NumericTableCSV::count() const
{
    return int(rows.size());
}

int NumericTableCSV::headerCount() const
{
    return int(headers.size());
}

QString NumericTableCSV::currentFilePath() const
{
    // This is the path given to the last load(), even if that failed; save() does not change it.
    return m_currentFilePath;
}
