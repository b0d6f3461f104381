/*
 * Shows the toolkit's about panel, fed from the static maker's data and the port of the running
 * server.
 */
#include "app/pages/PageAbout.h"

#include "core/server/HTWSServer.h"
#include "frame/studio/AbstractStudioModel.h"
#include "widgets/about/AboutAppWidget.h"

#include <QCoreApplication>
#include <QGridLayout>

PageAbout::PageAbout(QWidget* parent) : AbstractPage(parent)
{
    // The default is stored in the static itself, so later pages reuse the text in the language of
    // the first.
    if (MakerLine.isEmpty())
        MakerLine = QCoreApplication::translate("Generic", "Tarvex laboratory software");
}

void PageAbout::init()
{
    AbstractStudioModel* model = AbstractStudioModel::instance();
    HTWSServer* server = model ? model->server() : nullptr;
    auto* layout = new QGridLayout(this);
    // A port of -1 stands for no model or no server.
    layout->addWidget(new AboutAppWidget(MakerLine, WebAddresses, QString(), QString(),
                                         Developers, true, server ? server->portHTTP() : -1));
}
