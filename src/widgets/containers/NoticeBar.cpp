/*
 * Builds a message strip that starts hidden and is shown or hidden by the text it gets. The close
 * button only hides it and leaves the text in place; the next setText() with a non-empty text
 * shows it again, even if the text is the same.
 */
#include "widgets/containers/NoticeBar.h"

#include "widgets/theme/StyleHelper.h"

#include <QColor>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

NoticeBar::NoticeBar(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 4, 4);
    text = new QLabel();
    // Markup in a message is shown literally instead of being rendered.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setObjectName(QStringLiteral("recordNotice"));
    auto* close = new QPushButton();
    close->setFlat(true);
    close->setIcon(StyleHelper::ColoredIcon(QStringLiteral(":/icons/close.svg")));
    close->setToolTip(QCoreApplication::translate("Generic", "Close"));
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    layout->addWidget(text, 100);
    layout->addWidget(close, 0, Qt::AlignTop);
    StyleHelper::Instance()->setStyledBackground(this, QStringLiteral("--n-warning-bg"),
                                                 QColor(0x66, 0x4D, 0x00));
    hide();
}

void NoticeBar::setText(const QString& value)
{
    text->setText(value);
    setVisible(!value.isEmpty());
}
