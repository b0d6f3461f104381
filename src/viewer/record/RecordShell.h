#pragma once

#include <QString>

#include <functional>

class QWidget;

// The record viewer's ways out to the person and the system: the save dialog, a line of
// text asked for, the file manager and the program that opens a file. Each goes through
// a replaceable hook, so that the exports run headless in tests.
namespace RecordShell {

struct SaveRequest
{
    QString caption;
    // The proposed path (folder and file name).
    QString proposal;
    // Filters joined with ";;".
    QString filters;
    // In: the preselected filter; out: the filter chosen.
    QString selectedFilter;
};

// The chosen path, empty when cancelled.
using SaveChooser = std::function<QString(QWidget* parent, SaveRequest& request)>;
// The text entered; ok false when cancelled.
using TextAsker = std::function<QString(QWidget* parent, const QString& title,
                                        const QString& value, bool* ok)>;
enum class Reveal { ShowInFolder, OpenFile };
using Revealer = std::function<void(Reveal how, const QString& path)>;

void setSaveChooser(SaveChooser chooser);
void setTextAsker(TextAsker asker);
void setRevealer(Revealer revealer);

QString chooseSavePath(QWidget* parent, SaveRequest& request);
// The dialog names what is asked for with the label, above the field holding the value.
QString askText(QWidget* parent, const QString& title, const QString& label,
                const QString& value, bool* ok);
// Selects the file in the file manager.
void showInFolder(const QString& path);
// Opens the file with the program the system has for it.
void openFile(const QString& path);
// What the studio setting "ExportBehavior" asks for after an export was written.
void afterExport(const QString& path);

} // namespace RecordShell
