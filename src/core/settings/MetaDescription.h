#pragma once

#include "core/settings/AbstractMetaDescription.h"

// Description of one QMetaProperty of a live object, filled from the class
// info entries named after the property.
class MetaDescription : public AbstractMetaDescription
{
    Q_OBJECT
public:
    using AbstractMetaDescription::AbstractMetaDescription;

    int propertyIndex = -1;
    QObject* object = nullptr;

    QMetaEnum enumerator() override;
    bool isEnumType() override;

    QString clinfo(QString key) const;
    int clindex(QString key) const;
    // Null when the object's class has no such entry.
    QString getClassInfo(QString key) const;

    static bool parsePointOrSize(QString text, double& x, double& y);
    // True for the number types ("int", "float", "double").
    bool isNumber() const;
    // A text a number setting takes: a finite number ("nan" and "inf" are none).
    static bool isFiniteNumberText(const QString& text);
    // The property's value as text that setTextValue reads back.
    QString valueText();

public slots:
    void set(int metapropertyindex, QObject* object);
    bool setValue(QVariant const& value) override;
    QVariant getValue() override;
    void setDefault() override;
    void valueChangedSlot() override;
    bool setTextValue(QString text) override;

private:
    QMetaProperty metaProperty() const;
    void normaliseDefault(QString const& written);
};
