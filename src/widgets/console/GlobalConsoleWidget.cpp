/*
 * Shows console entries as rich text with the newest on top, and lets the user copy, clear or save
 * them from a context menu. Entries come first from the text the console already holds and then
 * from its newEntry signal, and both paths end in insertOnTop(). That method keeps two copies in
 * step: the document for display and lines for export. Copying everything and saving rebuild their
 * text from lines through htmlText() and plainText(), not from the document.
 */
#include "widgets/console/GlobalConsoleWidget.h"

#include "core/console/GlobalConsole.h"
#include "core/files/FileUtilities.h"
#include "core/text/TextHelper.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {
// Shared by the split in the constructor, the joining in htmlText() and the replacement in
// plainText(), which have to agree on the same spelling.
const QString LineBreak = QStringLiteral("<br>");
}

GlobalConsoleWidget::GlobalConsoleWidget(QWidget* parent) : QTextEdit(parent)
{
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QTextEdit::NoWrap);
    setStyleSheet(QStringLiteral("font-family: Consolas, 'Courier New', monospace"));
    setReadOnly(true);
    // Without this the document would record an undo step for the insertions and grow with them.
    setUndoRedoEnabled(false);

    connections << connect(GlobalConsole::Instance(), &GlobalConsole::newEntry, this,
                           &GlobalConsoleWidget::newEntry, Qt::QueuedConnection);

    QString text = GlobalConsole::currentText();
    // Double breaks go first, so that two entries with an empty line between them end up one break
    // apart; replacing single breaks first would leave a blank entry there.
    text.replace(QStringLiteral("\r\n\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n"), LineBreak);
    QStringList newestFirst = text.split(LineBreak);
    // The text ends with a line break, which leaves one empty piece behind it.
    if (!newestFirst.isEmpty() && newestFirst.last().isEmpty())
        newestFirst.removeLast();
    // Each insertion lands above the one before, so the walk starts at the oldest. For the pieces
    // C, B, A it inserts A, then B, then C, which leaves C on top and lines holding A, B, C.
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it)
        insertOnTop(*it);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint&) { showContextMenu(); });
}

void GlobalConsoleWidget::newEntry(QString text)
{
    if (text.isEmpty())
        return;
    insertOnTop(text);
}

void GlobalConsoleWidget::insertOnTop(const QString& html)
{
    lines.append(html);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    // The first entry fills the empty block that a document starts with. For later ones
    // insertBlock() splits off an empty block at the top but leaves the cursor in the block below,
    // so it has to move back to the start before the text goes in.
    if (lines.size() > 1) {
        cursor.insertBlock();
        cursor.movePosition(QTextCursor::Start);
    }
    cursor.insertHtml(html);
}

void GlobalConsoleWidget::closeEvent(QCloseEvent* event)
{
    emit closing();
    QTextEdit::closeEvent(event);
}

QString GlobalConsoleWidget::htmlText() const
{
    QString html;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        html += *it + LineBreak;
    return html;
}

QString GlobalConsoleWidget::plainText() const
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = htmlText();
    text.replace(QStringLiteral("<br />"), LineBreak);
    text.replace(QStringLiteral("<br/>"), LineBreak);
    // Breaks must become "\r\n" before the tags are removed, because the pattern matches "<br>" as
    // well. "<b>a</b><br>" turns into "<b>a</b>\r\n" and then into "a\r\n".
    text.replace(LineBreak, QStringLiteral("\r\n"));
    text.remove(tags);
    return text;
}

void GlobalConsoleWidget::saveToFile(QString path)
{
    QFile file(path);
    // Append mode keeps what the file already holds, so saving twice to one path puts the second
    // text after the first.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        GlobalConsole::writeItem(QCoreApplication::translate("Generic", "Cannot save to")
                                     + QStringLiteral(": ") + path,
                                 QString(), QDateTime::currentDateTime());
        return;
    }
    file.write(plainText().toUtf8());
    file.close();
}

QString GlobalConsoleWidget::standardSaveFilePath() const
{
    const QString folder = FileUtilities::FolderSlash(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    FileUtilities::createIfNotExists(folder);
    return folder + QCoreApplication::applicationName() + QLatin1Char('_')
           + QCoreApplication::translate("Generic", "Console") + QLatin1Char('_')
           + TextHelper::DateTimeFileString(QDateTime::currentDateTime(), true)
           + QStringLiteral(".txt");
}

void GlobalConsoleWidget::clearConsole()
{
    // The list and the document are emptied together: insertOnTop() judges by the size of lines
    // whether a block is already filled, and htmlText() would otherwise still return the removed
    // entries.
    lines.clear();
    clear();
    GlobalConsole::ClearText();
}

QMenu* GlobalConsoleWidget::createContextMenu()
{
    auto* menu = new QMenu(this);
    connect(menu->addAction(QCoreApplication::translate("Generic", "Copy all to clipboard")),
            &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(plainText(), QClipboard::Clipboard); });
    menu->addSeparator();
    connect(menu->addAction(QCoreApplication::translate("Generic", "Select all")),
            &QAction::triggered, this, &QTextEdit::selectAll);
    connect(menu->addAction(QCoreApplication::translate("Generic", "Copy selected")),
            &QAction::triggered, this, &QTextEdit::copy);
    menu->addSeparator();
    connect(menu->addAction(QCoreApplication::translate("Generic", "Clear")), &QAction::triggered,
            this, &GlobalConsoleWidget::clearConsole);
    menu->addSeparator();
    connect(menu->addAction(QCoreApplication::translate("Generic", "Save to file")),
            &QAction::triggered, this, [this] {
                const QString path = QFileDialog::getSaveFileName(
                    this, QCoreApplication::translate("Generic", "Save to file"),
                    standardSaveFilePath(), QStringLiteral("*.txt"));
                // The path is empty when the user cancels the dialog.
                if (!path.isEmpty())
                    saveToFile(path);
            });
    connect(menu->addAction(
                QCoreApplication::translate("Generic", "Quick save to file (Documents)")),
            &QAction::triggered, this, [this] { saveToFile(standardSaveFilePath()); });
    return menu;
}

void GlobalConsoleWidget::showContextMenu()
{
    QMenu* menu = createContextMenu();
    // exec() blocks until the menu closes. The menu is a child of this widget, so without
    // deleteLater() each request would leave one more behind for the widget's lifetime.
    menu->exec(QCursor::pos());
    menu->deleteLater();
}
