#include "hrv/common/HrvFileDialog.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QPrinter>
#include <QUrl>

namespace {

HrvFileDialog::Chooser& installed()
{
    static HrvFileDialog::Chooser chooser;
    return chooser;
}

QString choose(HrvFileDialog::Request& request)
{
    if (installed())
        return installed()(request);
    if (request.save)
        return QFileDialog::getSaveFileName(request.parent, request.caption, request.path,
                                            request.filter, &request.selectedFilter);
    return QFileDialog::getOpenFileName(request.parent, request.caption, request.path,
                                        request.filter, &request.selectedFilter);
}

} // namespace

namespace HrvFileDialog {

void setChooser(Chooser chooser)
{
    installed() = std::move(chooser);
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& path,
                     const QString& filter, QString* selectedFilter)
{
    Request request{true, parent, caption, path, filter,
                    selectedFilter ? *selectedFilter : QString()};
    const QString chosen = choose(request);
    if (selectedFilter)
        *selectedFilter = request.selectedFilter;
    return chosen;
}

QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                     const QString& filter)
{
    Request request{false, parent, caption, folder, filter, QString()};
    return choose(request);
}

void openWithDesktop(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void preparePdf(QPrinter& printer, const QString& path, QPageLayout::Orientation orientation)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageOrientation(orientation);
    printer.setPageSize(QPageSize(QPageSize::A4));
}

} // namespace HrvFileDialog
