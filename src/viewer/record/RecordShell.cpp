/*
 * Routes dialogs and file-opening requests either to an installed hook or to the real Qt and
 * system calls. Each hook is a single process-wide function object, empty until its setter fills
 * it, and is looked up anew on every call. After an export, the studio settings decide which of
 * the two reveal functions runs, so that path passes through the hook too.
 */
#include "viewer/record/RecordShell.h"

#include "core/app/AppHelper.h"
#include "frame/studio/AbstractStudioModel.h"
#include "frame/studio/AbstractStudioSettings.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QUrl>

namespace RecordShell {

namespace {

SaveChooser& saveChooser()
{
    // Created on first use, so a setter works however early it is called; an empty function tests
    // false, and setting an empty one restores the real dialog.
    static SaveChooser chooser;
    return chooser;
}

TextAsker& textAsker()
{
    static TextAsker asker;
    return asker;
}

Revealer& revealer()
{
    static Revealer value;
    return value;
}

} // namespace

void setSaveChooser(SaveChooser chooser)
{
    saveChooser() = std::move(chooser);
}

void setTextAsker(TextAsker asker)
{
    textAsker() = std::move(asker);
}

void setRevealer(Revealer value)
{
    revealer() = std::move(value);
}

QString chooseSavePath(QWidget* parent, SaveRequest& request)
{
    if (saveChooser())
        return saveChooser()(parent, request);
    // The filter is passed by pointer so that the person's choice is written back into the
    // request.
    return QFileDialog::getSaveFileName(parent, request.caption, request.proposal,
                                        request.filters, &request.selectedFilter);
}

QString askText(QWidget* parent, const QString& title, const QString& label,
                const QString& value, bool* ok)
{
    // The hook gets the title but not the label, which matters only to the real dialog.
    if (textAsker())
        return textAsker()(parent, title, value, ok);
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, value, ok);
}

void showInFolder(const QString& path)
{
    if (revealer())
        revealer()(Reveal::ShowInFolder, path);
    else
        AppHelper::showInFolder(path);
}

void openFile(const QString& path)
{
    // When no program accepts the file, its folder is shown instead; with a hook installed, this
    // fallback does not run.
    if (revealer())
        revealer()(Reveal::OpenFile, path);
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        AppHelper::showInFolder(path);
}

void afterExport(const QString& path)
{
    AbstractStudioModel* model = AbstractStudioModel::instance();
    // Without a model, or with settings of another type, this is null and the export falls back to
    // showing the folder.
    auto* settings = model ? qobject_cast<AbstractStudioSettings*>(model->settings()) : nullptr;
    const auto behavior =
        settings ? settings->getExportBehavior() : AbstractStudioSettings::OnExportOpenFolder;
    // Any behaviour other than these two does nothing.
    if (behavior == AbstractStudioSettings::OnExportOpenFolder)
        showInFolder(path);
    else if (behavior == AbstractStudioSettings::OnExportOpenFile)
        openFile(path);
}

} // namespace RecordShell
