#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QString>
#include <QStringList>
#include <QTextEdit>

class QMenu;

// Read-only view of the in-app console, newest entry on top. Each entry is
// its own text block inserted at the top, so a busy console costs one small
// insertion per entry instead of a relayout of the whole text.
class GlobalConsoleWidget : public QTextEdit
{
    Q_OBJECT
public:
    explicit GlobalConsoleWidget(QWidget* parent = nullptr);

public slots:
    void newEntry(QString text);

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

    // The shown entries as HTML, newest first, each followed by "<br>".
    QString htmlText() const;
    // The shown entries without markup, newest first, each ended by "\r\n".
    QString plainText() const;
    // Appends plainText() to the file; a failure becomes a console entry.
    void saveToFile(QString path);
    QString standardSaveFilePath() const;
    // The context menu, built anew for every request; the caller owns it.
    QMenu* createContextMenu();
    void clearConsole();

private:
    void insertOnTop(const QString& html);
    void showContextMenu();

    // Shown lines, oldest first, so adding one does not copy the others.
    QStringList lines;
    ConnectionHelper connections;
};
