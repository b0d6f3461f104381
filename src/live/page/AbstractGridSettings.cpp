/*
 * Sets up the stored settings of a live page, handing the given path to the NTSettings base as an
 * XML file and making the view-mode enum known to Qt's meta-type system under two names.
 */
#include "live/page/AbstractGridSettings.h"

#include <QMetaType>
#include <QtGlobal>

namespace {

// Display texts of the settings editor, collected here so the translation tools find
// them in the context they are looked up in.
[[maybe_unused]] const char* const TranslatedTexts[] = {
    QT_TRANSLATE_NOOP("Generic", "VisualEmgLowerLimit"),
    QT_TRANSLATE_NOOP("Generic", "VisualEmgUpperLimit"),
    QT_TRANSLATE_NOOP("Generic", "VisualAccYScale"),
    QT_TRANSLATE_NOOP("Generic", "VisualGyroYScale"),
    QT_TRANSLATE_NOOP("Generic", "VisualAccYScaleDescription"),
    QT_TRANSLATE_NOOP("Generic", "VisualGyroYScaleDescription"),
    QT_TRANSLATE_NOOP("Generic", "ShowAccData"),
    QT_TRANSLATE_NOOP("Generic", "RecordFromCamera"),
    QT_TRANSLATE_NOOP("Generic", "LeftWidgetOpen"),
    QT_TRANSLATE_NOOP("Generic", "RightWidgetOpen"),
    QT_TRANSLATE_NOOP("Generic", "SelectedSubject"),
    QT_TRANSLATE_NOOP("Generic", "DeviceViewModes"),
    QT_TRANSLATE_NOOP("Generic", "LockVerticalScale"),
    QT_TRANSLATE_NOOP("Generic", "DeviceNameToUserGuid"),
    QT_TRANSLATE_NOOP("Generic", "3.UI"),
    QT_TRANSLATE_NOOP("Generic", "EMG"),
    QT_TRANSLATE_NOOP("Generic", "mm/g"),
    QT_TRANSLATE_NOOP("Generic", "mm/dps"),
};

} // namespace

AbstractGridSettings::AbstractGridSettings(QString filePath, QObject* parent)
    : NTSettings(std::move(filePath), true, parent, XML)
{
    // The first call registers the type under its own name; the second adds the bare "GridView",
    // so a lookup by that unqualified name also finds it.
    qRegisterMetaType<GridView>();
    qRegisterMetaType<GridView>("GridView");
}

QString AbstractGridSettings::FileNameForPage(const QString& pageName)
{
    // No folder is added and the name is not checked: "PageEXG" gives "PageEXG.xml", an empty name
    // just ".xml".
    return pageName + QStringLiteral(".xml");
}
