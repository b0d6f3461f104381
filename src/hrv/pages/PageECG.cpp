/*
 * Shows one EDF record at a time, taken from the page argument or from the file dialog. Both ways
 * end in setFile, which changes the experiment, the notice and the label together. The constructor
 * only stores the path; init() builds the widgets and then opens it.
 */
#include "hrv/pages/PageECG.h"

#include "core/files/FileUtilities.h"
#include "frame/gridstudio/AbstractGridStudioModel.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"
#include "hrv/SorvikaCommon.h"
#include "hrv/common/HrvFileDialog.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/viewer/MultiECGViewer.h"
#include "widgets/containers/NoticeBar.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PageECG::PageECG(QString path, QWidget* parent) : AbstractPage(parent)
{
    pageArgument = path;
}

QString PageECG::title() const
{
    if (pageArgument.isEmpty())
        return AbstractPage::title();
    // Only the last extension is dropped: "rest.a.edf" is titled "rest.a".
    return QFileInfo(pageArgument).completeBaseName();
}

QString PageECG::OpenFolder()
{
    // Where the live pages write their record folders; without a model, the belt records.
    if (AbstractGridStudioModel* model = AbstractGridStudioModel::instance())
        return model->recordsFolder();
    return SorvikaCommon::RecordsFolder();
}

void PageECG::init()
{
    label = new QLabel();
    open = new QPushButton(QCoreApplication::translate("Generic", "Open file"));
    connect(open, &QPushButton::clicked, this, &PageECG::chooseFile);
    multi = new MultiECGViewer();
    multi->connectSettings(AbstractGridStudioSettings::instance());

    auto* tools = new QHBoxLayout();
    tools->setContentsMargins(0, 0, 0, 0);
    tools->addWidget(open);
    tools->addWidget(label, 100);
    auto* inner = new QWidget();
    inner->setContentsMargins(0, 0, 0, 0);
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->addWidget(multi);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    notice = new NoticeBar();
    layout->addWidget(notice);
    layout->addWidget(inner, 100);

    // Comes last because setFile writes to the viewer, the notice and the label made above.
    setFile(pageArgument);
}

void PageECG::chooseFile()
{
    const QString folder = OpenFolder();
    // The folder may not exist yet, and the dialog is to start in it.
    FileUtilities::createIfNotExists(folder);
    const QString path = HrvFileDialog::openFileName(this, QStringLiteral("Open file"), folder,
                                                     QStringLiteral("EDF (*.edf)"));
    // An empty path means nothing was chosen; passing it on would clear the record now shown.
    if (!path.isEmpty())
        setFile(path);
}

void PageECG::setFile(QString path)
{
    // The id follows the file; the view learns the new title from titleChanged.
    pageArgument = path;
    // Before init() only the argument is kept, and init() opens it later.
    if (!multi)
        return;
    // Without a readable path to a file the page is emptied, so that nothing of the previous
    // record stays on view.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        multi->setExperiments({}, {});
        multi->hide();
        label->clear();
        notice->setText(QString());
        return;
    }
    auto* experiment = new Experiment(path, true);
    experiment->reload();
    // A record cut short is analysed as far as it goes; the user must know it is not all.
    notice->setText(experiment->recordNotice());
    // Calculated after reload() has read the record and before the viewer receives the experiment.
    experiment->recalculate(SorvikaCommon::BPM);
    multi->setExperiments({experiment}, {});
    multi->show();
    label->setText(QFileInfo(experiment->getFilepath()).completeBaseName());
    emit titleChanged();
}
