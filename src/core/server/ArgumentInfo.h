#pragma once

#include <QString>

// Name and description of one command argument.
class ArgumentInfo
{
public:
    ArgumentInfo(QString name, QString description)
        : name(std::move(name)), description(std::move(description))
    {
    }

    QString name;
    QString description;
};
