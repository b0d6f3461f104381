/*
 * Stacks expandable sections and enforces the tab mode from two sides. checkTabsMode() repairs the
 * whole list after a section is added or the mode changes, while onSectionChanged() reacts to a
 * single section that reports opening or closing. Closings done to keep the rule go through
 * setQuietly(), so they do not come back as new reports.
 */
#include "widgets/containers/NAccordeonWidget.h"

#include "widgets/factories/UIHelper.h"
#include "widgets/layout/NExpander.h"
#include "widgets/layout/NStackPanel.h"

#include <QMetaType>
#include <QSignalBlocker>

NAccordeonWidget::NAccordeonWidget(QWidget* parent) : QWidget(parent)
{
    qRegisterMetaType<NAccordeonWidget::AccordeonTabMode>(
        "NAccordeonWidget::AccordeonTabMode");
    panel = new NStackPanel(Qt::Vertical);
    UIHelper::InsertToWidget(this, panel, 0);
    setContentsMargins(0, 0, 0, 0);
}

void NAccordeonWidget::addTab(QWidget* widget, QString title)
{
    auto* section = new NExpander(title, Qt::white, QColor(0xCC, 0xCC, 0xCC));
    section->setInnerWidget(widget);
    connect(section, &NExpander::changedState, this,
            [this, section](bool open) { onSectionChanged(section, open); });
    sections.append(section);
    panel->add(section);
    checkTabsMode();
}

void NAccordeonWidget::openTab(int index)
{
    if (index >= 0 && index < sections.size())
        sections.at(index)->expand();
}

void NAccordeonWidget::closeTab(int index)
{
    if (index >= 0 && index < sections.size())
        sections.at(index)->collapse();
}

void NAccordeonWidget::setTabMode(NAccordeonWidget::AccordeonTabMode value)
{
    if (value == mode)
        return;
    mode = value;
    checkTabsMode();
}

void NAccordeonWidget::setHeaderStyle(QColor background, QColor border, float borderWidth)
{
    for (NExpander* section : std::as_const(sections))
        section->setHeaderStyle(background, border, borderWidth);
}

// Blocks the section's signals for the length of the call, so other listeners to its changedState
// miss the change too; the blocker restores the former state on return.
void NAccordeonWidget::setQuietly(NExpander* section, bool open)
{
    const QSignalBlocker blocker(section);
    section->changeState(open);
}

// The first open section in list order wins: with the second and third open, the second stays and
// the third closes. A newly added section is last, so it is the one to give way.
void NAccordeonWidget::checkTabsMode()
{
    if (mode == AnyOne)
        return;
    bool seenOpen = false;
    for (NExpander* section : std::as_const(sections)) {
        if (!section->isExpanded())
            continue;
        if (seenOpen)
            setQuietly(section, false);
        seenOpen = true;
    }
    if (mode == AlwaysOne && !seenOpen && !sections.isEmpty())
        sections.first()->expand();
}

// On opening, the reporting section wins over the others wherever it stands in the list, unlike in
// checkTabsMode().
void NAccordeonWidget::onSectionChanged(NExpander* section, bool open)
{
    if (open) {
        if (mode == AnyOne)
            return;
        for (NExpander* other : std::as_const(sections))
            if (other != section)
                setQuietly(other, false);
        return;
    }
    if (mode != AlwaysOne)
        return;
    int openCount = 0;
    for (const NExpander* other : std::as_const(sections))
        openCount += other->isExpanded() ? 1 : 0;
    // The open section of an AlwaysOne accordion cannot be closed by the user.
    if (openCount == 0)
        section->expand();
    else if (openCount > 1)
        checkTabsMode();
}
