#pragma once

#include <QJsonValue>
#include <QString>

// Reference values from Debian's numpy/scipy/pywt, which only /usr/bin/python3 can import.
namespace PythonReference {

// Runs the script with the input as JSON on stdin and parses its stdout as JSON. False
// with a reason when python, a module or the script fails; callers skip the test then.
bool run(const QString& script, const QJsonValue& input, QJsonValue& output, QString& reason);

} // namespace PythonReference
