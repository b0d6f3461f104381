/*
 * Keeps the registry of page kinds and the list of open pages, and carries a page from its id to
 * its tab and back. An id is split into name and argument, the factory found under the name builds
 * the page, and the page then joins the list, the window and the command server in that order.
 * Kinds must be registered before setup() runs, because setup() stores the model and window and at
 * once reopens the previous session or the start page. Closing one page undoes these steps, while
 * closing the window ends the work of the pages still open.
 */
#include "frame/studio/AbstractStudioView.h"

#include "core/app/AppHelper.h"
#include "core/server/HTWSServer.h"
#include "core/text/TextHelper.h"
#include "frame/studio/AbstractMainWindow.h"
#include "frame/studio/AbstractPage.h"
#include "frame/studio/AbstractStudioModel.h"
#include "frame/studio/AbstractStudioSettings.h"

#include <QMessageBox>
#include <QTimer>

AbstractStudioView* AbstractStudioView::current = nullptr;

// The view constructed last becomes the one instance() returns.
AbstractStudioView::AbstractStudioView(QObject* parent) : QObject(parent)
{
    current = this;
}

AbstractStudioView::~AbstractStudioView()
{
    // The application keeps its view for the whole run; a test may not.
    if (current == this)
        current = nullptr;
}

AbstractStudioView* AbstractStudioView::instance()
{
    return current;
}

// A known name is replaced in place, so the kind keeps its position in the registry and thus its
// place within the category lists. The factory is stored under the same name in both cases, which
// keeps descriptors and factories in step.
void AbstractStudioView::registerPage(const PageDescriptor& descriptor, PageFactory factory)
{
    for (PageDescriptor& known : descriptors) {
        if (known.name == descriptor.name) {
            known = descriptor;
            factories.insert(descriptor.name, std::move(factory));
            return;
        }
    }
    descriptors.append(descriptor);
    factories.insert(descriptor.name, std::move(factory));
}

// No descriptor is added, so a name registered only here is absent from pagesByCategory() and has
// an empty pageIcon().
void AbstractStudioView::registerHiddenPage(const QString& name, PageFactory factory)
{
    factories.insert(name, std::move(factory));
}

bool AbstractStudioView::ParseId(const QString& id, QString& name, QString& argument)
{
    // "A(b(c))" splits into "A", "b" and "c))". The first part is the name, the rest joins back to
    // "b(c))", and dropping one closing bracket leaves the argument "b(c)". "A" and "A()" both
    // give an empty argument.
    QStringList parts = id.split(QLatin1Char('('), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    name = parts.takeFirst();
    argument = parts.join(QLatin1Char('('));
    if (argument.endsWith(QLatin1Char(')')))
        argument.chop(1);
    return true;
}

// Name and argument must both match, so one kind can be open several times with different
// arguments.
AbstractPage* AbstractStudioView::findPage(QString name, QString argument) const
{
    for (AbstractPage* page : pages) {
        if (page->name() == name && page->argument() == argument)
            return page;
    }
    return nullptr;
}

QString AbstractStudioView::pageIcon(QString name) const
{
    for (const PageDescriptor& descriptor : descriptors) {
        if (descriptor.name == name)
            return descriptor.icon;
    }
    return QString();
}

QList<std::pair<QString, QStringList>> AbstractStudioView::pagesByCategory() const
{
    // Categories appear in the order of their first registered page, and names within a category
    // in registration order; nothing is sorted here.
    QList<std::pair<QString, QStringList>> groups;
    for (const PageDescriptor& descriptor : descriptors) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
            return g.first == descriptor.category;
        });
        if (group == groups.end())
            groups.append({descriptor.category, QStringList{descriptor.name}});
        else
            group->second.append(descriptor.name);
    }
    return groups;
}

AbstractPage* AbstractStudioView::createPage(QString name, QString argument)
{
    // An unknown name yields an empty std::function, which tests false and so gives null instead
    // of a call that would throw.
    const PageFactory factory = factories.value(name);
    return factory ? factory(argument) : nullptr;
}

QString AbstractStudioView::openPage(QString id, bool background)
{
    QString name;
    QString argument;
    if (!ParseId(id, name, argument))
        return QString();

    // An id that is already open never builds a second page. Its tab is selected even when the
    // request came with background set.
    if (AbstractPage* open = findPage(name, argument)) {
        if (window)
            window->selectTab(open->uuid());
        return open->uuid();
    }

    // Only pages already open are counted; the new page joins the list after the check has passed.
    QStringList cameraTitles;
    QStringList deviceTitles;
    for (AbstractPage* page : std::as_const(pages)) {
        if (page->usesCamera())
            cameraTitles << page->title();
        if (page->usesDevices())
            deviceTitles << page->title();
    }

    // The page must exist before it can be asked whether it uses devices or camera, so a conflict
    // is found only after construction. A null page means an unknown name or an argument the kind
    // does not accept.
    AbstractPage* page = createPage(name, argument);
    if (!page)
        return QString();

    QStringList reasons;
    QStringList blocking;
    // One open page may hold both devices and camera. Its title is then named once, so the message
    // says "Page" and not "Pages", although both reasons are listed.
    auto block = [&](const QStringList& titles) {
        for (const QString& title : titles)
            if (!blocking.contains(title))
                blocking << title;
    };
    if (page->usesDevices() && !deviceTitles.isEmpty()) {
        reasons << tr("Unable to open page: only one open page at a time may work with the devices.");
        block(deviceTitles);
    }
    if (page->usesCamera() && !cameraTitles.isEmpty()) {
        reasons << tr("Unable to open page: only one open page at a time may work with the camera.");
        block(cameraTitles);
    }

    if (!reasons.isEmpty()) {
        // Background requests, such as those of the session restore, are refused without a dialog.
        if (!background) {
            const QString blockingLine =
                blocking.size() == 1
                    ? tr("Page") + QStringLiteral(" '") + blocking.first()
                          + QStringLiteral("' ") + tr("is blocking")
                    : tr("Pages") + QLatin1Char(' ')
                          + TextHelper::join(blocking, QStringLiteral(", "), QStringLiteral("'"),
                                             QStringLiteral("'"))
                          + QLatin1Char(' ') + tr("are blocking");
            AppHelper::warningMessage(reasons.join(QLatin1Char('\n')) + QLatin1Char('\n')
                                          + blockingLine,
                                      tr("Unable to open page"), QMessageBox::Warning);
        }
        // The refused page was never listed, shown or initialised, so it needs no deinit() and no
        // tab removal.
        page->deleteLater();
        return QString();
    }

    // The page is listed first, so findPage() can already see it while its tab is added and init()
    // runs. Its commands are collected after init().
    pages.append(page);
    if (window) {
        window->addTab(page);
        if (!background)
            window->selectTab(page->uuid());
    }
    page->init();
    if (HTWSServer* server = model ? model->server() : nullptr) {
        const QList<HTWSCommand*> commands = page->commands();
        server->commands.append(commands);
        server->updateCommandReference();
    }
    return page->uuid();
}

bool AbstractStudioView::closePage(QString uuid)
{
    auto found = std::find_if(pages.begin(), pages.end(),
                              [&](AbstractPage* page) { return page->uuid() == uuid; });
    if (found == pages.end())
        return false;
    AbstractPage* page = *found;

    // The commands leave the server before the page ends its work, so the server keeps no pointers
    // to them once the page is gone. Removal is by pointer: commands() must return the same
    // objects here as it did on opening.
    if (HTWSServer* server = model ? model->server() : nullptr) {
        const QList<HTWSCommand*> commands = page->commands();
        for (HTWSCommand* command : commands)
            server->commands.removeOne(command);
        server->updateCommandReference();
    }
    page->deinit();
    if (window)
        window->removeTab(uuid);
    pages.removeOne(page);
    // Deletion waits for the event loop, so a page may ask for its own closing and still return
    // from that call.
    page->deleteLater();
    return true;
}

void AbstractStudioView::setup(AbstractStudioModel* studioModel, AbstractMainWindow* mainWindow)
{
    if (!studioModel)
        return;
    // Both are stored before any page opens, because openPage() adds tabs to the window and
    // commands to the model's server.
    model = studioModel;
    window = mainWindow;
    // The direct connection runs the handler inside the signal, so the pages have ended their work
    // before the window goes on closing.
    if (window)
        connect(window, &NTMainWindow::closing, window, [this] { onWindowClosing(); },
                Qt::DirectConnection);

    auto* settings = qobject_cast<AbstractStudioSettings*>(model->settings());
    if (settings
        && settings->getStartupBehaviorAction()
               == AbstractStudioSettings::Startup_ShowPreviousSession) {
        // "A;B(x)" reopens A and then B with argument x. Ids that no longer open are passed over.
        const QStringList ids = settings->getTabs().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& id : ids)
            openPage(id, true);
    }
    // Reached with no pages when restoring is off, the list is empty or none of its ids opened.
    if (pages.isEmpty())
        openPage(startPageName(), false);

    const QString lastTab = settings ? settings->getLastTab() : QString();
    if (!lastTab.isEmpty() && window) {
        // The first page that matches by title, name or id wins; without a match the selection
        // stays as it was.
        for (AbstractPage* page : std::as_const(pages)) {
            if (page->title() == lastTab || page->name() == lastTab || page->id() == lastTab) {
                window->selectTab(page->uuid());
                break;
            }
        }
    }

    if (window) {
        window->show();
        if (settings && settings->getShowMaximized()) {
            // The guarded pointer turns null if the window is deleted within the 100 ms, and the
            // timer then does nothing.
            QPointer<AbstractMainWindow> target(window);
            QTimer::singleShot(100, [target] {
                if (target)
                    target->showMaximized();
            });
        }
        window->setTabsRestored(true);
    }
    setupFinished(true);
}

void AbstractStudioView::onWindowClosing()
{
    // Each page ends its work as closing its tab would, while the model and its server
    // still exist: a running record is finished whole, not dropped with the page.
    closingDown = true;
    // The list is emptied before the pages end their work. A closePage() call made during deinit()
    // then finds nothing and returns false, so no page is ended twice.
    const QList<AbstractPage*> closing = pages;
    pages.clear();
    for (AbstractPage* page : closing) {
        page->deinit();
        page->deleteLater();
    }
}

bool AbstractStudioView::openFileDialog(QWidget*)
{
    return false;
}

bool AbstractStudioView::canOpenFiles()
{
    return false;
}

// Called as the last step of setup(), also when there is no window; a concrete view overrides it
// for work that needs the restored pages.
void AbstractStudioView::setupFinished(bool) {}
