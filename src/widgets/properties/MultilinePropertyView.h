#pragma once

#include "widgets/properties/BasePropertyView.h"

class QPlainTextEdit;

// A text area without line wrapping for long texts ("SpecialType" "Multiline").
class MultilinePropertyView : public BasePropertyView
{
    Q_OBJECT
public:
    MultilinePropertyView(AbstractMetaDescription* description, QWidget* parent = nullptr);


protected slots:
    void metaValueChanged(QVariant value) override;

private:
    QPointer<QPlainTextEdit> editor;
};
