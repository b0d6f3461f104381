#pragma once

#include "frame/studio/PageDescriptor.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <type_traits>
#include <utility>

class AbstractMainWindow;
class AbstractPage;
class AbstractStudioModel;
class QWidget;

// The global view: the registry of page kinds with their factories, the open
// pages, and the opening, closing and restoring of pages.
//
// A subsystem's page kind joins the application with one line in the
// concrete view's constructor:
//     registerPage<PageViewRecord>("PageViewRecord", ":/icons/eye.svg", "3.View");
// A kind constructible from a QString gets the id's argument there; any other
// kind is made with its default constructor and opens only without argument.
class AbstractStudioView : public QObject
{
    Q_OBJECT
public:
    using PageFactory = std::function<AbstractPage*(const QString& argument)>;

    explicit AbstractStudioView(QObject* parent = nullptr);
    ~AbstractStudioView() override;

    static AbstractStudioView* instance();
    // True once the main window closes: pages end their work then, and ask nothing.
    bool isClosingDown() const { return closingDown; }

    void setup(AbstractStudioModel* model, AbstractMainWindow* window);
    // The uuid of the opened (or already open) page; empty when nothing opened.
    QString openPage(QString id, bool background = false);
    bool closePage(QString uuid);
    AbstractPage* findPage(QString name, QString argument) const;
    QString pageIcon(QString name) const;
    QList<std::pair<QString, QStringList>> pagesByCategory() const;

    QList<AbstractPage*> openPages() const { return pages; }
    QList<PageDescriptor> registry() const { return descriptors; }
    AbstractMainWindow* mainWindow() const { return window; }
    AbstractStudioModel* studioModel() const { return model; }
    QStringList supportedSuffixes() const { return suffixes; }
    QMap<QString, QStringList> fileFilters() const { return filters; }

    // Splits an id into kind name and argument; false when it names nothing.
    static bool ParseId(const QString& id, QString& name, QString& argument);

    // A page kind with a menu entry; a later registration of a name replaces
    // the earlier factory.
    void registerPage(const PageDescriptor& descriptor, PageFactory factory);
    template <class Page>
    void registerPage(QString name, QString icon, QString category)
    {
        registerPage(PageDescriptor(name, icon, category), MakeFactory<Page>());
    }
    // A page kind without menu entry that opens only through its id.
    void registerHiddenPage(const QString& name, PageFactory factory);
    template <class Page>
    void registerHiddenPage(const QString& name)
    {
        registerHiddenPage(name, MakeFactory<Page>());
    }

    virtual bool openFileDialog(QWidget* parent);
    virtual bool canOpenFiles();
    // The page factory: a new page of the kind, or null for an unknown name.
    virtual AbstractPage* createPage(QString name, QString argument);
    virtual QString startPageName() = 0;
    virtual void setupFinished(bool finished);

protected:
    template <class Page>
    static PageFactory MakeFactory()
    {
        return [](const QString& argument) -> AbstractPage* {
            if constexpr (std::is_constructible_v<Page, QString>) {
                return new Page(argument);
            } else {
                // A kind without argument must not open under an id carrying one.
                if (!argument.isEmpty())
                    return nullptr;
                return new Page();
            }
        };
    }

    QStringList suffixes;
    QMap<QString, QStringList> filters;

private:
    void onWindowClosing();

    AbstractMainWindow* window = nullptr;
    AbstractStudioModel* model = nullptr;
    QList<AbstractPage*> pages;
    QList<PageDescriptor> descriptors;
    QHash<QString, PageFactory> factories;

    static AbstractStudioView* current;
    bool closingDown = false;
};
