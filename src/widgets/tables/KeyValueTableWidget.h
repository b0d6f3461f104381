#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

class QGridLayout;
class QKeyEvent;
class QTableWidget;
class QTableWidgetItem;

// A two-column table of keys and values kept in a text file of alternating key and value
// lines. The last row is always empty for a new entry; Delete clears a value or removes
// an entry.
class KeyValueTableWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KeyValueTableWidget(QString filePath, bool saveOnDestroy = false,
                                 QWidget* parent = nullptr);
    ~KeyValueTableWidget() override;

    QMap<QString, QString> getValues() const { return values; }
    QTableWidget* getTable() const { return table; }

signals:
    void dataChanged();

public slots:
    void onCellChanged(int row, int col);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void load();
    bool save();

    QMap<QString, QString> values;
    QString filePath;
    bool saveOnDestroy = false;
    QTableWidget* table = nullptr;
    QGridLayout* layout = nullptr;
};
