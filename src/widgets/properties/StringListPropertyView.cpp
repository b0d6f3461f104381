/*
 * Shows a string list as one row of widgets per entry and writes each edit, removal, move or
 * addition back as a whole new list. A handler never touches the widgets: it reads the stored
 * list, changes its copy and stores that. The rows follow when metaValueChanged calls rebuild(),
 * which throws the old widgets away and builds new ones. Row numbers captured by the handlers are
 * therefore valid only until the next rebuild.
 */
#include "widgets/properties/StringListPropertyView.h"

#include "core/settings/AbstractMetaDescription.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

StringListPropertyView::StringListPropertyView(AbstractMetaDescription* description,
                                               QWidget* parent)
    : BasePropertyView(description, parent)
{
    if (!description)
        return;
    editor = new QWidget();
    editor->setContentsMargins(0, 0, 0, 0);
    grid = new QGridLayout(editor);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(1);
    editingLayout->insertWidget(0, editor, 100);
    // The item pushed to index 1 by the editor gets no stretch, which leaves the spare width to
    // the rows.
    editingLayout->setStretch(1, 0);
    rebuild();
}

QWidget* StringListPropertyView::getEditor()
{
    return editor;
}

QStringList StringListPropertyView::currentList() const
{
    return description ? description->getValue().toStringList() : QStringList();
}

// Does not check the description; its callers are row handlers, which exist only when the
// constructor got one.
void StringListPropertyView::store(const QStringList& list)
{
    description->setValue(QVariant(list));
}

void StringListPropertyView::rebuild()
{
    // Must come before the old widgets are hidden: a line edit that loses focus can emit
    // editingFinished, and its handler would then store text from an outdated row.
    rowConnections.clear();
    // Deleted later: a click handler that caused the rebuild still runs on its button.
    for (QList<QWidget*>* widgets : {&buttons, &lineEdits}) {
        for (QWidget* widget : std::as_const(*widgets)) {
            widget->hide();
            // Leaving the parent takes the widget out of the grid now, although its deletion has
            // to wait.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        widgets->clear();
    }
    // The grid is null when the view was built without a description.
    if (!grid)
        return;

    // Every handler reads the stored list again and checks its row against it.
    const QStringList list = currentList();
    const int n = int(list.size());
    for (int i = 0; i < n; ++i) {
        auto* edit = new QLineEdit(list[i]);
        lineEdits.append(edit);
        rowConnections << connect(edit, &QLineEdit::editingFinished, this, [this, i, edit] {
            QStringList current = currentList();
            if (i < current.size()) {
                current[i] = edit->text();
                store(current);
            }
        });

        auto* remove = new QPushButton(QStringLiteral("\u0425"));
        remove->setFlat(true);
        remove->setStyleSheet(QStringLiteral("QPushButton { color: #C30 } "));
        rowConnections << connect(remove, &QPushButton::clicked, this, [this, i] {
            QStringList current = currentList();
            // The list may have become shorter since this row was built; a row number past its end
            // is ignored.
            if (i < current.size()) {
                current.removeAt(i);
                store(current);
            }
        });

        auto* upButton = new QPushButton(QStringLiteral("\u2191"));
        upButton->setFlat(true);
        upButton->setEnabled(i > 0);
        rowConnections << connect(upButton, &QPushButton::clicked, this, [this, i] {
            QStringList current = currentList();
            if (i > 0 && i < current.size()) {
                current.swapItemsAt(i, i - 1);
                store(current);
            }
        });

        auto* downButton = new QPushButton(QStringLiteral("\u2193"));
        downButton->setFlat(true);
        downButton->setEnabled(i < n - 1);
        rowConnections << connect(downButton, &QPushButton::clicked, this, [this, i] {
            QStringList current = currentList();
            // With three entries, row 0 turns a, b, c into b, a, c, while row 2 fails the test
            // because 3 is not below 3.
            if (i + 1 < current.size()) {
                current.swapItemsAt(i, i + 1);
                store(current);
            }
        });

        buttons << remove << upButton << downButton;
        grid->addWidget(edit, i, 0);
        grid->addWidget(remove, i, 1);
        grid->addWidget(upButton, i, 2);
        grid->addWidget(downButton, i, 3);
    }

    auto* add = new QPushButton(QStringLiteral("+"));
    buttons.append(add);
    rowConnections << connect(add, &QPushButton::clicked, this, [this] {
        QStringList current = currentList();
        // The new entry starts as an empty string and is stored before it has a row to type in.
        current.append(QString());
        store(current);
    });
    // Row n lies just below the last entry, or at the top when the list is empty.
    grid->addWidget(add, n, 0, 1, 2, Qt::AlignLeft);
    grid->setColumnStretch(0, 100);
    setDefaultButtonChecked(n != 0);
}

void StringListPropertyView::metaValueChanged(QVariant)
{
    rebuild();
}
