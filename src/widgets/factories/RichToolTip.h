#pragma once

#include <QString>

class QWidget;

namespace RichToolTip {

// A tool tip in rich text, read to a screen reader as its plain text, not its tags.
void set(QWidget* widget, const QString& html);

} // namespace RichToolTip
