#pragma once

#include <QTableWidget>

class QKeyEvent;

// A table whose selection is copied to the clipboard as an HTML table and as tab-separated
// text, and which can fill itself from tab-separated clipboard text when pasting is allowed.
class QTableWidgetWithCopyPaste : public QTableWidget
{
    Q_OBJECT
public:
    explicit QTableWidgetWithCopyPaste(QWidget* parent = nullptr);
    QTableWidgetWithCopyPaste(int rows, int columns, QWidget* parent = nullptr);

    void allowPaste(bool allowed);

protected slots:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void copy();
    void paste();

    bool pasteAllowed = false;
};
