#pragma once

#include "widgets/properties/BasePropertyView.h"

#include <QList>

class QGridLayout;

// Edits a QStringList property as rows of line edits with remove, up and down
// buttons and an add button; every change rebuilds the rows from the stored list.
class StringListPropertyView : public BasePropertyView
{
    Q_OBJECT
public:
    StringListPropertyView(AbstractMetaDescription* description, QWidget* parent = nullptr);

    QWidget* getEditor() override;

protected slots:
    void metaValueChanged(QVariant value) override;

protected:
    void rebuild();

private:
    QStringList currentList() const;
    void store(const QStringList& list);

    QWidget* editor = nullptr;
    QList<QWidget*> lineEdits;
    QList<QWidget*> buttons;
    ConnectionHelper rowConnections;
    QGridLayout* grid = nullptr;
};
