#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTableWidget>

class LineEditAdapter;
class TextEditAdapter;

// A two-column table of key/value pairs whose values may span several lines.
// It keeps its own pairs, refuses a key that another row has, and signals every
// committed key or value. Rows are found from their editors, never by number.
class MultilineKeyValueTable : public QTableWidget
{
    Q_OBJECT
public:
    explicit MultilineKeyValueTable(QWidget* parent = nullptr);

    // Stores the pair without checking the key; an existing value is replaced.
    void insertMultilineRow(int row, QString key, QString value);
    void addPair(QString key, QString value);
    // Emits nothing.
    void removeMultilineRow(int row);
    QStringList getKeys() const { return keys; }
    QString valueByKey(const QString& key) const { return values.value(key); }

    LineEditAdapter* keyEditor(int row) const;
    TextEditAdapter* valueEditor(int row) const;

signals:
    void changed();

private:
    int rowOf(const QWidget* editor, int column) const;
    void fitValueEditor(TextEditAdapter* editor);
    void commitKey(LineEditAdapter* editor);
    void commitValue(TextEditAdapter* editor);

    QStringList keys;
    QHash<QString, QString> values;
};
