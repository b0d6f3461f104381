/*
 * Builds and manages a form with one grid row per setting. addPropertyToLayout makes a row from a
 * description: a translated header, plus the editor view that getPropertyView chooses from the
 * special type or the type name. The row is recorded in rows, the list on which the lookups and
 * the methods for showing, enabling and focusing work, so a widget put into the grid by other
 * means is unknown to them. Each time the form is shown, reorderTabOrder links the editors of the
 * rows not hidden for the Tab key and may focus the first one.
 */
#include "widgets/properties/BasePropertyListWidget.h"

#include "core/settings/AbstractMetaDescription.h"
#include "widgets/properties/BoolPropertyView.h"
#include "widgets/properties/ColorPropertyView.h"
#include "widgets/properties/DatePropertyView.h"
#include "widgets/properties/DoublePropertyView.h"
#include "widgets/properties/DualDoubleSpinBox.h"
#include "widgets/properties/EnumPropertyView.h"
#include "widgets/properties/EnumStringListPropertyView.h"
#include "widgets/properties/IntPropertyView.h"
#include "widgets/properties/MultilinePropertyView.h"
#include "widgets/properties/PropertyValueText.h"
#include "widgets/properties/SliderPropertyView.h"
#include "widgets/properties/SpecialPropertyView.h"
#include "widgets/properties/StringListPropertyView.h"
#include "widgets/properties/StringPropertyView.h"
#include "widgets/properties/WheelNeedsFocus.h"
#include "widgets/theme/StyleHelper.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>

BasePropertyListWidget::BasePropertyListWidget(QWidget* parent) : QWidget(parent)
{
    outerLayout = new QGridLayout(this);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
}

BasePropertyListWidget::~BasePropertyListWidget()
{
    connections.clear();
}

// An index outside the list gives a default info with null pointers, so callers test editor or
// header instead of the index.
BasePropertyListWidget::PropertyWidgetInfo BasePropertyListWidget::getWidgetInfo(int index) const
{
    if (index < 0 || index >= rows.size())
        return {};
    return rows.at(index);
}

// Names match without regard to case and the first match wins; -1 means not found, which
// getWidgetInfo(int) turns into an empty info.
int BasePropertyListWidget::rowIndexOf(const QString& name) const
{
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

BasePropertyListWidget::PropertyWidgetInfo BasePropertyListWidget::getWidgetInfo(QString name) const
{
    return getWidgetInfo(rowIndexOf(name));
}

void BasePropertyListWidget::showItems(QList<QString> names, bool visible)
{
    for (const PropertyWidgetInfo& row : std::as_const(rows)) {
        const bool listed = std::any_of(names.cbegin(), names.cend(), [&row](const QString& n) {
            return n.compare(row.name, Qt::CaseInsensitive) == 0;
        });
        if (!listed)
            continue;
        if (row.editor)
            row.editor->setVisible(visible);
        if (row.header)
            row.header->setVisible(visible);
    }
}

void BasePropertyListWidget::hideItems(QList<QString> names)
{
    showItems(names, false);
}

void BasePropertyListWidget::showHeaders(bool visible)
{
    for (const PropertyWidgetInfo& row : std::as_const(rows)) {
        if (row.header)
            row.header->setVisible(visible);
    }
}

void BasePropertyListWidget::showDefaultButtons(bool visible)
{
    for (const PropertyWidgetInfo& row : std::as_const(rows)) {
        if (row.editor)
            row.editor->showDefaultButton(visible);
    }
}

void BasePropertyListWidget::setEditorsEnabled(bool enabled)
{
    for (const PropertyWidgetInfo& row : std::as_const(rows)) {
        if (row.editor)
            row.editor->setEnabled(enabled);
    }
}

// Unlike setEditorsEnabled, which disables whole views, this leaves text and number fields enabled
// so their content can still be selected.
void BasePropertyListWidget::setEditorsReadOnly(bool readOnly)
{
    for (const PropertyWidgetInfo& row : std::as_const(rows)) {
        if (row.editor)
            row.editor->setReadOnly(readOnly);
    }
}

void BasePropertyListWidget::setFocusAt(int index)
{
    setFocusAt(getWidgetInfo(index));
}

void BasePropertyListWidget::setFocusAt(QString name)
{
    setFocusAt(getWidgetInfo(name));
}

// Does nothing for the empty info that a failed lookup returns. The editor is also the timer's
// context object, so if it is destroyed before the timer fires, the call is dropped.
void BasePropertyListWidget::setFocusAt(PropertyWidgetInfo info)
{
    if (!info.editor)
        return;
    QWidget* editor = info.editor->getEditor();
    if (!editor)
        return;
    // From the event loop, so a caller still building its form sees it settled first.
    QTimer::singleShot(0, editor, [editor] { editor->setFocus(); });
}

void BasePropertyListWidget::setFocusAtFirst()
{
    setFocusAt(0);
}

// Returns the grid row used, or -1 without a description or a layout. The header goes to column 0
// and the view to column 1, spanning the one or two columns the factory asks for.
int BasePropertyListWidget::addPropertyToLayout(AbstractMetaDescription* description,
                                                QGridLayout* layout)
{
    if (!description || !layout)
        return -1;

    auto* label = new QLabel(
        QCoreApplication::translate("Generic", description->displayName.toUtf8().constData()));
    label->setContentsMargins(0, 0, 0, 0);
    label->setObjectName(QStringLiteral("propertyHeaderLabel"));
    QWidget* header = label;
    if (!description->icon.isEmpty()) {
        // The wrapper takes the label's place as header, so hiding the row's header hides the icon
        // and the text together.
        header = new QWidget();
        header->setContentsMargins(0, 0, 0, 0);
        auto* box = new QHBoxLayout(header);
        box->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel();
        icon->setFixedSize(16, 16);
        StyleHelper::SetLabelIcon(icon, description->icon, QStringLiteral("#FFF"));
        box->addWidget(icon, 0);
        box->addWidget(label, 100, Qt::AlignLeft);
    }

    int columnSpan = 1;
    BasePropertyView* view = getPropertyView(description, columnSpan);
    view->setContentsMargins(0, 0, 5, 0);
    WheelNeedsFocus::guard(view);
    const auto tip = description->extraInfo.constFind(QStringLiteral("Description"));
    if (tip != description->extraInfo.constEnd()) {
        const QString text = QCoreApplication::translate("Generic", tip->toUtf8().constData());
        label->setToolTip(text);
        view->setToolTip(text);
    }
    if (description->readOnly)
        view->setEnabled(false);

    // An empty grid reports one row; its first row is 0.
    const int row = layout->count() == 0 ? 0 : layout->rowCount();
    // rowCount is one past the last row used: after a first row at 0 it is 1, and the next
    // property goes there.
    layout->addWidget(header, row, 0);
    layout->addWidget(view, row, 1, 1, columnSpan, Qt::AlignLeft);
    // The last value is the grid row, which can differ from the index in rows when the grid holds
    // other items too.
    rows.append({description->name, header, view, row});
    return row;
}

// Tries the special type first, then the type name. An unknown special type falls through to the
// second part, and an unknown type ends as a text field, so the result is never null.
BasePropertyView* BasePropertyListWidget::getPropertyView(AbstractMetaDescription* description,
                                                          int& columnSpan)
{
    columnSpan = 1;
    const QString& type = description->typeName;
    if (description->hasSpecialType) {
        const QString& special = description->specialType;
        auto contains = [&special](const char* text) {
            return special.contains(QLatin1String(text), Qt::CaseInsensitive);
        };
        auto equals = [&special](const char* text) {
            return special.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
        };
        // Matched as a substring, so longer text around the keyword is accepted; the names tested
        // with equals must match in full.
        if (contains("PickFile") || contains("PickFolder")) {
            columnSpan = 2;
            return new SpecialPropertyView(description, this);
        }
        if (contains("Multiline")) {
            columnSpan = 2;
            return new MultilinePropertyView(description, this);
        }
        if (equals("Slider"))
            return new SliderPropertyView(description, this);
        if (equals("EnumStringList"))
            return new EnumStringListPropertyView(description, this);
        if (type.compare(QLatin1String("QString"), Qt::CaseInsensitive) == 0 && equals("StringList"))
            return new EnumStringListPropertyView(description, this);
        if (equals("Range"))
            return new DualDoubleSpinBox(description, DualDoubleSpinBox::DualMode_Range, this);
    }
    // "QPointF" contains "QPoint" and "QPoint" contains "int": the order matters.
    if (description->isEnumType())
        return new EnumPropertyView(description, this);
    if (type.contains(QLatin1String("QPointF")))
        return new DualDoubleSpinBox(description, DualDoubleSpinBox::DualMode_PointF, this);
    if (type.contains(QLatin1String("QPoint")))
        return new DualDoubleSpinBox(description, DualDoubleSpinBox::DualMode_Point, this);
    if (type.contains(QLatin1String("bool")))
        return new BoolPropertyView(description, this);
    // Also catches names such as "uint" and "qint64".
    if (type.contains(QLatin1String("int")))
        return new IntPropertyView(description, this);
    // "QDateTime" matches here as well.
    if (type.contains(QLatin1String("QDate")))
        return new DatePropertyView(description, this);
    if (type.contains(QLatin1String("double")) || type.contains(QLatin1String("float")))
        return new DoublePropertyView(description, this);
    if (type.contains(QLatin1String("QColor")))
        return new ColorPropertyView(description, this);
    if (type.contains(QLatin1String("QStringList")))
        return new StringListPropertyView(description, this);
    columnSpan = 2;
    return new StringPropertyView(description, this);
}

// Splits the expression into terms at '|' and "&&" and compares each with the property's current
// value as text. With the value "B", "A|B" holds because one term matches, and "!A&&!C" holds
// because both do.
bool BasePropertyListWidget::checkVisibility(QString name, QString expression) const
{
    AbstractMetaDescription* description =
        categories ? categories->byName.value(name, nullptr) : nullptr;
    if (!description)
        return true;
    const QString value = PropertyValueText::current(description);

    QList<QString> terms;
    for (const QString& orPiece : expression.split('|', Qt::SkipEmptyParts))
        terms << orPiece.split(QLatin1String("&&"), Qt::SkipEmptyParts);

    auto termMet = [&value](QString term) {
        bool negate = false;
        if (term.startsWith('!')) {
            negate = true;
            term.remove(0, 1);
        }
        // '' stands for the empty value, so !'' asks for any non-empty one. The comparison is
        // exact, with case and spaces counting.
        const bool match = term == QLatin1String("''") ? value.isEmpty() : value == term;
        return match != negate;
    };
    // An empty expression, or one of separators only, sets no condition.
    if (terms.isEmpty())
        return true;
    if (terms.size() == 1)
        return termMet(terms.first());
    // The search starts at the second character, so a leading '|' does not count. A later one
    // makes the whole expression an "or" over its terms.
    if (expression.indexOf('|', 1) > 0)
        return std::any_of(terms.cbegin(), terms.cend(), termMet);
    return std::all_of(terms.cbegin(), terms.cend(), termMet);
}

void BasePropertyListWidget::reorderTabOrder()
{
    QList<QWidget*> chain;
    for (const PropertyWidgetInfo& row : std::as_const(rows)) {
        // Hidden rows stay out of the chain, which is why the order is rebuilt at each show.
        if (!row.editor || row.editor->isHidden())
            continue;
        QWidget* editor = row.editor->getEditor();
        if (!editor)
            continue;
        // An editor that takes focus by click only would be passed over by the Tab key, even when
        // linked into the chain.
        if (editor->focusPolicy() == Qt::ClickFocus)
            editor->setFocusPolicy(Qt::StrongFocus);
        chain.append(editor);
    }
    // Linked pair by pair: a, b, c gives a to b and b to c. Fewer than two editors need no link.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    // Never pull the focus away from an editor of this form the user is working in.
    QWidget* focused = QApplication::focusWidget();
    const bool focusInside = focused && isAncestorOf(focused);
    // Only a text field takes the keyboard by itself: in a number, choice or slider
    // field a key meant for the page (Page Down, an arrow) would change the setting.
    const bool text = !chain.isEmpty()
                      && (qobject_cast<QLineEdit*>(chain.first())
                          || qobject_cast<QPlainTextEdit*>(chain.first()));
    // Only the first editor is considered: if it is not a text field, no later one gets the focus
    // instead.
    if (text && autoFocus && !focusInside)
        chain.first()->setFocus(Qt::OtherFocusReason);
}

void BasePropertyListWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reorderTabOrder();
}
