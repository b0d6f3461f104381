#pragma once

#include <QPageLayout>
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

// The file choices of the HRV module's exports and pages, and the opening of what they wrote.
// Both go through replaceable hooks, so tests pick files and see opened files without a modal
// dialog or a desktop program.
namespace HrvFileDialog {

struct Request
{
    bool save = true;
    QWidget* parent = nullptr;
    QString caption;
    // The proposed file or the start folder.
    QString path;
    QString filter;
    // In: the filter to preselect; out: the filter the user chose.
    QString selectedFilter;
};

// Returns the chosen path, empty for a cancelled dialog.
using Chooser = std::function<QString(Request& request)>;
// An empty chooser restores the toolkit's dialogs.
void setChooser(Chooser chooser);

QString saveFileName(QWidget* parent, const QString& caption, const QString& path,
                     const QString& filter, QString* selectedFilter = nullptr);
QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                     const QString& filter);

// Hands a written file to the desktop's program for its kind.
void openWithDesktop(const QString& path);

// Sets a printer (made in printer resolution mode) to write an A4 PDF file.
void preparePdf(QPrinter& printer, const QString& path, QPageLayout::Orientation orientation);

} // namespace HrvFileDialog
