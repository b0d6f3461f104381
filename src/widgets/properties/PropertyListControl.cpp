/*
 * Builds a grid of property rows, with the header in column 0, and keeps their visibility in step
 * with the values they depend on. The constructor indexes the descriptor, creates the grid and
 * fills it according to the mode. Rows with rules are re-evaluated through direct connections to
 * the valueChanged signals of the properties those rules name. The outcome is stored in the
 * description's boundVisible, from which category labels and the visible row count are worked out.
 * In single-category mode the rules take effect once setManageCategoryVisibility(true) is called;
 * PropertyTabWidget does so and listens for the count.
 */
#include "widgets/properties/PropertyListControl.h"

#include "core/settings/AbstractMetaDescription.h"
#include "core/settings/AbstractMetaDescriptor.h"
#include "core/settings/AbstractSettings.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/properties/BasePropertyView.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLoggingCategory>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>

namespace {

// Rules naming missing properties are a developer's matter; shown with
// QT_LOGGING_RULES="tarvex.properties.debug=true".
Q_LOGGING_CATEGORY(lcProperties, "tarvex.properties", QtInfoMsg)

QWidget* widgetAt(QGridLayout* grid, int row, int column)
{
    QLayoutItem* item = grid->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

} // namespace

PropertyListControl::PropertyListControl(AbstractSettings* settings, QString name, ViewMode mode,
                                         QWidget* parent)
    : BasePropertyListWidget(parent), name(name), mode(mode)
{
    // Without settings the descriptor is null and the index stays empty, so the control is still
    // laid out but gets no rows. The index and the grid must both exist before the build methods
    // below, which read them as members.
    AbstractMetaDescriptor* descriptor = settings ? settings->metaDescriptor() : nullptr;
    categories = std::make_unique<PropertyCategories>(descriptor);
    QWidget* content = createContent(4);

    switch (mode) {
    case ViewAll:
    case ViewAllNoScrollArea:
        buildAll(settings);
        break;
    case ViewSingleCategory:
        buildSingleCategory();
        break;
    case ViewSingleProperty:
        // Looked up in the descriptor and not in the index, so a property that is not editable or
        // visible can be found too. This mode connects no visibility rules.
        if (descriptor) {
            if (AbstractMetaDescription* description = descriptor->propertyByName(name))
                addPropertyToLayout(description, grid);
        }
        break;
    }
    // Column 2 takes the spare width, so headers and editors stay together on the left.
    grid->setColumnStretch(2, 100);

    if (mode == ViewSingleProperty || mode == ViewAllNoScrollArea) {
        outerLayout->addWidget(content, 0, 0, 1, 1);
        outerLayout->setRowStretch(0, 100);
        outerLayout->setColumnStretch(0, 100);
        if (mode == ViewSingleProperty)
            grid->setSpacing(0);
    } else {
        auto* scroll = new QScrollArea();
        scroll->setMinimumSize(30, 20);
        scroll->setWidget(content);
        scroll->setWidgetResizable(true);
        scroll->setContentsMargins(0, 0, 0, 0);
        // With this policy a parent layout treats sizeHint(), which comes from the grid, as the
        // least size, so the scroll area is not squeezed below its content while there is room.
        setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
        outerLayout->addWidget(scroll, 0, 0, 1, 1);
        grid->setRowStretch(grid->rowCount(), 100);
        UIHelper::ChangeBackground(scroll, Qt::transparent);
        scroll->setStyleSheet(
            QStringLiteral("QScrollArea { background: transparent; border: 0; } QScrollArea > "
                           "QWidget > QWidget { background: transparent; }%1QScrollArea > "
                           "QWidget > QScrollBar { background: palette(base)}")
                .arg(QString(35, ' ')));
    }
    setContentsMargins(0, 0, 0, 0);
}

// Makes a single row straight from a description. No category index is built here, so
// evaluateAllModeRow, which reads it, must not be connected for such a control.
PropertyListControl::PropertyListControl(AbstractMetaDescription* description, QWidget* parent)
    : BasePropertyListWidget(parent), mode(ViewSingleProperty)
{
    UIHelper::ChangeBackground(this, Qt::transparent);
    if (description)
        name = description->name;
    QWidget* content = createContent(0);
    grid->setColumnStretch(2, 100);
    addPropertyToLayout(description, grid);
    outerLayout->addWidget(content, 0, 0, 1, 1);
}

PropertyListControl::~PropertyListControl()
{
    connections.clear();
    categories.reset();
}

// Sets the member grid as a side effect. The returned widget owns the grid but has no parent yet;
// the caller must place it in outerLayout or in the scroll area.
QWidget* PropertyListControl::createContent(int spacing)
{
    auto* content = new QWidget();
    grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(spacing);
    return content;
}

// With just one category buildAll makes no labels, so the result is -1 for that category as well.
int PropertyListControl::categoryLabelRow(const QString& category) const
{
    return categoryLabelRows.value(category, -1);
}

// Adds the rows category by category, connects the rules of a row to the properties they name,
// then evaluates the row once so that it starts out right. Rows without rules are passed over
// after being added, so their boundVisible is left as the description holds it and counts that way
// for the label.
void PropertyListControl::buildAll(AbstractSettings* settings)
{
    const bool several = categories->categoryNames.size() > 1;
    for (const QString& category : std::as_const(categories->categoryNames)) {
        if (several) {
            const QString title = category.isEmpty() ? QStringLiteral("Other") : category;
            auto* label =
                new QLabel(QCoreApplication::translate("Generic", title.toUtf8().constData()));
            label->setObjectName(QStringLiteral("propertyCategoryLabel"));
            label->setStyleSheet(QStringLiteral("font-weight: bold"));
            label->setContentsMargins(0, 10, 0, 0);
            // Row 0 stays free for addWidgetToFirstRow.
            const int row = grid->count() == 0 ? 1 : grid->rowCount();
            grid->addWidget(label, row, 0);
            // The key is the raw category name, not the title, so the unnamed category is found by
            // its empty name and not by "Other".
            categoryLabelRows.insert(category, row);
        }
        for (AbstractMetaDescription* description : categories->byCategory.value(category)) {
            const int row = addPropertyToLayout(description, grid);
            if (description->visibleBounds.isEmpty())
                continue;
            for (auto it = description->visibleBounds.cbegin();
                 it != description->visibleBounds.cend(); ++it) {
                AbstractMetaDescription* bound = categories->byName.value(it.key(), nullptr);
                if (!bound && settings) {
                    // A stored property without a row still re-evaluates the rows bound to it.
                    AbstractMetaDescriptor* descriptor = settings->metaDescriptor();
                    // byName leaves out properties whose visible flag is off; this search finds
                    // the editable ones among them.
                    for (int i = 0; i < descriptor->count() && !bound; ++i) {
                        AbstractMetaDescription* candidate = descriptor->at(i);
                        if (candidate->editable && candidate->name == it.key())
                            bound = candidate;
                    }
                    if (bound)
                        qCDebug(lcProperties) << "Found extra prop!" << it.key();
                }
                if (!bound) {
                    qCDebug(lcProperties) << "Property not found" << it.key();
                    continue;
                }
                // The direct connection updates the row before the emitting call returns. The
                // lambda holds the grid row by number and its own copy of the category, so a row
                // must keep its number for as long as the control lives.
                connections << connect(
                    bound, &AbstractMetaDescription::valueChanged, this,
                    [this, description, row, category] {
                        evaluateAllModeRow(description, row, category);
                    },
                    Qt::DirectConnection);
            }
            // Also needed when none of the named properties was found, since no signal would then
            // bring the row to its first state.
            evaluateAllModeRow(description, row, category);
        }
    }
    // The empty row past the end takes the spare height. Setting its stretch makes it part of the
    // grid, so rowCount() grows by one and later "last row" additions land below it.
    grid->setRowStretch(grid->rowCount(), 100);
}

// An unknown category leaves the grid without rows and both counters at 0, so visibleProperties()
// is 0. An empty name selects the unnamed category.
void PropertyListControl::buildSingleCategory()
{
    const auto found = categories->byCategory.constFind(name);
    if (found == categories->byCategory.constEnd())
        return;
    for (AbstractMetaDescription* description : *found) {
        const int row = addPropertyToLayout(description, grid);
        if (description->visibleBounds.isEmpty()) {
            ++unconditionalRowCount;
            continue;
        }
        auto evaluate = [this, description, row] { evaluateCategoryModeRow(description, row); };
        for (auto it = description->visibleBounds.cbegin();
             it != description->visibleBounds.cend(); ++it) {
            // byName covers the whole descriptor, so a rule may depend on a property that is shown
            // under another category.
            AbstractMetaDescription* bound = categories->byName.value(it.key(), nullptr);
            if (!bound) {
                qCDebug(lcProperties) << "Prop not found" << it.key();
                continue;
            }
            connections << connect(bound, &AbstractMetaDescription::valueChanged, this, evaluate,
                                   Qt::DirectConnection);
            // The evaluation does nothing while management is off, so the rows have to be
            // evaluated at the moment it is switched on.
            connections << connect(this, &PropertyListControl::manageCategoryVisibilityChanged,
                                   this, evaluate, Qt::DirectConnection);
        }
        evaluate();
        reorderTabOrder();
    }
}

// The rules are joined by "and", starting from the description's own flag: with two rules, a
// failed first one hides the row and the second is not checked. Widgets are looked up by grid
// position, so a header put in by substituteHeader follows the rules too.
void PropertyListControl::evaluateRow(AbstractMetaDescription* description, int row)
{
    bool visible = description->visible;
    for (auto it = description->visibleBounds.cbegin();
         visible && it != description->visibleBounds.cend(); ++it)
        visible = checkVisibility(it.key(), it.value());
    description->boundVisible = visible;
    for (int column : {0, 1}) {
        if (QWidget* widget = widgetAt(grid, row, column))
            widget->setVisible(visible);
    }
}

void PropertyListControl::evaluateAllModeRow(AbstractMetaDescription* description, int row,
                                             const QString& category)
{
    evaluateRow(description, row);
    if (categories->categoryNames.size() <= 1)
        return;
    const QList<AbstractMetaDescription*> members = categories->byCategory.value(category);
    // The label stays as long as one row of its category is shown. This reads the stored results
    // of the other rows instead of checking their rules again, so evaluateRow must come first.
    const bool any = std::any_of(members.cbegin(), members.cend(),
                                 [](AbstractMetaDescription* d) { return d->boundVisible; });
    if (QWidget* label = widgetAt(grid, categoryLabelRow(category), 0))
        label->setVisible(any);
}

void PropertyListControl::evaluateCategoryModeRow(AbstractMetaDescription* description, int row)
{
    // Off by default, so rows stay as built and visibleRowCount stays 0 until management is
    // switched on. Switching it off again leaves the rows in their last state.
    if (!manageCategoryVisibility)
        return;
    evaluateRow(description, row);
    const QList<AbstractMetaDescription*> members = categories->byCategory.value(name);
    // Counted afresh over the category instead of adjusted by one, so repeated evaluations of the
    // same row cannot make the count drift.
    visibleRowCount = int(std::count_if(members.cbegin(), members.cend(),
                                        [](AbstractMetaDescription* d) { return d->boundVisible; }));
    // Hiding a row changes the grid's size hint, which sizeHint() passes on, so parent layouts
    // have to ask again.
    updateGeometry();
    emit propertyVisibilityChanged(visibleProperties());
    reorderTabOrder();
}

void PropertyListControl::setManageCategoryVisibility(bool manage)
{
    if (manageCategoryVisibility == manage)
        return;
    // The flag must be set before the signal, because the directly connected evaluations test it
    // during the emit.
    manageCategoryVisibility = manage;
    emit manageCategoryVisibilityChanged();
}

void PropertyListControl::addWidgetToFirstRow(QWidget* widget, int column,
                                              Qt::Alignment alignment)
{
    // A negative column means the last existing one. The constructors give column 2 a stretch, so
    // the grid has at least three columns and -1 lands in column 2 or beyond.
    grid->addWidget(widget, 0, column < 0 ? grid->columnCount() - 1 : column, 1, 1, alignment);
}

void PropertyListControl::addWidgetToLastRow(QWidget* widget, int column, Qt::Alignment alignment)
{
    // rowCount() is one past the last row, so the widget opens a new row: with 5 rows it goes into
    // row 5.
    grid->addWidget(widget, grid->rowCount(), column < 0 ? grid->columnCount() - 1 : column, 1, 1,
                    alignment);
}

void PropertyListControl::addWidgetToLayout(QWidget* widget, int row, int column, int rowSpan,
                                            int columnSpan, Qt::Alignment alignment)
{
    // Here a negative row means the last existing row, not a new one as in addWidgetToLastRow:
    // with 5 rows, -1 gives row 4.
    grid->addWidget(widget, row < 0 ? grid->rowCount() - 1 : row,
                    column < 0 ? grid->columnCount() - 1 : column, rowSpan, columnSpan, alignment);
}

void PropertyListControl::addLayoutToFirstRow(QLayout* layout, int column,
                                              Qt::Alignment alignment)
{
    grid->addLayout(layout, 0, column, alignment);
}

void PropertyListControl::addLayoutToLastRow(QLayout* layout, int column, Qt::Alignment alignment)
{
    grid->addLayout(layout, grid->rowCount(), column, alignment);
}

void PropertyListControl::addLayoutToLayout(QLayout* layout, int row, int column, int rowSpan,
                                            int columnSpan, Qt::Alignment alignment)
{
    // Row and column are passed on as given; the negative shorthand of addWidgetToLayout does not
    // apply to layouts.
    grid->addLayout(layout, row, column, rowSpan, columnSpan, alignment);
}

// Takes the widest size hint in column 0, category labels included. Hidden widgets report an empty
// hint and so do not widen the result; an empty column gives 0.
int PropertyListControl::getHeaderColumnWidth() const
{
    if (!grid)
        return 0;
    int width = 0;
    for (int row = grid->rowCount(); row >= 0; --row) {
        if (QLayoutItem* item = grid->itemAtPosition(row, 0))
            width = qMax(width, item->sizeHint().width());
    }
    return width;
}

void PropertyListControl::setMaximumHeaderColumnWidth(int width)
{
    // Just under the toolkit's own limit, as callers have always had it.
    const int maximum = width < 0 ? 16777200 : width;
    // Covers property headers only; category labels are not in rows and keep their width.
    for (const PropertyWidgetInfo& row : std::as_const(rows)) {
        if (row.header)
            row.header->setMaximumWidth(maximum);
    }
}

void PropertyListControl::setMinimumEditorWidth(int width)
{
    for (const PropertyWidgetInfo& row : std::as_const(rows)) {
        if (row.editor)
            row.editor->setMinimumWidth(width);
    }
}

void PropertyListControl::setPadding(int padding)
{
    setPadding(padding, padding, padding, padding);
}

void PropertyListControl::setPadding(int left, int top, int right, int bottom)
{
    if (grid)
        grid->setContentsMargins(left, top, right, bottom);
}

// For a row with visibility rules the choice lasts until the next evaluation, which sets column 0
// again.
bool PropertyListControl::showHeader(const QString& propertyName, bool visible)
{
    const int index = rowIndexOf(propertyName);
    if (index < 0 || !rows[index].header)
        return false;
    rows[index].header->setVisible(visible);
    return true;
}

bool PropertyListControl::substituteEditor(const QString& propertyName, QWidget* widget)
{
    const int index = rowIndexOf(propertyName);
    if (index < 0 || !rows[index].editor)
        return false;
    // The view itself stays in the grid and only its inner editor is exchanged, so the rest of the
    // view keeps working. A null widget removes the editor and puts nothing in its place.
    BasePropertyView* view = rows[index].editor;
    if (view->getEditor())
        view->nullifyEditor();
    if (widget)
        view->getEditingLayout()->insertWidget(0, widget, 0);
    return true;
}

bool PropertyListControl::substituteHeader(const QString& propertyName, QWidget* widget,
                                           Qt::Alignment alignment)
{
    const int index = rowIndexOf(propertyName);
    if (index < 0)
        return false;
    PropertyWidgetInfo& row = rows[index];
    if (QWidget* old = row.header) {
        old->hide();
        grid->removeWidget(old);
        old->setParent(nullptr);
        // Deletion waits for the event loop, so a header can be replaced from within one of its
        // own signals.
        old->deleteLater();
    }
    if (widget)
        grid->addWidget(widget, row.row, 0, alignment);
    // The old header is about to be deleted, so the stored pointer must change even when the new
    // one is null; the width and show methods skip a row without a header.
    row.header = widget;
    return true;
}

QSize PropertyListControl::sizeHint() const
{
    // Asks the grid and not outerLayout, where a scroll area would report its own size instead of
    // the content's. A grid hint of 200 by 300 with margins of 8 gives 216 by 316.
    const QSize inner = grid ? grid->sizeHint() : layout()->sizeHint();
    const QMargins margins = contentsMargins();
    return QSize(inner.width() + margins.left() + margins.right(),
                 inner.height() + margins.top() + margins.bottom());
}
