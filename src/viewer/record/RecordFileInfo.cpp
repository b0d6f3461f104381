/*
 * Turns the header of an EDF or BDF recording into label and value pairs, then renders such pairs
 * as an HTML table. The first step reads the reader and formats dates, numbers and units as plain
 * text; the second knows nothing of recordings and does the escaping. A value that is missing or
 * invalid travels between them as an empty string.
 */
#include "viewer/record/RecordFileInfo.h"

#include "core/language/LanguageContext.h"
#include "core/text/TextHelper.h"
#include "files/edf/EDFReader.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

QString generic(const char* text)
{
    return QCoreApplication::translate("Generic", text);
}

QString gender(int sex)
{
    if (sex == 0)
        return QCoreApplication::translate("SubjectGender", "Female");
    if (sex == 1)
        return QCoreApplication::translate("SubjectGender", "Male");
    // Any code other than 0 and 1 ends here, so an unset sex still gives a readable row.
    return QCoreApplication::translate("SubjectGender", "Unspecified");
}

} // namespace

QList<RecordFileInfo::Row> RecordFileInfo::rows(EDFReader& reader, const QString& path)
{
    const PatientInfo info = reader.patientInfo();
    // Header fields that form no real calendar date make this invalid; the row then gets an empty
    // value, which the table shows as a question mark.
    const QDate birth(info.birthYear, info.birthMonth, info.birthDay);
    const QDateTime start(QDate(info.startYear, info.startMonth, info.startDay),
                          QTime(info.startHour, info.startMinute, info.startSecond,
                                info.startMillisecond));
    // Used twice in the duration row, once as clock time and once as plain seconds.
    const double seconds = reader.getSeconds();
    return {
        {generic("Name"), info.patientName},
        {generic("Code"), info.patientCode},
        {generic("Additional"), info.patientAdditional},
        {generic("DOB"), birth.isValid() ? birth.toString(Qt::ISODate) : QString()},
        {generic("Gender"), gender(info.sex)},
        {QString(), QString()},
        {generic("Recording info"), info.recordingAdditional},
        {generic("Equipment/device"), info.equipment},
        {generic("Record date"),
         start.isValid() ? start.toString(Qt::ISODate).replace(QLatin1Char('T'), QLatin1Char(' '))
                         : QString()},
        {generic("Sampling rate"),
         LanguageContext::decimalText(reader.samplingRate()) + QLatin1Char(' ') + generic("Hz")},
        {generic("Channel amount"), QString::number(reader.channelAmount())},
        {generic("Channels"), reader.getChannelNames().join(QStringLiteral(", "))},
        {generic("Duration"), TextHelper::TimeToText(seconds, true) + QStringLiteral(" (")
                                  + LanguageContext::decimalText(seconds) + QLatin1Char(' ')
                                  + generic("s") + QLatin1Char(')')},
        {QString(), QString()},
        {generic("Location"), path},
    };
}

QString RecordFileInfo::html(const QList<Row>& rows, const QString& labelColour)
{
    QString text = QStringLiteral("<table>");
    for (const Row& row : rows) {
        // The label is tested too because a separator row has neither label nor value and must
        // stay blank instead of showing a question mark.
        const QString value = !row.label.isEmpty() && row.value.isEmpty()
                                  ? QStringLiteral("?")
                                  : row.value.toHtmlEscaped();
        // The colour lands inside a quoted attribute, so it is escaped as well; a quote in it
        // would otherwise end the attribute.
        text += QStringLiteral("<tr><td style=\"color: ") + labelColour.toHtmlEscaped()
                + QStringLiteral("; padding-right: 10px;\">") + row.label.toHtmlEscaped()
                + QStringLiteral("</td><td>") + value + QStringLiteral("</td></tr>");
    }
    return text + QStringLiteral("</table>");
}
