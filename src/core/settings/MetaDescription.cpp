/*
 * Describes one property of a live QObject from the class info entries of its class, and reads and
 * writes that property through Qt's meta-object system. set() has to come first: it stores the
 * object and the property index, from which the property is looked up again on later calls, and
 * fills fields such as name and typeName that steer the other methods. Text goes from
 * setTextValue, which parses it by typeName, to setValue, which checks enumerations and writes the
 * property. Changes come back through the property's notify signal, which set() connects to
 * valueChangedSlot.
 */
#include "core/settings/MetaDescription.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QPoint>
#include <QPointF>
#include <QRegularExpression>
#include <QSize>

#include <cmath>

namespace {

// Limits and steps may be written as numbers or as point constructors; the
// first component counts.
bool parseNumber(QString text, double& out)
{
    // QPointF has to go before QPoint, or its F would be left over and the number would not parse.
    // "QSize(16, 24)" shrinks to "16, 24" and yields 16; "0.5f" yields 0.5.
    for (const char* piece : {"f", "QPointF", "QSize", "QPoint", "(", ")"})
        text.remove(QLatin1String(piece));
    const QStringList parts = text.trimmed().split(',', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    bool ok = false;
    const double value = parts.first().trimmed().toDouble(&ok);
    // A text that does not parse leaves out as it was, so the result tells whether the number may
    // be used.
    if (ok)
        out = value;
    return ok;
}

// The value of the enumeration that `value` names: a key (qualified or not) or a
// number that is one of its values.
int enumChoice(const QMetaEnum& enumeration, const QVariant& value, bool& known)
{
    known = false;
    int choice = 0;
    if (value.metaType() == QMetaType::fromType<QString>()
        || value.metaType() == QMetaType::fromType<QByteArray>()) {
        const QByteArray text = value.toByteArray().trimmed();
        // Keys are tried before numbers: "1" matches no key, so it is read as the integer 1 and
        // then checked against the enumeration's values below.
        choice = enumeration.keyToValue(text.constData(), &known);
        if (!known)
            choice = text.toInt(&known);
    } else {
        // convert() works in place, so it runs on a copy; a value without an int form ends with
        // known false.
        QVariant number = value;
        known = number.convert(QMetaType::fromType<int>());
        choice = number.toInt();
    }
    // A number can parse and still belong to no key; only one that has a key of its own passes.
    if (known && !enumeration.valueToKey(choice))
        known = false;
    return choice;
}

bool isPointOrSize(const QString& typeName)
{
    return typeName == QLatin1String("QPoint") || typeName == QLatin1String("QPointF")
        || typeName == QLatin1String("QSize");
}

} // namespace

QMetaProperty MetaDescription::metaProperty() const
{
    // Without an object or an index the result is an invalid property, which callers find not
    // writable instead of following a null pointer.
    if (!object || propertyIndex < 0)
        return {};
    return object->metaObject()->property(propertyIndex);
}

QMetaEnum MetaDescription::enumerator()
{
    return metaProperty().enumerator();
}

bool MetaDescription::isEnumType()
{
    return metaProperty().isEnumType();
}

QString MetaDescription::clinfo(QString key) const
{
    // The entry's name is the property name followed by the key: "width" and "Minimum" look up
    // "widthMinimum".
    return name + key;
}

int MetaDescription::clindex(QString key) const
{
    if (!object)
        return -1;
    // The lookup includes base classes, so a subclass inherits the entries of the properties it
    // inherits.
    return object->metaObject()->indexOfClassInfo(clinfo(key).toLatin1().constData());
}

QString MetaDescription::getClassInfo(QString key) const
{
    const int index = clindex(key);
    if (index < 0)
        return QString();
    return QString::fromUtf8(object->metaObject()->classInfo(index).value());
}

bool MetaDescription::parsePointOrSize(QString text, double& x, double& y)
{
    // As in parseNumber, QPointF is removed before QPoint so that no F stays behind.
    // "QPointF(1.5f, 2)" becomes "1.5, 2" and gives 1.5 and 2.
    for (const char* piece : {"QPointF", "QPoint", "QSize", "(", ")"})
        text.remove(QLatin1String(piece));
    text.remove('f');
    const QStringList parts = text.split(',', Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return false;
    bool okX = false;
    bool okY = false;
    const double px = parts[0].trimmed().toDouble(&okX);
    const double py = parts[1].trimmed().toDouble(&okY);
    // Both components have to parse before either is handed out, so x and y never hold half a
    // result.
    if (!okX || !okY)
        return false;
    x = px;
    y = py;
    return true;
}

// Only a bare pointer to the target is kept, so the target must live as long as this description
// is used.
void MetaDescription::set(int metapropertyindex, QObject* target)
{
    propertyIndex = metapropertyindex;
    object = target;
    hasMinimum = false;
    hasMaximum = false;
    hasStep = false;

    const QMetaProperty property = metaProperty();
    // The name has to be filled before the lookups below, because clinfo builds each entry name
    // from it.
    name = QString::fromLatin1(property.name());
    typeName = QString::fromLatin1(property.typeName());
    typeId = property.metaType().id();

    auto present = [this](const char* key) { return clindex(QLatin1String(key)) >= 0; };
    auto info = [this](const char* key) { return getClassInfo(QLatin1String(key)); };

    // Editable is decided by the text, and anything but "true" turns it off; without the entry the
    // field keeps its value.
    if (present("Editable"))
        editable = info("Editable") == QLatin1String("true");
    // Here, as with NoDefault and ReadOnly below, the entry's presence decides and its text is not
    // read.
    if (present("NotVisible"))
        visible = false;
    displayName = present("DisplayName") ? info("DisplayName") : name;

    QString written;
    if (present("DefaultOverride"))
        written = info("DefaultOverride");
    else if (present("Default"))
        written = info("Default");
    if (present("DefaultOverride") || present("Default")) {
        // Presence is what counts, so an empty text is a default as well.
        hasDefault = true;
        normaliseDefault(written);
    }

    QString bounds;
    if (present("VisibleBound"))
        bounds = info("VisibleBound");
    else if (present("VisibleBinded"))
        bounds = info("VisibleBinded");
    if (!bounds.isNull()) {
        // "mode:1;!locked;advanced" gives mode the value "1", locked "false" and advanced "true".
        for (const QString& entry : bounds.split(';', Qt::SkipEmptyParts)) {
            const QStringList parts = entry.split(':');
            if (parts.size() == 1) {
                const QString bare = parts.first().trimmed();
                if (bare.startsWith('!'))
                    visibleBounds.insert(bare.mid(1), QStringLiteral("false"));
                else
                    visibleBounds.insert(bare, QStringLiteral("true"));
            } else {
                // Only the first colon separates; the rest is joined again, so "path:a:b" keeps
                // "a:b" as its value.
                visibleBounds.insert(parts.first(), parts.mid(1).join(':'));
            }
        }
    }

    // The flag follows the parse, so a limit that cannot be read counts as absent.
    if (present("Minimum"))
        hasMinimum = parseNumber(info("Minimum"), minimum);
    if (present("Prefix"))
        prefix = info("Prefix");
    if (present("Suffix"))
        suffix = info("Suffix");
    if (present("Maximum"))
        hasMaximum = parseNumber(info("Maximum"), maximum);
    if (present("Step"))
        hasStep = parseNumber(info("Step"), step);

    for (const char* key : {"Description", "Placeholder", "Precision", "Suggestions"}) {
        const QString value = info(key);
        if (!value.isEmpty())
            extraInfo.insert(QLatin1String(key), value);
    }

    if (present("SpecialType")) {
        specialType = info("SpecialType");
        hasSpecialType = true;
        // Split at the first colon: "file:*.png" gives the option "file" and the extensions
        // "*.png". Without a colon the whole text is the option.
        const int colon = specialType.indexOf(':');
        pickOption = colon < 0 ? specialType : specialType.left(colon);
        pickExtensions = colon < 0 ? QString() : specialType.mid(colon + 1);
    }
    if (present("Category"))
        category = info("Category");
    // A text that is no decimal integer gives priority 0.
    if (present("Priority"))
        priority = info("Priority").toInt(nullptr, 10);
    if (present("NoDefault"))
        showDefault = false;
    if (present("ReadOnly"))
        readOnly = true;
    if (present(ProtectedKey))
        isProtected = info(ProtectedKey) == QLatin1String("true");
    if (present("Icon"))
        icon = info("Icon");

    // The signal is known only at run time, so it is connected by index. A property without a
    // notify signal gets no connection, and changes made to it elsewhere are not announced here.
    if (property.hasNotifySignal()) {
        const int slot = metaObject()->indexOfSlot("valueChangedSlot()");
        QMetaObject::connect(object, property.notifySignalIndex(), this, slot);
    }
}

void MetaDescription::normaliseDefault(QString const& written)
{
    QString text = written;
    // "Shape::Mode::Round" is cut to "Round". From here on typeName reads "Enum", so isNumber is
    // false and setTextValue lets key names through to setValue.
    if (metaProperty().isEnumType()) {
        const int qualifier = text.lastIndexOf(QLatin1String("::"));
        if (qualifier >= 0)
            text = text.mid(qualifier + 2);
        typeName = QStringLiteral("Enum");
        typeId = QMetaType::Int;
    } else if (typeName == QLatin1String("int") || typeName == QLatin1String("float")
               || typeName == QLatin1String("double")) {
        // Drops the suffix of a literal: "1.5f" becomes "1.5".
        static const QRegularExpression letters(QStringLiteral("[a-zA-Z]"));
        text.remove(letters);
    } else if (typeName == QLatin1String("QString")) {
        while (text.startsWith('"'))
            text.remove(0, 1);
        while (text.endsWith('"'))
            text.chop(1);
    } else if (typeName == QLatin1String("QColor")) {
        static const QRegularExpression hex(QStringLiteral("(\\#[a-fA-F0-9]+)"));
        static const QRegularExpression global(QStringLiteral("Qt::(\\w+)"));
        static const QRegularExpression quoted(QStringLiteral("\\(\\\"(\\w+)\\\"\\)"));
        const auto hexMatch = hex.match(text);
        // A colour may be written in three ways, tried in this order: a hex code, a
        // Qt::GlobalColor key, a quoted name. "Qt::red" becomes "#ff0000"; an unknown Qt:: key
        // leaves the text as it is.
        if (hexMatch.hasMatch()) {
            text = hexMatch.captured(1);
        } else if (const auto globalMatch = global.match(text); globalMatch.hasMatch()) {
            const QMetaEnum colors = QMetaEnum::fromType<Qt::GlobalColor>();
            bool ok = false;
            const int value = colors.keyToValue(globalMatch.captured(1).toLatin1().constData(), &ok);
            if (ok)
                text = QColor(Qt::GlobalColor(value)).name();
        } else if (const auto quotedMatch = quoted.match(text); quotedMatch.hasMatch()) {
            text = QColor::fromString(quotedMatch.captured(1)).name();
        }
    }

    // The text as written is tested, because the type steps above may already have taken letters
    // out of text.
    if (written.endsWith(QLatin1String("()"))) {
        const QString call = written.left(written.size() - 2);
        // The time is taken when the description is filled, not when the default is applied.
        if (call == QLatin1String("QDateTime::currentDateTime")) {
            text = QDateTime::currentDateTime().toString();
        } else if (call == QLatin1String("QDateTime") || call == QLatin1String("QDate")) {
            text = QDateTime().toString();
        } else {
            // Only a method of the object that returns a text can provide the default.
            const QByteArray signature = call.toLatin1() + "()";
            // The return type is compared before the call, since Q_RETURN_ARG needs a matching
            // type. When no method fits or the call fails, the text from the steps above stays.
            const int method = object->metaObject()->indexOfMethod(signature.constData());
            QString result;
            if (method >= 0 && object->metaObject()->method(method).returnMetaType()
                                   == QMetaType::fromType<QString>()
                && QMetaObject::invokeMethod(object, call.toLatin1().constData(),
                                             Qt::DirectConnection, Q_RETURN_ARG(QString, result)))
                text = result;
        }
    }
    defaultText = text;
}

QVariant MetaDescription::getValue()
{
    const QMetaProperty property = metaProperty();
    if (!property.isValid()) {
        qDebug() << "ERROR getValue of" << name;
        return QVariant();
    }
    return property.read(object);
}

bool MetaDescription::setValue(QVariant const& value)
{
    const QMetaProperty property = metaProperty();
    // An invalid property is not writable either, so a missing object ends here.
    if (!property.isWritable())
        return false;
    // Flags skip the check, because a combination of them need not have a key of its own.
    if (property.isEnumType() && !property.isFlagType()) {
        // Only a value that names a choice is one: a stored 7 among three choices
        // would be written back as an empty text and act as none of them.
        bool known = false;
        const int choice = enumChoice(property.enumerator(), value, known);
        return known && property.write(object, choice);
    }
    return property.write(object, value);
}

bool MetaDescription::isNumber() const
{
    return typeName == QLatin1String("int") || typeName == QLatin1String("float")
        || typeName == QLatin1String("double");
}

bool MetaDescription::isFiniteNumberText(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value);
}

bool MetaDescription::setTextValue(QString text)
{
    // The setters clamp, and a NaN compares with no limit: it would be stored as one.
    if (isNumber() && !isFiniteNumberText(text))
        return false;
    if (isPointOrSize(typeName)) {
        double x = 0;
        double y = 0;
        if (!parsePointOrSize(text, x, y))
            return false;
        // Fractions are cut toward zero: "3.7,4.2" becomes QPoint(3, 4).
        if (typeName == QLatin1String("QPoint"))
            return setValue(QPoint(int(x), int(y)));
        if (typeName == QLatin1String("QPointF"))
            return setValue(QPointF(x, y));
        return setValue(QSize(int(x), int(y)));
    }
    // The text goes on unconverted: setValue matches it against enumeration keys, and for other
    // types the property's write converts it or returns false.
    return setValue(QVariant(text));
}

QString MetaDescription::valueText()
{
    const QVariant value = getValue();
    // QVariant has no text form for points and sizes; write what setTextValue reads.
    if (typeName == QLatin1String("QPointF")) {
        // Six significant digits are kept, so 1234.5678 is written as "1234.57".
        const QPointF p = value.toPointF();
        return QString::number(p.x(), 'g', 6) + ',' + QString::number(p.y(), 'g', 6);
    }
    if (typeName == QLatin1String("QPoint")) {
        const QPoint p = value.toPoint();
        return QString::number(p.x()) + ',' + QString::number(p.y());
    }
    if (typeName == QLatin1String("QSize")) {
        const QSize s = value.toSize();
        return QString::number(s.width()) + ',' + QString::number(s.height());
    }
    return value.toString();
}

void MetaDescription::setDefault()
{
    if (!hasDefault)
        return;
    const QMetaProperty property = metaProperty();
    if (property.isResettable())
        property.reset(object);
    const QString current = valueText();
    if (current != defaultText)
        defaultText = current;
    setTextValue(defaultText);
    emit valueChanged(getValue());
}

void MetaDescription::valueChangedSlot()
{
    // The slot takes no argument, so the value is read from the property, whatever the notify
    // signal carries.
    emit valueChanged(getValue());
}
