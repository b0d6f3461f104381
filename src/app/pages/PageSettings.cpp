/*
 * Builds the settings page in init(): the new-version button on top, the tabbed editor of the
 * model's settings below, then the afterInit() hook.
 */
#include "app/pages/PageSettings.h"

#include "frame/studio/AbstractStudioModel.h"
#include "core/settings/NTSettings.h"
#include "widgets/properties/PropertyTabWidget.h"
#include "widgets/update/NewVersionButton.h"

#include <QCoreApplication>
#include <QTabWidget>
#include <QVBoxLayout>

PageSettings::PageSettings(QWidget* parent) : AbstractPage(parent) {}

void PageSettings::init()
{
    auto* newVersion = new NewVersionButton(
        QCoreApplication::translate("Generic", "New version available") + QLatin1Char(' '),
        QString());
    AbstractStudioModel* model = AbstractStudioModel::instance();
    // Without a model the editor is still made, with null settings, so tabWidget() is non-null
    // once init() has run.
    tabs = new PropertyTabWidget(model ? model->settings() : nullptr);
    // The theme's style file styles tab widgets of this name.
    if (QTabWidget* inner = tabs->getTabWidget())
        inner->setObjectName(QStringLiteral("normalTabWidget"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(newVersion, 0, Qt::AlignLeft);
    layout->addWidget(tabs, 0);
    // Comes last because a subclass reaches the finished editor through tabWidget().
    afterInit();
}

void PageSettings::afterInit() {}
