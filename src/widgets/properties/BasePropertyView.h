#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

class AbstractMetaDescription;
class QDoubleSpinBox;
class QHBoxLayout;
class QPushButton;

// The editor part of one property row: binds to one description, follows its
// valueChanged from the event loop, and carries the reset-to-default button.
// Subclasses put their editor at position 0 of the editing layout.
class BasePropertyView : public QWidget
{
    Q_OBJECT
public:
    BasePropertyView(AbstractMetaDescription* description, QWidget* parent = nullptr);
    ~BasePropertyView() override;

    QHBoxLayout* getEditingLayout() const { return editingLayout; }
    AbstractMetaDescription* getDescription() const { return description; }
    // Null when the property has no default, has "NoDefault" or is read-only.
    QPushButton* getDefaultButton() const { return defaultButton; }
    void showDefaultButton(bool visible);

    // Read-only, the value shows as text that may be selected and copied and takes no
    // keys, while its fields still take the focus on a click: a key typed there reaches no
    // button. Controls without such a state (buttons, choices, ticks) are disabled.
    void setReadOnly(bool readOnly);

    // The adopted editor (null when there is none): the widget that shows the value.
    virtual QWidget* getEditor() { return adoptedEditor; }
    // Drops the adopted editor; the view keeps following the value and its reset button.
    virtual void nullifyEditor();
    virtual void up() {}
    virtual void down() {}

    Q_INVOKABLE static QString translatedSuffixOrPrefix(QString value);
    // The default as the editor shows it: a choice's translated entry, a number with
    // its prefix and suffix.
    static QString defaultDisplayText(AbstractMetaDescription* description);

protected slots:
    virtual void metaValueChanged(QVariant value) = 0;

protected:
    // Checked while the value differs from the default.
    void setDefaultButtonChecked(bool isDefault);
    // Makes the editor the one getEditor() returns and nullifyEditor() drops
    // (at once, or from the event loop).
    void adoptEditor(QWidget* editor, bool deleteLater = false);
    // Disconnects the view from the editor and takes it out of the layout;
    // deleted at once or from the event loop.
    void removeEditorWidget(QWidget* editor, bool deleteLater = false);
    // Text editors write from the event loop. While such a write is on its way, a
    // value reported meanwhile is older than the editor's text and must not replace it.
    void postTextWrite(std::function<void()> write);
    bool textWritePending() const { return pendingTextWrites > 0; }
    // Limits, step and "Precision" of a number box from the description.
    void configureDoubleBox(QDoubleSpinBox* box) const;
    // The "Placeholder" text translated; null when the property has none.
    QString placeholder() const;
    // A "MinWidth"-like class-info entry of the property; null when absent.
    QString classInfo(const QString& key) const;

    QHBoxLayout* editingLayout = nullptr;
    AbstractMetaDescription* description = nullptr;
    QPushButton* defaultButton = nullptr;
    ConnectionHelper connections;

private:
    QPointer<QWidget> adoptedEditor;
    bool deleteAdoptedLater = false;
    int pendingTextWrites = 0;
};
