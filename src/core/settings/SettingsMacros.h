/*
 * Builds the members and metadata of settings classes from macros placed in a class body. The
 * setters share one path: return if the value equals the stored one, store it, emit the property's
 * own signal, then call changedProperty with its name, so the new value is in place before anyone
 * hears of it. NT_SETTING and NT_VOLATILE share a member block, while NT_NUMBER has its own
 * because its setter clamps first: with limits 0.1 and 10000, a value of 20000 becomes 10000 and 0
 * becomes 0.1. The value macros end in a private section, so what follows them needs its own
 * access label.
 */
#pragma once

// One line declares a setting: Qt property, getter, setter, reset, change signal,
// default (and limits for numbers) and its class-info metadata. moc expands these
// macros, so the generated properties are real Q_PROPERTYs.
//
//   NT_SETTING(QString, Title, "")                       stored setting
//   NT_NUMBER(double, VisualYScale, 10, 0.1, 10000, 10)  stored number, clamped
//   NT_VOLATILE(bool, Busy, false)                       same pattern, not stored
//   NT_INFO(VisualYScale, Category, "1.Common")          further class info
//   NT_INFO(UpdateServer, Protected, "true")             no server command may change it
//
// The class must derive from NTSettings (the setters call changedProperty).
// Types containing a comma need a type alias first.

#include <cmath>

// Both names are written without quotes, as # turns them into text, and the two literals join into
// one key: NT_INFO(VisualYScale, Category, "1.Common") stores "1.Common" under
// "VisualYScaleCategory". Text has to be a string literal itself.
#define NT_INFO(Name, Key, Text) Q_CLASSINFO(#Name #Key, Text)

// Shared by NT_SETTING and NT_VOLATILE. For the name Title it makes the fields Title_ and
// TitleDefault_, both starting from Default. The equality check keeps a repeated value from
// raising signals, which also ends the round trip when two properties set each other. Reset goes
// through the setter, so it is silent when the default is already set. The default is an ordinary
// field of each object, not a constant: a class may change it at run time, as SettingsWithLanguage
// does with LanguageDefault_, and reset then follows the new one, while the "Default" class info
// keeps the text written in the macro.
#define NT_SETTING_MEMBERS_(Type, Name, Default)                                      \
public:                                                                               \
    Q_INVOKABLE Type get##Name() const { return Name##_; }                            \
    Q_INVOKABLE void set##Name(Type value)                                            \
    {                                                                                 \
        if (Name##_ == value)                                                         \
            return;                                                                   \
        Name##_ = value;                                                              \
        emit changed##Name(Name##_);                                                  \
        changedProperty(QStringLiteral(#Name));                                       \
    }                                                                                 \
    Q_INVOKABLE void reset##Name() { set##Name(Name##Default_); }                     \
    Type default##Name() const { return Name##Default_; }                             \
    Q_SIGNAL void changed##Name(Type value);                                          \
                                                                                      \
private:                                                                              \
    Type Name##Default_ = Type(Default);                                              \
    Type Name##_ = Type(Default);

// The "Default" entry holds the source text of the argument, not its value: 10 gives "10", and a
// string default keeps its quote characters within the text. Code that reads the entry has to
// allow for that. The "Editable" entry is what sets this macro apart from NT_VOLATILE.
#define NT_SETTING(Type, Name, Default)                                               \
    Q_PROPERTY(Type Name READ get##Name WRITE set##Name RESET reset##Name              \
                   NOTIFY changed##Name)                                              \
    Q_CLASSINFO(#Name "Editable", "true")                                             \
    Q_CLASSINFO(#Name "Default", #Default)                                            \
    NT_SETTING_MEMBERS_(Type, Name, Default)

// Leaves out the "Editable" class info and is otherwise the same as NT_SETTING. A change of such a
// property still emits its signal and calls changedProperty, so listeners hear of it like of a
// stored one.
#define NT_VOLATILE(Type, Name, Default)                                              \
    Q_PROPERTY(Type Name READ get##Name WRITE set##Name RESET reset##Name              \
                   NOTIFY changed##Name)                                              \
    Q_CLASSINFO(#Name "Default", #Default)                                            \
    NT_SETTING_MEMBERS_(Type, Name, Default)

// Numbers clamp before they compare: above the maximum gives the maximum, and a
// result that is not above the minimum (NaN included) gives the minimum.
#define NT_NUMBER(Type, Name, Default, Min, Max, Step)                                \
    Q_PROPERTY(Type Name READ get##Name WRITE set##Name RESET reset##Name              \
                   NOTIFY changed##Name)                                              \
    Q_CLASSINFO(#Name "Editable", "true")                                             \
    Q_CLASSINFO(#Name "Default", #Default)                                            \
    Q_CLASSINFO(#Name "Minimum", #Min)                                                \
    Q_CLASSINFO(#Name "Maximum", #Max)                                                \
    Q_CLASSINFO(#Name "Step", #Step)                                                  \
public:                                                                               \
    Q_INVOKABLE Type get##Name() const { return Name##_; }                            \
    Q_INVOKABLE void set##Name(Type value)                                            \
    {                                                                                 \
        if (value > Name##Maximum_)                                                   \
            value = Name##Maximum_;                                                   \
        if (!(value > Name##Minimum_))                                                \
            value = Name##Minimum_;                                                   \
        if (Name##_ == value)                                                         \
            return;                                                                   \
        Name##_ = value;                                                              \
        emit changed##Name(Name##_);                                                  \
        changedProperty(QStringLiteral(#Name));                                       \
    }                                                                                 \
    Q_INVOKABLE void reset##Name() { set##Name(Name##Default_); }                     \
    Type default##Name() const { return Name##Default_; }                             \
    Type minimum##Name() const { return Name##Minimum_; }                             \
    Type maximum##Name() const { return Name##Maximum_; }                             \
    Type step##Name() const { return Name##Step_; }                                   \
    Q_SIGNAL void changed##Name(Type value);                                          \
                                                                                      \
private:                                                                              \
    Type Name##Default_ = Type(Default);                                              \
    Type Name##Minimum_ = Type(Min);                                                  \
    Type Name##Maximum_ = Type(Max);                                                  \
    Type Name##Step_ = Type(Step);                                                    \
    Type Name##_ = Type(Default);
