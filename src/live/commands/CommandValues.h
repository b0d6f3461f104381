#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

class NTSettings;

// Values the live page's commands hand out and take in.
namespace CommandValues {

// Sample magnitudes beyond this are sent as this, with their sign.
constexpr double SampleLimit = 2.0e7;

// A sample as the commands send it: cut toward zero to hundredths (-1.239 gives
// -1.23), clamped to the limit; NaN and infinities become null.
QJsonValue sample(float value);

// Writes a setting the way "setsettings" does: only a setting the settings editor
// shows, that is not read-only and not protected, and only a value it takes (a yes/no
// setting takes true, false, 1 or 0, a choice one of its names). A refusal, an unknown
// key too, says why under "error"; a written setting answers its stored value under
// "value", so a caller sees a value the setting clamped. False when nothing was written.
bool writeSetting(NTSettings* settings, const QString& key, const QString& text,
                  QJsonObject& result);

// Reads a setting the way "getsettings" does: a hidden setting (the application's own
// state) or a protected one (which may hold addresses with passwords) is left out, as
// if it did not exist. An invalid value when there is none to give.
QVariant readSetting(NTSettings* settings, const QString& key);

} // namespace CommandValues
