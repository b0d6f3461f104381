/*
 * Decides which files may open in a page and opens them, from a direct call, the file dialog or
 * files dropped on the main window. A page is requested by a text made of its kind and the file
 * path, after the file's existence and suffix were checked. Dropped files take the same route as
 * openRecordFile(), and so does the dialog, unless its parent is already a record page that can
 * take the file itself.
 */
#include "frame/gridstudio/AbstractGridStudioView.h"

#include "core/text/TextHelper.h"
#include "frame/gridstudio/AbstractGridStudioModel.h"
#include "frame/studio/AbstractMainWindow.h"
#include "frame/studio/AbstractPage.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

namespace {

// Pages are known here only by name, so this text must equal both the page's name() and its name
// in the registry.
const QString RecordPageKind = QStringLiteral("PageViewRecord");
const QString EcgPageKind = QStringLiteral("PageECG");

} // namespace

AbstractGridStudioView::AbstractGridStudioView(QObject* parent) : AbstractStudioView(parent) {}

AbstractGridStudioView* AbstractGridStudioView::instance()
{
    return qobject_cast<AbstractGridStudioView*>(AbstractStudioView::instance());
}

// The kind "PageECG" and the path "/r/a.edf" give the request "PageECG(/r/a.edf)".
bool AbstractGridStudioView::openFilePage(const QString& kind, const QString& path)
{
    // A view that cannot make the page says so by an empty uuid.
    return !openPage(kind + QLatin1Char('(') + path + QLatin1Char(')'), false).isEmpty();
}

bool AbstractGridStudioView::openRecordFile(QString path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    // suffix() is the part after the last dot, so "a.b.EDF" is tested as "EDF", and case does not
    // matter.
    if (!supportedSuffixes().contains(info.suffix(), Qt::CaseInsensitive))
        return false;
    return openFilePage(RecordPageKind, path);
}

bool AbstractGridStudioView::openEcgFile(QString path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    // Lower-cased because the two comparisons below are case-sensitive.
    const QString suffix = info.suffix().toLower();
    if (suffix != QLatin1String("edf") && suffix != QLatin1String("bdf"))
        return false;
    return openFilePage(EcgPageKind, path);
}

QString AbstractGridStudioView::fileDialogFilter()
{
    // Built once and then reused, so later changes to the supported suffixes or titles do not
    // show.
    if (!dialogFilter.isEmpty())
        return dialogFilter;
    auto patterns = [](QStringList list) {
        return TextHelper::join(list, QStringLiteral(" "), QStringLiteral("*."), QString());
    };
    QString filter = QCoreApplication::translate("Generic", "All supported files")
                     + QStringLiteral(" (") + patterns(supportedSuffixes())
                     + QStringLiteral(");;");
    // The map is sorted by title, so the single formats follow alphabetically after the entry for
    // all supported files.
    const QMap<QString, QStringList> titled = fileFilters();
    for (auto it = titled.cbegin(); it != titled.cend(); ++it)
        filter += it.key() + QStringLiteral(" (") + patterns(it.value()) + QStringLiteral(");;");
    dialogFilter = filter;
    return dialogFilter;
}

bool AbstractGridStudioView::openFileDialog(QWidget* parent)
{
    // Start where the live pages write their record folders.
    const AbstractGridStudioModel* model = AbstractGridStudioModel::instance();
    const QString path = QFileDialog::getOpenFileName(
        parent, QCoreApplication::translate("Generic", "Open file"),
        model ? model->recordsFolder() : QString(), fileDialogFilter());
    // The path is empty when the user cancels.
    if (path.isEmpty())
        return false;
    // The record viewer (a higher layer) takes the file itself through its
    // invokable setPath(QString, bool).
    auto* page = qobject_cast<AbstractPage*>(parent);
    if (page && page->name() == RecordPageKind) {
        bool opened = false;
        // The call must be direct, since a queued one cannot return a value. When the page has no
        // such method, the call fails and the file goes to openRecordFile(); when it has one, its
        // answer is final, even a refusal.
        if (QMetaObject::invokeMethod(page, "setPath", Qt::DirectConnection,
                                      Q_RETURN_ARG(bool, opened), Q_ARG(QString, path),
                                      Q_ARG(bool, false)))
            return opened;
    }
    return openRecordFile(path);
}

bool AbstractGridStudioView::canOpenFiles()
{
    const QList<PageDescriptor> kinds = registry();
    return std::any_of(kinds.cbegin(), kinds.cend(), [](const PageDescriptor& kind) {
        return kind.name == RecordPageKind;
    });
}

void AbstractGridStudioView::setupFinished(bool finished)
{
    AbstractStudioView::setupFinished(finished);
    AbstractMainWindow* window = mainWindow();
    if (!window)
        return;
    // With this view as context, the connection ends when the view is destroyed.
    connect(
        window, &AbstractMainWindow::onFilesDropped, this,
        [this](QStringList items) {
            // Items that do not open are passed over.
            for (const QString& item : items)
                openRecordFile(item);
        },
        Qt::DirectConnection);
}
