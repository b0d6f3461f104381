#pragma once

#include <QPointer>
#include <QWidget>

// A widget that carries one object as its context and lets a subclass react to a new one.
class ContextableWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QObject* context READ getContext WRITE setContext NOTIFY contextChanged)
public:
    explicit ContextableWidget(QWidget* parent = nullptr);

    // Not owned; the subclass hears of every call, even with the same object.
    void setContext(QObject* value);
    QObject* getContext() const { return context; }

signals:
    void contextChanged(QObject* value);

protected:
    virtual void onContextChanged() = 0;

private:
    QPointer<QObject> context;
};
