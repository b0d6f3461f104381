/*
 * Keeps the command that starts a program at login, behind one Store interface with two backends
 * chosen at compile time: the registry on Windows, a desktop entry file per name elsewhere. A
 * caller builds the command with commandFor, then reads, writes or removes it by name through the
 * object from openStore. In the file backend the text passes two layers, quoting in commandFor and
 * escaping in escapeValue; value undoes only the second, so it returns the same string that
 * setValue was given.
 */
#include "core/platform/AutorunPlatform.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace AutorunPlatform {

namespace {

#ifdef Q_OS_WIN

// This key is machine-wide: its entries run for every user who logs in, and writing to it normally
// takes administrator rights.
const QString RunKey =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");

class RegistryStore : public Store
{
public:
    QVariant value(const QString& name) const override { return settings.value(name); }
    void setValue(const QString& name, const QString& command) override
    {
        settings.setValue(name, command);
        // Writes the change out now rather than when QSettings next syncs by itself.
        settings.sync();
    }
    void remove(const QString& name) override
    {
        settings.remove(name);
        settings.sync();
    }

private:
    mutable QSettings settings{RunKey, QSettings::NativeFormat};
};

#else

const QString Group = QStringLiteral("[Desktop Entry]");
const QString ExecKey = QStringLiteral("Exec=");
const QString HiddenKey = QStringLiteral("Hidden=");

// The escapes of a desktop entry's string values.
QString escapeValue(const QString& text)
{
    QString out;
    // Only a leading space needs \s, since blanks after the equals sign do not count as part of
    // the value; later spaces stay as they are.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char(' ') && i == 0)
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

QString unescapeValue(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A lone backslash at the end is kept, and the test also keeps the ++i below within the
        // text.
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        // Taking both characters at once keeps an escaped backslash from joining what follows: \\n
        // gives a backslash and an n, not a line break.
        const QChar next = text.at(++i);
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else
            out += QLatin1Char('\\') + next;
    }
    return out;
}

class AutostartStore : public Store
{
public:
    QVariant value(const QString& name) const override
    {
        QFile file(pathOf(name));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return QVariant();
        // The scan goes on after Exec is found, because a later Hidden=true still voids the
        // result. Keys of other groups are skipped, and the last of several Exec lines wins.
        bool inGroup = false;
        QVariant command;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (const QString& raw : lines) {
            const QString line = raw.trimmed();
            if (line.startsWith(QLatin1Char('[')))
                inGroup = line == Group;
            else if (inGroup && line.startsWith(ExecKey))
                command = unescapeValue(line.mid(ExecKey.size()));
            // A hidden entry counts as deleted.
            else if (inGroup && line.startsWith(HiddenKey)
                     && line.mid(HiddenKey.size()).trimmed() == QStringLiteral("true"))
                return QVariant();
        }
        return command;
    }

    void setValue(const QString& name, const QString& command) override
    {
        if (!QDir().mkpath(folder())) {
            qWarning() << "Cannot create the autostart folder" << folder();
            return;
        }
        // The old entry stays in place until commit succeeds, so a failed write leaves it whole.
        // The file is replaced entirely, which also drops an earlier Hidden=true.
        QSaveFile file(pathOf(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            qWarning() << "Cannot write" << file.fileName() << file.errorString();
            return;
        }
        const QString text = Group + QLatin1Char('\n') + QStringLiteral("Type=Application\n")
            + QStringLiteral("Name=") + escapeValue(name) + QLatin1Char('\n') + ExecKey
            + escapeValue(command) + QLatin1Char('\n')
            + QStringLiteral("X-GNOME-Autostart-enabled=true\n");
        file.write(text.toUtf8());
        if (!file.commit())
            qWarning() << "Cannot write" << file.fileName() << file.errorString();
    }

    void remove(const QString& name) override
    {
        const QString path = pathOf(name);
        // A missing entry already is the wanted result and gives no warning.
        if (QFile::exists(path) && !QFile::remove(path))
            qWarning() << "Cannot remove" << path;
    }

private:
    static QString folder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/autostart");
    }
    static QString pathOf(const QString& name)
    {
        // The name is used unchanged as the file name, so it must not contain a slash.
        return folder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
    }
};

#endif

} // namespace

std::shared_ptr<Store> openStore()
{
#ifdef Q_OS_WIN
    return std::make_shared<RegistryStore>();
#else
    return std::make_shared<AutostartStore>();
#endif
}

QString commandFor(const QString& nativePath)
{
#ifdef Q_OS_WIN
    return QLatin1Char('"') + nativePath + QLatin1Char('"');
#else
    QString quoted;
    // For example, /opt/a$b 5% becomes "/opt/a\$b 5%%"; escapeValue later doubles that backslash
    // in the file.
    for (const QChar c : nativePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        // A field code starts with "%" anywhere in the Exec key.
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
#endif
}

QString helperFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("KolventaAutorun.exe");
#else
    return QStringLiteral("KolventaAutorun");
#endif
}

} // namespace AutorunPlatform
