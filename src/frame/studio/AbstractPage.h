#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QList>
#include <QString>
#include <QWidget>

class HTWSCommand;
class QMenu;

// Base of every tab page. The view creates pages through its factory, owns
// them while they are open and hands their server commands to the command
// server between init() and deinit().
class AbstractPage : public QWidget
{
    Q_OBJECT
public:
    explicit AbstractPage(QWidget* parent = nullptr);
    ~AbstractPage() override;

    // The page-kind name: key of the view's registry and page factory.
    virtual QString name() const = 0;
    virtual QString title() const;
    // Builds the content; called once by the view after the page became a tab.
    virtual void init();
    // Releases what the page holds while open; called by the view on close.
    virtual void deinit();
    virtual QString argument() const;
    virtual void setArgument(QString value);
    // Adds the page's own actions; true when any was added.
    virtual bool fillMenu(QMenu* menu);
    virtual QString description() const;
    // The name, or the name followed by the argument in parentheses.
    virtual QString id() const;
    virtual bool usesDevices() const;
    virtual bool usesCamera() const;

    QString uuid() const { return pageUuid; }
    QList<HTWSCommand*> commands() const { return commandList; }

signals:
    void titleChanged();
    void argumentChanged(QString oldValue, QString newValue);
    void tabExtraWidgetChange(QWidget* widget);
    void menuUpdated();

protected:
    // Connections that deinit() ends.
    ConnectionHelper connections;
    QString pageArgument;
    QString pageDescription;
    // Commands the page made; appended by init() at the latest. Not owned here.
    QList<HTWSCommand*> commandList;

private:
    const QString pageUuid;
};
