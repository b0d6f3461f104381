/*
 * Asks for file names to open or save and prepares PDF output. Both kinds of request pass through
 * choose, which prefers an installed chooser to the real dialogs. A name to save then goes through
 * withExtension, which settles the filter and adds a missing extension; if that changes the name,
 * saveFileName checks again for an existing file. An empty result means that nothing was chosen.
 */
#include "hrv/common/HrvFileDialog.h"

#include "core/app/AppHelper.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrinter>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Built on first use and empty until setChooser fills it; an empty chooser means that the real
// dialogs are shown.
HrvFileDialog::Chooser& installed()
{
    static HrvFileDialog::Chooser chooser;
    return chooser;
}

QString firstExtension(const QString& filter)
{
    const QStringList extensions = HrvFileDialog::extensionsOf(filter);
    return extensions.isEmpty() ? QString() : extensions.first();
}

QString askSaveFileName(HrvFileDialog::Request& request)
{
    QFileDialog dialog(request.parent, request.caption, request.path, request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!request.selectedFilter.isEmpty())
        dialog.selectNameFilter(request.selectedFilter);
    // The dialog then asks before overwriting the file the name will really get.
    dialog.setDefaultSuffix(firstExtension(dialog.selectedNameFilter()));
    // The suffix has to follow the filter, or a name typed after switching kinds would get the
    // extension of the earlier one.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& filter) {
                         dialog.setDefaultSuffix(firstExtension(filter));
                     });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    request.selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().first();
}

QString choose(HrvFileDialog::Request& request)
{
    if (installed())
        return installed()(request);
    if (request.save)
        return askSaveFileName(request);
    return QFileDialog::getOpenFileName(request.parent, request.caption, request.path,
                                        request.filter, &request.selectedFilter);
}

} // namespace

namespace HrvFileDialog {

void setChooser(Chooser chooser)
{
    installed() = std::move(chooser);
}

QStringList extensionsOf(const QString& filter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    QStringList extensions;
    // "Images (*.png *.jpg)" gives png and jpg, while "*.*" gives nothing, so such a filter adds
    // no extension.
    for (const QRegularExpressionMatch& match : pattern.globalMatch(filter))
        extensions << match.captured(1);
    return extensions;
}

QString withExtension(const QString& path, const QString& filters, QString& selectedFilter)
{
    if (path.isEmpty())
        return path;
    const QString name = QFileInfo(path).fileName();
    const QStringList list = filters.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    // A typed extension of one of the offered kinds chooses that kind.
    for (const QString& filter : list) {
        for (const QString& extension : extensionsOf(filter)) {
            if (name.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive)) {
                selectedFilter = filter;
                return path;
            }
        }
    }
    // A filter that is not among those offered, such as an empty one, is replaced by the first, so
    // the caller gets back one it knows.
    if (!list.contains(selectedFilter))
        selectedFilter = list.isEmpty() ? QString() : list.first();
    // Record names carry dots of their date ("2024.05.01-12.30.00.000-RR"): only a last
    // part of letters and digits with a letter among them counts as an extension.
    static const QRegularExpression extension(
        QStringLiteral("\\.[A-Za-z0-9]*[A-Za-z][A-Za-z0-9]*$"));
    const QString added = firstExtension(selectedFilter);
    if (added.isEmpty() || extension.match(name).hasMatch())
        return path;
    return path + QLatin1Char('.') + added;
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& path,
                     const QString& filter, QString* selectedFilter)
{
    Request request{true, parent, caption, path, filter,
                    selectedFilter ? *selectedFilter : QString()};
    const QString chosen = choose(request);
    QString completed = withExtension(chosen, filter, request.selectedFilter);
    // The dialog could ask only about the name it returned, so a name completed afterwards needs
    // its own question. An installed chooser is never followed by a message box.
    if (completed != chosen && !installed() && QFileInfo::exists(completed)
        && QMessageBox::question(parent, caption,
                                 QCoreApplication::translate(
                                     "HrvFileDialog", "%1 already exists. Replace it?")
                                     .arg(QFileInfo(completed).fileName()))
               != QMessageBox::Yes) {
        // Refusing to replace the file looks to the caller like a cancelled dialog.
        completed.clear();
    }
    if (selectedFilter)
        *selectedFilter = request.selectedFilter;
    return completed;
}

QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                     const QString& filter)
{
    Request request{false, parent, caption, folder, filter, QString()};
    return choose(request);
}

void openWithDesktop(const QString& path)
{
    // Without a program for the kind, the folder is shown or the user told where it is.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        AppHelper::showInFolder(path);
}

void preparePdf(QPrinter& printer, const QString& path, QPageLayout::Orientation orientation)
{
    // Call this before painting starts, since QPrinter does not take a new format or file name
    // while it is printing.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageOrientation(orientation);
    printer.setPageSize(QPageSize(QPageSize::A4));
}

} // namespace HrvFileDialog
