#pragma once

#include <QList>
#include <QMap>
#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QVariant>

#include <climits>

// What generic code needs to know about one property: how to show it, its
// default and limits, when it is visible, and how to read and write it.
class AbstractMetaDescription : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The class-info key (after the property's name) that marks a setting protected,
    // with the value "true".
    static constexpr char ProtectedKey[] = "Protected";

    QString defaultText;
    double minimum = 0;
    double maximum = 0;
    double step = 0;
    QString typeName;
    QString displayName;
    QMap<QString, QString> visibleBounds;
    QString name;
    QString category;
    QString pickOption;
    QString pickExtensions;
    QString specialType;
    QString suffix;
    QString prefix;
    QList<QString> enums;
    QString icon;
    QMap<QString, QString> extraInfo;
    int typeId = 0;
    int priority = INT_MAX;
    bool showDefault = true;
    bool readOnly = false;
    // Governs the command server, the network or what the application runs or
    // fetches: only the user changes it, never a command from outside.
    bool isProtected = false;
    bool editable = false;
    bool visible = true;
    bool boundVisible = true;
    bool hasMinimum = false;
    bool hasMaximum = false;
    bool hasDefault = false;
    bool hasStep = false;
    bool hasSpecialType = false;

    virtual QMetaEnum enumerator() = 0;
    virtual bool isEnumType() = 0;

public slots:
    virtual bool setValue(QVariant const& value) = 0;
    virtual QVariant getValue() = 0;
    virtual void setDefault() = 0;
    virtual void valueChangedSlot() = 0;
    virtual bool setTextValue(QString text) = 0;

signals:
    void valueChanged(QVariant value);
};
