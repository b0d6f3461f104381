#pragma once

#include <QPageLayout>
#include <QString>
#include <QStringList>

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

// The chosen filter decides the kind of file: a name without extension gets the filter's
// first one, and a typed extension of another offered filter selects that filter instead.
QString saveFileName(QWidget* parent, const QString& caption, const QString& path,
                     const QString& filter, QString* selectedFilter = nullptr);
// The extensions of a filter text such as "Spreadsheet (*.xlsx)", without dots.
QStringList extensionsOf(const QString& filter);
// The completion saveFileName applies to a chosen path; selectedFilter comes out as the filter
// that decides the kind (the first filter when it named none of them).
QString withExtension(const QString& path, const QString& filters, QString& selectedFilter);

QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                     const QString& filter);

// Hands a written file to the desktop's program for its kind; without one, shows its folder
// or tells the user where it is.
void openWithDesktop(const QString& path);

// Sets a printer (made in printer resolution mode) to write an A4 PDF file.
void preparePdf(QPrinter& printer, const QString& path, QPageLayout::Orientation orientation);

} // namespace HrvFileDialog
