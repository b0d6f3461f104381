#pragma once

#include "widgets/properties/BasePropertyView.h"

class QDateEdit;

// A date edit with a calendar pop-up for QDate and QDateTime properties.
class DatePropertyView : public BasePropertyView
{
    Q_OBJECT
public:
    DatePropertyView(AbstractMetaDescription* description, QWidget* parent = nullptr);


protected slots:
    void metaValueChanged(QVariant value) override;

private:
    QPointer<QDateEdit> editor;
};
