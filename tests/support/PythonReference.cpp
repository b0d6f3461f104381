/*
 * Hands a script to a child Python process and trades one JSON document each way, input over stdin
 * and result over stdout. The call blocks throughout; output is set only on success, reason only
 * on failure.
 */
#include "support/PythonReference.h"
#include "support/WaitGuard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace PythonReference {

bool run(const QString& script, const QJsonValue& input, QJsonValue& output, QString& reason)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    if (!python.waitForStarted(TestWaitGuardMs)) {
        reason = QStringLiteral("/usr/bin/python3 is not available");
        return false;
    }
    QJsonDocument document;
    if (input.isArray())
        document = QJsonDocument(input.toArray());
    else if (input.isObject())
        document = QJsonDocument(input.toObject());
    // Only arrays and objects reach the script; a bare number, string or bool leaves the document
    // null and is sent as null.
    python.write(document.isNull() ? QByteArray("null")
                                   : document.toJson(QJsonDocument::Compact));
    // A script that reads stdin to its end would otherwise wait until the timeout below.
    python.closeWriteChannel();
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        reason = QStringLiteral("python reference failed: ")
                 + QString::fromUtf8(python.readAllStandardError());
        return false;
    }
    // Stdout must hold nothing but the JSON, since a stray print fails the parse.
    const QByteArray text = python.readAllStandardOutput();
    QJsonParseError error;
    const QJsonDocument result = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        reason = QStringLiteral("python reference printed no JSON: ") + error.errorString();
        return false;
    }
    output = result.isArray() ? QJsonValue(result.array()) : QJsonValue(result.object());
    return true;
}

} // namespace PythonReference
