/*
 * Stores a string, then signals, so slots reading getValue() see the new text.
 */
#include "core/connections/NotifyString.h"

NotifyString::NotifyString(QString value, QObject* parent) : QObject(parent), value(value) {}

void NotifyString::setValue(QString newValue)
{
    value = newValue;
    emit changedValue(value);
}
