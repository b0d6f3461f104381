/*
 * Shows a set of named console values as rows of two labels, in one of two modes fixed at
 * construction. A new name rebuilds the whole table through refill(), while a changed value
 * reaches update(), which finds its label in valueLabels and rewrites that text alone. Both
 * signals arrive over queued connections, so the labels change from this widget's event loop and
 * not inside the code that emitted them.
 */
#include "widgets/console/GlobalConsoleStatusWidget.h"

#include "core/console/GlobalConsole.h"
#include "core/language/LanguageContext.h"
#include "widgets/theme/StyleHelper.h"

#include <QGridLayout>
#include <QLabel>

GlobalConsoleStatusWidget::GlobalConsoleStatusWidget(ViewType type, QWidget* parent)
    : QWidget(parent), grid(new QGridLayout(this)), type(type)
{
    // Builds rows for the names that exist already; the signals connected below report only later
    // changes.
    refill();
    GlobalConsole* console = GlobalConsole::Instance();
    if (type == Status) {
        connect(console, &GlobalConsole::newStatusName, this, &GlobalConsoleStatusWidget::refill,
                Qt::QueuedConnection);
        connect(console, &GlobalConsole::updatedStatus, this,
                qOverload<QString, QString>(&GlobalConsoleStatusWidget::update),
                Qt::QueuedConnection);
    } else {
        connect(console, &GlobalConsole::newAverageName, this,
                &GlobalConsoleStatusWidget::refill, Qt::QueuedConnection);
        connect(console, &GlobalConsole::updatedAverage, this,
                qOverload<QString, double>(&GlobalConsoleStatusWidget::update),
                Qt::QueuedConnection);
    }
}

void GlobalConsoleStatusWidget::refill()
{
    // Deleting a label also takes it out of the grid, so rows can be numbered from 0 again.
    // valueLabels points to some of the same labels and must be emptied along with the list, or
    // update() would write to a deleted one.
    qDeleteAll(labels);
    labels.clear();
    valueLabels.clear();

    const QList<QString> names = type == Status ? GlobalConsole::getStatusNames()
                                                : GlobalConsole::getAverageNames();
    const QString nameStyle =
        QStringLiteral("color: ") + StyleHelper::ThemeValue(QStringLiteral("--n-link-text"),
                                                            QStringLiteral("#159"));
    int row = 0;
    for (const QString& name : names) {
        auto* nameLabel = new QLabel(name, this);
        nameLabel->setStyleSheet(nameStyle);
        auto* valueLabel = new QLabel(this);
        grid->addWidget(nameLabel, row, 0);
        grid->addWidget(valueLabel, row, 1, 1, 1, Qt::AlignRight);
        labels << nameLabel << valueLabel;
        valueLabels.insert(name, valueLabel);
        ++row;
    }
    updateAll();
}

void GlobalConsoleStatusWidget::update(QString name, QString value)
{
    // value() yields a null pointer for a name without a row, and the text is then dropped.
    if (QLabel* label = valueLabels.value(name))
        label->setText(value);
}

void GlobalConsoleStatusWidget::update(QString name, double value)
{
    update(name, LanguageContext::decimalText(value, 'f', decimals));
}

void GlobalConsoleStatusWidget::updateAll()
{
    for (auto it = valueLabels.constBegin(); it != valueLabels.constEnd(); ++it) {
        const QString& name = it.key();
        const QString text =
            type == Status
                ? GlobalConsole::getStatus(name)
                : LanguageContext::decimalText(GlobalConsole::getAverage(name), 'f', decimals);
        update(name, text);
    }
}

void GlobalConsoleStatusWidget::setPrecision(uchar precision)
{
    // Numbers already on screen keep their old decimals until the next update() or updateAll().
    decimals = precision;
}
