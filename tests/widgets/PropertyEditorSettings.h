/*
 * Declares a settings object whose macro lines give each property a type, a default value and text
 * metadata that an editor can read at run time. The metadata refers to other properties and to
 * enumerators by name inside plain strings, for example "SignalType:!Random&&!ECG", and the
 * compiler does not check these names. Renaming a property or an enumerator therefore means
 * searching the strings too. Two choice lists cannot be written as metadata text here, so the
 * constructor adds them once the base object exists.
 */
#pragma once

// A settings class with one property of every kind the generated editor knows and
// every kind of visibility rule. Tests that use it add
// #include "moc_PropertyEditorSettings.cpp" at their end.

#include "core/settings/MetaDescription.h"
#include "core/settings/NTSettings.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QStringList>

// Rules may point at properties that have no row of their own: Depth is bound to Expert, which is
// marked NotVisible further down. The same rule also names Ghost, which no property declared here
// is called, so code that reads the rules meets an unknown name as well.
class PropertyEditorSettings : public NTSettings
{
    Q_OBJECT
public:
    // The two rules in "2.Generator" split these values in different ways. Frequency excludes
    // Random and ECG, while Gain lists DoubleSine and ModulatedSine, so today both name the same
    // pair. A fifth enumerator would pass the exclusion but not the list. The default, Random, is
    // in neither selection.
    enum class Source { Random, ECG, DoubleSine, ModulatedSine };
    Q_ENUM(Source)
    enum class Overlay { Nothing, Blob, Track };
    // Registers the enumerator names with Qt's meta-object system, so that text can be matched to
    // a value at run time. The metadata key IconBlob ends in one of these names, so the two have
    // to change together.
    Q_ENUM(Overlay)

private:
    // "1.Main": choices and numbers, in priority order.
    NT_SETTING(Source, SignalType, PropertyEditorSettings::Source::Random)
    NT_INFO(SignalType, Category, "1.Main")
    NT_INFO(SignalType, Priority, "1")
    NT_NUMBER(int, Channels, 8, 0.9, 10.9, 1)
    NT_INFO(Channels, Category, "9.Wrong")
    NT_INFO(Channels, Category, "1.Main")
    NT_INFO(Channels, Suffix, " ch")
    NT_INFO(Channels, Priority, "2")
    NT_NUMBER(double, Threshold, 0.5, -1, 1, 0.1)
    NT_INFO(Threshold, Category, "1.Main")
    NT_INFO(Threshold, Prefix, "!-±")
    NT_INFO(Threshold, Description, "Detection threshold")
    NT_SETTING(Overlay, OverlayOptions, PropertyEditorSettings::Overlay::Blob)
    NT_INFO(OverlayOptions, Category, "1.Main")
    NT_INFO(OverlayOptions, IconBlob, ":/icons/image.svg")
    NT_INFO(OverlayOptions, IconSize, "20")
    NT_SETTING(bool, Enabled, true)
    NT_INFO(Enabled, Category, "1.Main")
    NT_INFO(Enabled, Icon, ":/icons/home.svg")
    NT_INFO(Enabled, Description, "Switches the source")
    NT_SETTING(int, Depth, 3)
    NT_INFO(Depth, Category, "1.Main")
    NT_INFO(Depth, VisibleBound, "Expert;Ghost:1")

    // "2.Generator": every row depends on SignalType.
    NT_NUMBER(double, Frequency, 10, 0, 100, 0.5)
    NT_INFO(Frequency, Category, "2.Generator")
    NT_INFO(Frequency, VisibleBound, "SignalType:!Random&&!ECG")
    NT_INFO(Frequency, Suggestions, "0, 40, x, 70, 100")
    NT_INFO(Frequency, Precision, "3")
    NT_NUMBER(int, Gain, 50, 0, 100, 5)
    NT_INFO(Gain, Category, "2.Generator")
    NT_INFO(Gain, SpecialType, "Slider")
    NT_INFO(Gain, VisibleBound, "SignalType:DoubleSine|ModulatedSine")

    // "3.Export": bool rules, the empty-text rule, texts and paths.
    NT_SETTING(bool, BetweenAnnotations, false)
    NT_INFO(BetweenAnnotations, Category, "3.Export")
    NT_INFO(BetweenAnnotations, Priority, "1")
    NT_NUMBER(int, Margin, 2, 0, 60, 1)
    NT_INFO(Margin, Category, "3.Export")
    NT_INFO(Margin, VisibleBound, "BetweenAnnotations")
    NT_NUMBER(int, Gap, 5, 0, 60, 1)
    NT_INFO(Gap, Category, "3.Export")
    NT_INFO(Gap, VisibleBound, "!BetweenAnnotations")
    NT_SETTING(QString, Title, "Rat")
    NT_INFO(Title, Category, "3.Export")
    NT_INFO(Title, Placeholder, "Animal")
    NT_SETTING(QString, Note, "")
    NT_INFO(Note, Category, "3.Export")
    NT_INFO(Note, VisibleBound, "Title:!''")
    NT_INFO(Note, SpecialType, "Multiline")
    NT_SETTING(QString, Address, "")
    NT_INFO(Address, Category, "3.Export")
    NT_INFO(Address, SpecialType, "Stretch")
    NT_INFO(Address, NoDefault, "")
    NT_SETTING(QString, Picture, "")
    NT_INFO(Picture, Category, "3.Export")
    NT_INFO(Picture, SpecialType, "pickfile:*.png *.jpg")
    NT_SETTING(QString, Folder, "")
    NT_INFO(Folder, Category, "3.Export")
    NT_INFO(Folder, SpecialType, "PickFolder")

    // "4.View": points, sizes, dates, colours and lists.
    NT_SETTING(QPointF, Band, QPointF(0.5, 4))
    NT_INFO(Band, Category, "4.View")
    NT_INFO(Band, SpecialType, "Range")
    NT_INFO(Band, Suffix, "Hz")
    NT_SETTING(QPointF, Offset, QPointF(0.25, -1.5))
    NT_INFO(Offset, Category, "4.View")
    NT_SETTING(QPoint, Origin, QPoint(3, 4))
    NT_INFO(Origin, Category, "4.View")
    NT_SETTING(QSize, Area, QSize(640, 480))
    NT_INFO(Area, Category, "4.View")
    NT_SETTING(QDate, Day, QDate(2024, 5, 17))
    NT_INFO(Day, Category, "4.View")
    NT_SETTING(QDateTime, Stamp, QDateTime(QDate(2024, 5, 17), QTime(8, 0)))
    NT_INFO(Stamp, Category, "4.View")
    NT_SETTING(QColor, Tint, QColor("#00AACC"))
    NT_INFO(Tint, Category, "4.View")
    NT_INFO(Tint, SpecialType, "Alpha")
    NT_SETTING(QStringList, Items, QStringList())
    NT_INFO(Items, Category, "4.View")
    NT_SETTING(int, Montage, 1)
    NT_INFO(Montage, Category, "4.View")
    NT_INFO(Montage, SpecialType, "EnumStringList")
    NT_SETTING(QString, Language, "en_US")
    NT_INFO(Language, Category, "4.View")
    NT_INFO(Language, SpecialType, "StringList")
    NT_SETTING(double, Scale, 1.5)
    NT_INFO(Scale, Category, "4.View")
    NT_SETTING(qlonglong, Big, 7)
    NT_INFO(Big, Category, "4.View")

    // No category: the "Other" group, last.
    NT_SETTING(QString, Operator, "")
    NT_INFO(Operator, ReadOnly, "")

    // Stored but without a row; and a volatile value that is not stored at all.
    NT_SETTING(bool, Expert, false)
    NT_INFO(Expert, NotVisible, "")
    NT_VOLATILE(int, Counter, 0)

public:
    // The result of getPropertyByName is used without a null check, so both names below must match
    // a declared property letter for letter. The lists belong to this instance's properties and
    // are filled again for every object built.
    explicit PropertyEditorSettings(QObject* parent = nullptr) : NTSettings(QString(), false, parent)
    {
        // Montage is an int, and its default of 1 is the zero-based position of "Bipolar" in this
        // list. Reordering the list changes which text that position holds.
        getPropertyByName(QStringLiteral("Montage"))->enums = {"10-20", "Bipolar", "Average"};
        // Language is a QString, so its default "en_US" has to be spelled exactly like an entry
        // here rather than be a position.
        getPropertyByName(QStringLiteral("Language"))->enums = {"en_US", "ru_RU"};
    }
};
