#pragma once

#include <QString>
#include <QVariant>

class AbstractMetaDescription;

// Text forms of property values for the editors: what the visibility rules
// compare, what the text editors show and what the reset buttons compare with
// the default text. QVariant has no text for points and sizes, so those are
// written as "x,y" (the form the settings model reads back with setTextValue).
namespace PropertyValueText {

QString fromVariant(const QVariant& value);
// The description's current value as text.
QString current(AbstractMetaDescription* description);
// The decimals a number box of the property shows.
int decimals(AbstractMetaDescription* description);
// The property's name as its row's header shows it.
QString shownName(AbstractMetaDescription* description);

} // namespace PropertyValueText
