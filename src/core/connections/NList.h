#pragma once

#include <QList>

// The library's list of items: a QList that can be handed on where a QList is
// expected and built from one.
template <typename T>
class NList : public QList<T>
{
public:
    using QList<T>::QList;
    NList() = default;
    NList(const QList<T>& other) : QList<T>(other) {}
    NList(QList<T>&& other) : QList<T>(std::move(other)) {}
};
