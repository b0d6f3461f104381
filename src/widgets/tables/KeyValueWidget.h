#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

class KeyValueFile;
class QPushButton;
class QTableWidget;
class TextEditAdapter;

// Edits a key-value file in a three-column table: every keystroke is written
// through, a key that collides with another turns red and is not written, rows
// are deleted by their button and new keys appended in the last row.
class KeyValueWidget : public QWidget
{
    Q_OBJECT
public:
    // The file is not owned.
    explicit KeyValueWidget(KeyValueFile* file, QWidget* parent = nullptr);

    // Key editor text to value editor text, a later row winning on equal keys.
    QMap<QString, QString> getMapFromTable() const;
    KeyValueFile* getKeyValueFile() const { return file; }

    QTableWidget* tableWidget() const { return table; }
    TextEditAdapter* keyEditor(int row) const { return keyEdits.value(row); }
    TextEditAdapter* valueEditor(int row) const { return valueEdits.value(row); }
    QPushButton* deleteButton(int row) const { return deleteButtons.value(row); }
    TextEditAdapter* newKeyEditor() const { return newKeyEdit; }
    QPushButton* addButton() const { return plusButton; }

public slots:
    void rebuild();

private:
    TextEditAdapter* makeEditor(const QString& text) const;
    void fitRow(int row);
    void checkKey(int row);
    void showRow(int row);
    void showDeleteButton(int row);
    void refreshValue(const QString& key);
    void checkNewKey();

    ConnectionHelper connections;
    QList<TextEditAdapter*> keyEdits;
    QList<TextEditAdapter*> valueEdits;
    QList<QPushButton*> deleteButtons;
    QTableWidget* table = nullptr;
    KeyValueFile* file = nullptr;
    // The key each row has in the file; a red key editor holds another text.
    QStringList fileKeys;
    TextEditAdapter* newKeyEdit = nullptr;
    QPushButton* plusButton = nullptr;
};
