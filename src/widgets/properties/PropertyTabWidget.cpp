/*
 * Gives each category of a settings object its own single-category PropertyListControl in a tab. A
 * control reports its visible row count through propertyVisibilityChanged, and the tab is shown or
 * hidden to match. The raw category name is kept as tab data, so tabs can be found whatever their
 * translated title or position.
 */
#include "widgets/properties/PropertyTabWidget.h"

#include "core/settings/AbstractSettings.h"
#include "widgets/properties/PropertyListControl.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QTabBar>
#include <QTabWidget>

PropertyTabWidget::PropertyTabWidget(AbstractSettings* settings, QWidget* parent)
    : BasePropertyListWidget(parent)
{
    // tabWidget stays null in this case, so addTab, tabIndex and moveTab require a widget built
    // with settings.
    if (!settings)
        return;
    tabWidget = new QTabWidget();
    outerLayout->addWidget(tabWidget, 0, 0, 1, 1);
    tabWidget->setStyleSheet(QStringLiteral(
        "QTabBar::tab:disabled {width: 0px; color: transparent; background: transparent;}"));
    categories = std::make_unique<PropertyCategories>(settings->metaDescriptor());

    for (const QString& category : std::as_const(categories->categoryNames)) {
        auto* control = new PropertyListControl(settings, category,
                                                PropertyListControl::ViewSingleCategory);
        // Switching management on evaluates the rows at once, before the signal below is
        // connected. The explicit updateTabVisibility call after the connection picks up that
        // first count, and also serves categories without rules, which do not emit.
        control->setManageCategoryVisibility(true);
        control->setContentsMargins(8, 8, 8, 8);
        const QString title = category.isEmpty() ? QStringLiteral("Other") : category;
        const int index = tabWidget->addTab(
            control, QCoreApplication::translate("Generic", title.toUtf8().constData()));
        tabWidget->tabBar()->setTabData(index, category);
        controls.append(control);
        connections << connect(
            control, &PropertyListControl::propertyVisibilityChanged, this,
            [this, control] { updateTabVisibility(control); }, Qt::DirectConnection);
        updateTabVisibility(control);
    }
}

PropertyTabWidget::~PropertyTabWidget()
{
    connections.clear();
}

void PropertyTabWidget::updateTabVisibility(PropertyListControl* control)
{
    // Looked up now, so tabs moved or inserted since construction are found.
    const int index = tabWidget->indexOf(control);
    if (index >= 0)
        tabWidget->setTabVisible(index, control->visibleProperties() != 0);
}

void PropertyTabWidget::addTab(QString title, QWidget* widget)
{
    tabWidget->addTab(widget, title);
}

// Returns the current position in the tab bar, matched against the shown, translated title.
int PropertyTabWidget::tabIndex(QString title) const
{
    for (int i = 0; i < tabWidget->count(); ++i) {
        if (tabWidget->tabText(i).compare(title, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The index follows the order of construction, not the tab bar: after moveTab it can differ from
// what tabIndex returns. Tabs added through addTab have no control here.
PropertyListControl* PropertyTabWidget::categoryControl(int index) const
{
    return index >= 0 && index < controls.size() ? controls.at(index) : nullptr;
}

QGridLayout* PropertyTabWidget::tabLayout(int index) const
{
    PropertyListControl* control = categoryControl(index);
    return control ? control->getLayout() : nullptr;
}

void PropertyTabWidget::addWidgetToLayout(int index, QWidget* widget, int row, int column,
                                          int rowSpan, int columnSpan, Qt::Alignment alignment)
{
    PropertyListControl* control = categoryControl(index);
    if (control && widget)
        control->addWidgetToLayout(widget, row, column, rowSpan, columnSpan, alignment);
}

void PropertyTabWidget::moveTab(QString category, int toIndex, bool makeCurrent)
{
    QTabBar* bar = tabWidget->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        const QVariant data = bar->tabData(i);
        // Tabs added by addTab carry no data and are skipped. The unnamed category has valid but
        // empty data, so an empty name finds it.
        if (!data.isValid() || data.toString().compare(category, Qt::CaseInsensitive) != 0)
            continue;
        if (i != toIndex)
            bar->moveTab(i, toIndex);
        if (makeCurrent)
            tabWidget->setCurrentIndex(toIndex);
        // Stop here, since the move has shifted the indices the loop runs over.
        return;
    }
}

void PropertyTabWidget::setEditorsEnabled(bool enabled)
{
    // Reaches the category tabs only; widgets added through addTab are left alone.
    for (PropertyListControl* control : std::as_const(controls))
        control->setEditorsEnabled(enabled);
}

void PropertyTabWidget::setPadding(int padding)
{
    for (PropertyListControl* control : std::as_const(controls))
        control->setPadding(padding);
}
