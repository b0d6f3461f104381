#pragma once

#include <QString>
#include <QVariant>

#include <memory>

// The list of programs the session starts at log-in: on Windows the values of
// the machine-wide Run key of the registry, elsewhere the user's XDG autostart
// entries ($XDG_CONFIG_HOME/autostart/<name>.desktop). An entry is a name and
// the command text that starts the program.
namespace AutorunPlatform {

class Store
{
public:
    virtual ~Store() = default;
    // The entry's command text; invalid when there is no entry of that name.
    virtual QVariant value(const QString& name) const = 0;
    virtual void setValue(const QString& name, const QString& command) = 0;
    virtual void remove(const QString& name) = 0;
};

std::shared_ptr<Store> openStore();

// The command text of an entry that starts the program at this native path,
// alone: the path in double quotes (on Linux with the quoting of the desktop
// entry's Exec key, so blanks, quotes and "$" stay part of the path).
QString commandFor(const QString& nativePath);

// The file name of the helper program, beside the application, that brings
// an entry into a requested state with the rights that needs.
QString helperFileName();

} // namespace AutorunPlatform
