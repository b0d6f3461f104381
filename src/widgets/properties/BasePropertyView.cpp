/*
 * Provides the frame shared by the editors of single settings: a row layout, an optional reset
 * button and the link to the setting's description. A changed value reaches metaValueChanged
 * through a queued connection. An editor control is handed over with adoptEditor and dropped with
 * nullifyEditor, which uses the deletion mode given at adoption. The static text functions turn a
 * stored default into the words of the reset button's tooltip, trying yes/no, choices, pairs and
 * numbers in that order.
 */
#include "widgets/properties/BasePropertyView.h"

#include "core/language/LanguageContext.h"
#include "core/settings/AbstractMetaDescription.h"
#include "core/settings/MetaDescription.h"
#include "widgets/accessibility/FieldAccessible.h"
#include "widgets/properties/PropertyValueText.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMetaEnum>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>

BasePropertyView::BasePropertyView(AbstractMetaDescription* description, QWidget* parent)
    : QWidget(parent), description(description)
{
    editingLayout = new QHBoxLayout(this);
    editingLayout->setContentsMargins(0, 0, 0, 0);
    editingLayout->setSpacing(2);
    if (!description)
        return;

    // Queued: the editor shows the value after the change that caused it is over.
    connections << connect(description, &AbstractMetaDescription::valueChanged, this,
                           &BasePropertyView::metaValueChanged, Qt::QueuedConnection);

    if (description->hasDefault && description->showDefault && !description->readOnly) {
        defaultButton = new QPushButton(this);
        defaultButton->setObjectName(QStringLiteral("propertyDefaultButton"));
        defaultButton->setFixedSize(10, 10);
        defaultButton->setCheckable(true);
        defaultButton->setFocusPolicy(Qt::ClickFocus);
        const QString title = QCoreApplication::translate("BasePropertyView", "Set default to")
            + QStringLiteral(" '") + defaultDisplayText(description) + QStringLiteral("'");
        defaultButton->setToolTip(title);
        // Named after the setting it resets: a page of marks all read "Set default to 'Yes'".
        defaultButton->setAccessibleName(
            QCoreApplication::translate("BasePropertyView", "Reset %1")
                .arg(PropertyValueText::shownName(description)));
        defaultButton->setAccessibleDescription(title);
        editingLayout->addWidget(defaultButton, 100, Qt::AlignLeft);
        connect(defaultButton, &QPushButton::clicked, this, [this] {
            if (this->description)
                this->description->setDefault();
        });
    }

    // A missing or non-numeric entry leaves ok false and the width alone; "120" sets a minimum of
    // 120 pixels.
    bool ok = false;
    const int minWidth = classInfo(QStringLiteral("MinWidth")).toInt(&ok, 10);
    if (ok)
        setMinimumWidth(minWidth);
}

BasePropertyView::~BasePropertyView()
{
    connections.clear();
}

void BasePropertyView::setReadOnly(bool readOnly)
{
    // Covers nested controls too. Text and number fields become read-only yet stay enabled; other
    // controls that can take focus, such as choice boxes and the reset button, are disabled.
    for (QWidget* control : findChildren<QWidget*>()) {
        if (auto* field = qobject_cast<QLineEdit*>(control)) {
            // A number or choice box's own field follows its box.
            QWidget* box = field->parentWidget();
            if (!qobject_cast<QAbstractSpinBox*>(box) && !qobject_cast<QComboBox*>(box)) {
                field->setReadOnly(readOnly);
                FieldAccessible::Refresh(field);
            }
        } else if (auto* box = qobject_cast<QAbstractSpinBox*>(control)) {
            box->setReadOnly(readOnly);
        } else if (control->focusPolicy() != Qt::NoFocus) {
            control->setEnabled(!readOnly);
        }
    }
}

void BasePropertyView::showDefaultButton(bool visible)
{
    if (defaultButton)
        defaultButton->setVisible(visible);
}

// Inverted: the mark is on when the value is not the default.
void BasePropertyView::setDefaultButtonChecked(bool isDefault)
{
    if (defaultButton)
        defaultButton->setChecked(!isDefault);
}

// Only stores the pointer: an editor adopted earlier is not removed, so nullifyEditor has to come
// first. A name the editor already carries is kept.
void BasePropertyView::adoptEditor(QWidget* editor, bool deleteLater)
{
    // The row's header names the value for the eye; the editor carries the same name for a
    // screen reader.
    if (editor && description && editor->accessibleName().isEmpty())
        editor->setAccessibleName(PropertyValueText::shownName(description));
    adoptedEditor = editor;
    deleteAdoptedLater = deleteLater;
}

void BasePropertyView::nullifyEditor()
{
    QWidget* editor = adoptedEditor;
    // Cleared before the removal, so code that runs during it no longer finds the old editor here.
    adoptedEditor = nullptr;
    removeEditorWidget(editor, deleteAdoptedLater);
}

void BasePropertyView::removeEditorWidget(QWidget* editor, bool deleteLater)
{
    if (!editor)
        return;
    // Cut first, since losing focus or being hidden can make an editor emit signals that would
    // still reach this view.
    disconnect(editor, nullptr, this, nullptr);
    editingLayout->removeWidget(editor);
    if (deleteLater) {
        // Deletion waits for the event loop, so the editor is hidden at once. This mode is the one
        // to use from a handler of the editor's own signal, where a direct delete would destroy
        // the sender during its call.
        editor->hide();
        editor->deleteLater();
    } else {
        delete editor;
    }
}

// Runs the write from the event loop, after the current handler is over. pendingTextWrites counts
// the writes still waiting; a view destroyed first drops its queued writes.
void BasePropertyView::postTextWrite(std::function<void()> write)
{
    ++pendingTextWrites;
    QMetaObject::invokeMethod(
        this,
        [this, write = std::move(write)] {
            --pendingTextWrites;
            write();
        },
        Qt::QueuedConnection);
}

void BasePropertyView::configureDoubleBox(QDoubleSpinBox* box) const
{
    // Bounds are set in any case, because a QDoubleSpinBox starts with 0 to 99.99 and would clamp
    // other values. The fallback is the range of a 32-bit signed integer.
    box->setMinimum(description->hasMinimum ? description->minimum : -2147483648.0);
    box->setMaximum(description->hasMaximum ? description->maximum : 2147483647.0);
    if (description->hasStep)
        box->setSingleStep(description->step);
    box->setDecimals(PropertyValueText::decimals(description));
}

QString BasePropertyView::placeholder() const
{
    const auto found = description->extraInfo.constFind(QStringLiteral("Placeholder"));
    if (found == description->extraInfo.constEnd())
        return QString();
    return QCoreApplication::translate("Generic", found->toUtf8().constData());
}

QString BasePropertyView::classInfo(const QString& key) const
{
    auto* meta = qobject_cast<MetaDescription*>(description);
    return meta ? meta->getClassInfo(key) : QString();
}

QString BasePropertyView::defaultDisplayText(AbstractMetaDescription* description)
{
    const QString& text = description->defaultText;
    // A yes/no setting shows a tick box, not the stored word.
    if (description->typeName == QLatin1String("bool"))
        return QCoreApplication::translate("Generic",
                                           text == QLatin1String("true") ? "Yes" : "No");
    // Choices show their translated entry, as the editor's list does, not the stored key.
    if (description->isEnumType()) {
        const QMetaEnum enumeration = description->enumerator();
        const QByteArray key = text.toLatin1();
        bool ok = false;
        // The value itself is not used; the call only checks that the key exists. An unknown key
        // goes on to the cases below.
        enumeration.keyToValue(key.constData(), &ok);
        if (ok)
            return QCoreApplication::translate(enumeration.name(), key.constData());
    }
    if (!description->enums.isEmpty()) {
        QString entry = text;
        // For other types the stored text is an index: "2" in a list of A, B, C gives C. An index
        // out of range stays as text and, unless the list holds that text, falls through.
        if (description->typeName != QLatin1String("QString")) {
            bool ok = false;
            const int index = text.toInt(&ok);
            if (ok && index >= 0 && index < description->enums.size())
                entry = description->enums[index];
        }
        if (description->enums.contains(entry))
            return QCoreApplication::translate("Generic", entry.toLocal8Bit().constData());
    }
    const QLocale numbers = LanguageContext::numberLocale();
    const QString prefix = translatedSuffixOrPrefix(description->prefix);
    const QString suffix = translatedSuffixOrPrefix(description->suffix);
    // A pair reads as its editor shows it, not as the code that wrote its default: a
    // size as its text field, a range and a point as their two boxes.
    double x = 0;
    double y = 0;
    if ((description->typeName == QLatin1String("QPointF")
         || description->typeName == QLatin1String("QPoint")
         || description->typeName == QLatin1String("QSize"))
        && MetaDescription::parsePointOrSize(text, x, y)) {
        if (description->typeName == QLatin1String("QSize"))
            return QString::number(int(x)) + QLatin1Char(',') + QString::number(int(y));
        const bool range = description->specialType == QLatin1String("Range");
        const int decimals = PropertyValueText::decimals(description);
        // With one decimal and a point as decimal sign, 0.5 and 2 read "0.5–2.0" as a range and
        // "0.5; 2.0" as a point.
        const QString pair = numbers.toString(x, 'f', decimals)
                             + (range ? QStringLiteral("\u2013") : QStringLiteral("; "))
                             + numbers.toString(y, 'f', decimals);
        // The editor shows the suffix apart from its boxes.
        const bool spaced = suffix.isEmpty() || suffix.startsWith(QLatin1Char(' '));
        // So "px" becomes " px", while " px" is not given a second space.
        return prefix + pair + (spaced ? suffix : QLatin1Char(' ') + suffix);
    }
    // A number reads with the digits and the decimal sign of its field.
    const bool number = description->typeName == QLatin1String("double")
                        || description->typeName == QLatin1String("float");
    // Text in another form, such as "1e5" or ".5", does not match and is shown as stored.
    static const QRegularExpression plain(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    if (number && plain.match(text).hasMatch())
        return prefix
               + numbers.toString(text.toDouble(), 'f', PropertyValueText::decimals(description))
               + suffix;
    return prefix + text + suffix;
}

QString BasePropertyView::translatedSuffixOrPrefix(QString value)
{
    if (value.isEmpty())
        return value;
    // "!-" marks text that is not to be translated: "!-px" gives "px".
    if (value.startsWith(QLatin1String("!-")))
        return value.mid(2);
    // The space is kept out of the lookup and put back after it, so " px" is looked up as "px".
    if (value.startsWith(' '))
        return QStringLiteral(" ")
            + QCoreApplication::translate("Generic", value.mid(1).toUtf8().constData());
    return QCoreApplication::translate("Generic", value.toUtf8().constData());
}
