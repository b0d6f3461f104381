/*
 * Keeps an ordered list of sheets, one of them current, and turns it into an .xlsx file through
 * libxlsxwriter. Names are cleaned and made unique when a sheet is added. Saving takes the sheets
 * in order: column widths first, then cells through a SheetWriter, then charts, with 1-based
 * positions turned into the library's 0-based ones. One FormatCache serves the whole save, so
 * sheets share equal formats. The file is built in a temporary folder and copied to its target
 * only after the library has closed it without error.
 */
#include "files/export/XlsxWorkbook.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTime>

#include <xlsxwriter.h>

#include <cmath>
#include <utility>

namespace {

const QString InvalidSheetCharacters = QStringLiteral("[]:*?/\\");
// A name spreadsheet programs keep for themselves.
const QString ReservedSheetName = QStringLiteral("History");
constexpr int MaximumTextLength = 32767;
constexpr double DefaultChartWidth = 480;
constexpr double DefaultChartHeight = 288;
constexpr int EarliestDateYear = 1900;
constexpr int LatestDateYear = 9999;
constexpr double SecondsPerDay = 86400;

// At most count code points, never splitting a surrogate pair.
QString leftCodePoints(const QString& text, int count)
{
    // Counts UTF-16 positions: a high surrogate with a unit after it moves on by 2, anything else
    // by 1. For a letter, an emoji and a letter with count 2, it ends at 3 and the emoji stays
    // whole.
    qsizetype units = 0;
    for (int points = 0; points < count && units < text.size(); ++points)
        units += text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

QString stripApostrophes(QString name)
{
    // Spreadsheet programs refuse a sheet name with an apostrophe at either end; one inside, as in
    // "Day's", may stay.
    while (name.startsWith(QLatin1Char('\'')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('\'')))
        name.chop(1);
    return name;
}

bool nameTaken(const QString& name, const QStringList& taken)
{
    // Treating the reserved name as taken sends it through the same numbering as a duplicate:
    // "history" becomes "history (2)".
    return name.compare(ReservedSheetName, Qt::CaseInsensitive) == 0
           || taken.contains(name, Qt::CaseInsensitive);
}

// Chart titles and series names that begin with "=" would be read as references.
QByteArray literalText(const QString& text)
{
    // "=A1" becomes " =A1", which no longer starts like a formula; "A1" passes unchanged.
    return (text.startsWith(QLatin1Char('=')) ? QLatin1Char(' ') + text : text).toUtf8();
}

lxw_color_t colour(const QColor& color)
{
    // The mask drops the alpha byte that rgb() puts on top: 0xFF3366CC becomes 0x3366CC.
    return lxw_color_t(color.rgb() & 0xFFFFFF);
}

// Builds each distinct format once per saved file.
class FormatCache
{
public:
    explicit FormatCache(lxw_workbook* book) : book(book) {}

    // Searches the formats made so far and builds one only when none is equal. The workbook owns
    // the results and frees them in workbook_close, so the cache and its pointers are of no use
    // after that call.
    lxw_format* get(const XlsxFormat& format)
    {
        // The library takes a null format as the default one, so plain cells add nothing to the
        // file's formats.
        if (format == XlsxFormat())
            return nullptr;
        for (const auto& [known, built] : made)
            if (known == format)
                return built;
        lxw_format* result = workbook_add_format(book);
        if (format.bold)
            format_set_bold(result);
        if (format.italic)
            format_set_italic(result);
        if (format.wrapText)
            format_set_text_wrap(result);
        if (!format.numberFormat.isEmpty())
            format_set_num_format(result, format.numberFormat.toUtf8().constData());
        if (format.fontColor.isValid())
            format_set_font_color(result, colour(format.fontColor));
        if (format.fillColor.isValid()) {
            // A cell fill is a pattern with a colour; the solid one covers the whole cell.
            format_set_pattern(result, LXW_PATTERN_SOLID);
            format_set_bg_color(result, colour(format.fillColor));
        }
        switch (format.alignment) {
        case XlsxFormat::Alignment::Left:
            format_set_align(result, LXW_ALIGN_LEFT);
            break;
        case XlsxFormat::Alignment::Center:
            format_set_align(result, LXW_ALIGN_CENTER);
            break;
        case XlsxFormat::Alignment::Right:
            format_set_align(result, LXW_ALIGN_RIGHT);
            break;
        case XlsxFormat::Alignment::General:
            break;
        }
        made.append({format, result});
        return result;
    }

private:
    lxw_workbook* book;
    QList<std::pair<XlsxFormat, lxw_format*>> made;
};

// What could not be written as asked is reported once per sheet and kind.
struct SheetWriter
{
    lxw_worksheet* sheet;
    QString name;
    FormatCache& formats;
    // Stays set for the rest of the sheet; saveAs reads it after the last cell and then fails the
    // save.
    lxw_error firstError = LXW_NO_ERROR;

    void check(lxw_error result, int row, int column)
    {
        // Later failures are dropped, so a sheet where thousands of cells fail for one cause logs
        // a single line. The + 1 below turns 0-based positions back into the 1-based ones that
        // callers use.
        if (result == LXW_NO_ERROR || firstError != LXW_NO_ERROR)
            return;
        firstError = result;
        qDebug().noquote() << "XlsxWorkbook: cell" << row + 1 << column + 1 << "of" << name
                           << "-" << lxw_strerror(result);
    }

    void text(lxw_row_t row, lxw_col_t column, QString value, lxw_format* format)
    {
        // Without a format, an empty text leaves no cell in the file at all.
        if (value.isEmpty()) {
            if (format)
                check(worksheet_write_blank(sheet, row, column, format), row, column);
            return;
        }
        // size() counts UTF-16 units, which are never fewer than code points, so a text that
        // passes here is within the limit by either count.
        if (value.size() > MaximumTextLength) {
            qDebug().noquote() << "XlsxWorkbook: text of cell" << row + 1 << column + 1 << "of"
                               << name << "cut to" << MaximumTextLength << "characters";
            value = leftCodePoints(value, MaximumTextLength);
            while (value.toUcs4().size() > MaximumTextLength)
                value.chop(1);
        }
        // Always a text cell: "=..." stays the text it is.
        check(worksheet_write_string(sheet, row, column, value.toUtf8().constData(), format),
              row, column);
    }

    void number(lxw_row_t row, lxw_col_t column, double value, lxw_format* format)
    {
        // The file format has no place for NaN or infinities.
        if (!std::isfinite(value))
            text(row, column, QString::number(value), format);
        else
            check(worksheet_write_number(sheet, row, column, value, format), row, column);
    }

    // Chooses the library call by the type of the value. The format comes by value because dates
    // and times without a number format get one here, and the sheet's own copy must stay as it
    // was.
    void cell(lxw_row_t row, lxw_col_t column, const QVariant& value, XlsxFormat format)
    {
        switch (value.typeId()) {
        case QMetaType::Bool:
            check(worksheet_write_boolean(sheet, row, column, value.toBool(),
                                          formats.get(format)),
                  row, column);
            return;
        // Integers travel as doubles, the way a spreadsheet holds numbers; beyond 2^53 a 64-bit
        // integer may be rounded.
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Double:
        case QMetaType::Float:
            number(row, column, value.toDouble(), formats.get(format));
            return;
        // A time is a fraction of a day: 06:00 is 21600000 ms, and 21600000 / 1000 / 86400 = 0.25.
        // The number format has to be set before formats.get, or the cell would show that bare
        // fraction. An invalid time writes nothing.
        case QMetaType::QTime: {
            if (format.numberFormat.isEmpty())
                format.numberFormat = XlsxSheet::DateFormat(value);
            const QTime time = value.toTime();
            if (time.isValid())
                number(row, column, time.msecsSinceStartOfDay() / 1000.0 / SecondsPerDay,
                       formats.get(format));
            return;
        }
        case QMetaType::QDate:
        case QMetaType::QDateTime: {
            const QDateTime moment = value.typeId() == QMetaType::QDate
                                         ? value.toDate().startOfDay()
                                         : value.toDateTime();
            const QDate date = moment.date();
            // An invalid date writes neither a value nor a format.
            if (!date.isValid())
                return;
            // Outside the years a spreadsheet date can hold, the date goes as its text.
            if (date.year() < EarliestDateYear || date.year() > LatestDateYear) {
                // Done before the default date format is filled in, so the text cell gets just the
                // format that was asked for.
                text(row, column, value.toString(), formats.get(format));
                return;
            }
            if (format.numberFormat.isEmpty())
                format.numberFormat = XlsxSheet::DateFormat(value);
            const QTime time = moment.time();
            // Milliseconds ride in the fractional seconds: 12 s and 250 ms become 12.25.
            lxw_datetime when{date.year(), date.month(), date.day(), time.hour(), time.minute(),
                              time.second() + time.msec() / 1000.0};
            check(worksheet_write_datetime(sheet, row, column, &when, formats.get(format)), row,
                  column);
            return;
        }
        default:
            // An empty cell keeps its format as a blank.
            text(row, column, value.toString(), formats.get(format));
            return;
        }
    }
};

} // namespace

XlsxWorkbook::XlsxWorkbook() = default;
XlsxWorkbook::~XlsxWorkbook() = default;
// A move copies current but takes the sheets away; the bounds check in sheetAt then makes
// currentSheet return null for the emptied workbook.
XlsxWorkbook::XlsxWorkbook(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook& XlsxWorkbook::operator=(XlsxWorkbook&&) noexcept = default;

QString XlsxWorkbook::SheetName(const QString& wanted, const QStringList& taken)
{
    QString name;
    name.reserve(wanted.size());
    for (const QChar c : wanted)
        name.append(InvalidSheetCharacters.contains(c) || c.unicode() < 0x20 ? QLatin1Char('_')
                                                                               : c);
    // Stripped before the test for an empty name, so a name made of apostrophes alone also ends up
    // as "Sheet1".
    name = stripApostrophes(name);
    if (name.isEmpty())
        name = QStringLiteral("Sheet1");
    // The cut can leave an apostrophe at the new end, so the ends are stripped again.
    QString candidate = stripApostrophes(leftCodePoints(name, MaximumSheetNameLength));
    // Each round cuts the base from name afresh, so suffixes do not pile up and the length limit
    // holds. A taken name of 31 characters keeps 27 and gets " (2)", 31 again; from " (10)" on it
    // keeps 26.
    for (int n = 2; candidate.isEmpty() || nameTaken(candidate, taken); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        candidate = stripApostrophes(
                        leftCodePoints(name, MaximumSheetNameLength - int(suffix.size())))
                    + suffix;
    }
    return candidate;
}

XlsxSheet* XlsxWorkbook::addSheet(const QString& name)
{
    // The number comes from the sheet count, so the third sheet is "Sheet3" even if the first two
    // have other names. Should that be taken, SheetName adds its suffix.
    const QString wanted =
        name.isEmpty() ? QStringLiteral("Sheet%1").arg(sheets.size() + 1) : name;
    // The constructor is private to XlsxSheet and its friend, so std::make_unique cannot call it.
    // Sheets live behind pointers, which keeps those handed out earlier valid when the vector
    // grows.
    sheets.push_back(std::unique_ptr<XlsxSheet>(new XlsxSheet(SheetName(wanted, sheetNames()))));
    current = int(sheets.size()) - 1;
    return sheets.back().get();
}

bool XlsxWorkbook::hasSheet(const QString& name) const
{
    return sheet(name) != nullptr;
}

XlsxSheet* XlsxWorkbook::sheet(const QString& name) const
{
    for (const auto& candidate : sheets)
        if (candidate->name().compare(name, Qt::CaseInsensitive) == 0)
            return candidate.get();
    return nullptr;
}

XlsxSheet* XlsxWorkbook::sheetAt(int index) const
{
    // Also covers current at -1, which is how currentSheet gives null for an empty workbook.
    return index >= 0 && index < int(sheets.size()) ? sheets[index].get() : nullptr;
}

int XlsxWorkbook::sheetCount() const
{
    return int(sheets.size());
}

QStringList XlsxWorkbook::sheetNames() const
{
    QStringList names;
    for (const auto& sheet : sheets)
        names.append(sheet->name());
    return names;
}

// An unknown name leaves the current sheet as it was.
bool XlsxWorkbook::selectSheet(const QString& name)
{
    for (int i = 0; i < int(sheets.size()); ++i) {
        if (sheets[i]->name().compare(name, Qt::CaseInsensitive) == 0) {
            current = i;
            return true;
        }
    }
    return false;
}

XlsxSheet* XlsxWorkbook::currentSheet() const
{
    return sheetAt(current);
}

bool XlsxWorkbook::write(int row, int column, const QVariant& value, const XlsxFormat& format)
{
    // addSheet makes the new sheet current, so the call below finds one.
    if (!currentSheet())
        addSheet();
    return currentSheet()->write(row, column, value, format);
}

void XlsxWorkbook::autosizeColumnWidth()
{
    if (XlsxSheet* sheet = currentSheet())
        sheet->autosizeColumnWidth();
}

bool XlsxWorkbook::saveAs(const QString& path)
{
    // Cleared first, so errorString() after a success does not show an earlier failure.
    error.clear();
    // Stores and logs the reason and returns false, so each failing step can leave with one return
    // statement.
    auto fail = [this, &path](const QString& reason) {
        error = tr("Cannot save the workbook %1: %2").arg(path, reason);
        qDebug().noquote() << "XlsxWorkbook:" << error;
        return false;
    };
    // The library writes a whole file at close; it is built aside and moved into place.
    QTemporaryDir work;
    if (!work.isValid())
        return fail(work.errorString());
    const QString builtPath = work.filePath(QStringLiteral("workbook.xlsx"));
    QByteArray temporaryFolder = QFile::encodeName(work.path());
    lxw_workbook_options options{};
    // The library puts its own temporary files here too, and they go with the folder when work is
    // destroyed, whichever return is taken. The option is a bare pointer, so the bytes are kept in
    // a named variable.
    options.tmpdir = temporaryFolder.data();
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(builtPath).constData(), &options);
    if (!book)
        return fail(tr("the workbook cannot be created"));

    FormatCache formats(book);
    QString problem;
    // The first sheet with a problem is the last one handled, but control still has to reach
    // workbook_close.
    for (int i = 0; i < int(sheets.size()) && problem.isEmpty(); ++i) {
        const XlsxSheet& source = *sheets[i];
        const QByteArray name = source.name().toUtf8();
        lxw_worksheet* sheet = workbook_add_worksheet(book, name.constData());
        if (!sheet) {
            problem = tr("the sheet name %1 is not accepted").arg(source.name());
            break;
        }
        if (i == current)
            worksheet_activate(sheet);
        const QMap<int, double> widths = source.columnWidths();
        for (auto it = widths.cbegin(); it != widths.cend(); ++it)
            worksheet_set_column(sheet, lxw_col_t(it.key() - 1), lxw_col_t(it.key() - 1),
                                 it.value(), nullptr);
        SheetWriter writer{sheet, source.name(), formats};
        for (int r = 0; r < source.rows.size(); ++r) {
            const QList<XlsxSheet::Cell>& cells = source.rows[r];
            for (int c = 0; c < cells.size(); ++c) {
                const XlsxSheet::Cell& cell = cells[c];
                // Cells with neither a value nor a format of their own, such as the gaps before a
                // written cell, are skipped. An emptied cell with a format goes through and
                // becomes a blank.
                if (cell.value.isValid() || cell.format != 0)
                    writer.cell(lxw_row_t(r), lxw_col_t(c), cell.value,
                                source.formats[cell.format]);
            }
        }
        if (writer.firstError != LXW_NO_ERROR)
            problem = QString::fromUtf8(lxw_strerror(writer.firstError));
        for (const XlsxColumnChart& wanted : source.m_charts) {
            lxw_chart* chart = workbook_add_chart(book, LXW_CHART_COLUMN);
            int series = 0;
            for (const XlsxChartSeries& entry : wanted.series) {
                if (!entry.values.isValid())
                    continue;
                lxw_chart_series* made = chart_add_series(chart, nullptr, nullptr);
                const XlsxRange& v = entry.values;
                // Ranges carry this sheet's name, so a chart plots cells of the sheet it stands
                // on.
                chart_series_set_values(made, name.constData(), lxw_row_t(v.firstRow - 1),
                                        lxw_col_t(v.firstColumn - 1), lxw_row_t(v.lastRow - 1),
                                        lxw_col_t(v.lastColumn - 1));
                if (entry.categories.isValid()) {
                    const XlsxRange& k = entry.categories;
                    chart_series_set_categories(
                        made, name.constData(), lxw_row_t(k.firstRow - 1),
                        lxw_col_t(k.firstColumn - 1), lxw_row_t(k.lastRow - 1),
                        lxw_col_t(k.lastColumn - 1));
                }
                if (!entry.name.isEmpty())
                    chart_series_set_name(made, literalText(entry.name).constData());
                ++series;
            }
            // The library refuses to place a chart without series; leaving it out lets the rest of
            // the workbook be saved.
            if (series == 0) {
                qDebug().noquote() << "XlsxWorkbook: a chart of" << source.name()
                                   << "has no values and is left out";
                continue;
            }
            if (!wanted.title.isEmpty())
                chart_title_set_name(chart, literalText(wanted.title).constData());
            if (!wanted.legend)
                chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
            lxw_chart_options placement{};
            // Scales are relative to the default size: a width of 960 gives 960 / 480 = 2.
            placement.x_scale = wanted.width / DefaultChartWidth;
            placement.y_scale = wanted.height / DefaultChartHeight;
            // A row or column of 0 or less is taken as 1, the first one; without this the unsigned
            // conversion would wrap to a huge position.
            const lxw_error placed = worksheet_insert_chart_opt(
                sheet, lxw_row_t(std::max(wanted.row, 1) - 1),
                lxw_col_t(std::max(wanted.column, 1) - 1), chart, &placement);
            if (placed != LXW_NO_ERROR) {
                problem = QString::fromUtf8(lxw_strerror(placed));
                break;
            }
        }
    }
    // Closing also frees the library's workbook, so it runs on failure too.
    const lxw_error closed = workbook_close(book);
    // Tested before the result of closing, because it names the earlier cause.
    if (!problem.isEmpty())
        return fail(problem);
    if (closed != LXW_NO_ERROR)
        return fail(QString::fromUtf8(lxw_strerror(closed)));

    QFile built(builtPath);
    if (!built.open(QIODevice::ReadOnly))
        return fail(built.errorString());
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly))
        return fail(target.errorString());
    const QByteArray bytes = built.readAll();
    // Until commit() the bytes are in a file of QSaveFile's own. Returning without it, after a
    // short write for example, leaves an existing target as it was.
    if (target.write(bytes) != bytes.size() || !target.commit())
        return fail(target.errorString());
    return true;
}
