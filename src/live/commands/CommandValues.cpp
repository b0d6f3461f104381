/*
 * Converts between the application's values and the JSON that commands exchange. Samples are cut
 * to hundredths on their way out, while settings go through NTSettings, whose MetaDescription for
 * a key decides whether it may be read or written and how its text is checked. Writing passes a
 * chain of refusals, each leaving its reason in the result and returning before the setting is
 * touched; only the last step, setTextValue, changes anything.
 */
#include "live/commands/CommandValues.h"

#include "core/server/HTWSCommand.h"
#include "core/settings/MetaDescription.h"
#include "core/settings/NTSettings.h"

#include <QMetaEnum>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace CommandValues {

QJsonValue sample(float value)
{
    // This has to come first: JSON has no NaN or infinity, and the clamp below would turn an
    // infinity into an ordinary limit value.
    if (!std::isfinite(value))
        return QJsonValue(QJsonValue::Null);
    // In float, as the samples are, so that -1.239 stays -1.23; the clamp keeps the
    // cut inside what a double holds exactly.
    const float limit = float(SampleLimit * 100.0);
    // A large finite value may overflow to infinity when multiplied by 100; the clamp brings that
    // back to the limit too, so 1e38 is sent as 20000000.
    const double hundredths = std::trunc(std::clamp(value * 100.0f, -limit, limit));
    // No "-0" in the JSON.
    return (hundredths == 0 ? 0.0 : hundredths) / 100.0;
}

bool writeSetting(NTSettings* settings, const QString& key, const QString& text,
                  QJsonObject& result)
{
    // Null settings take the same path as an unknown key.
    MetaDescription* description = settings ? settings->getPropertyByName(key) : nullptr;
    if (!description) {
        // Text from the caller is echoed at 64 characters at most, here and in the refusals below,
        // which keeps the answer short.
        result.insert(HTWSCommand::ErrorKey,
                      QStringLiteral("There is no setting '%1'").arg(key.left(64)));
        return false;
    }
    // Hidden keys hold the application's own state (open tabs, the last camera, ...).
    if (!description->visible || description->readOnly) {
        // A setting both hidden and read-only is reported as hidden.
        result.insert(HTWSCommand::ErrorKey,
                      QStringLiteral("The setting '%1' is %2: it holds the application's own "
                                     "state, which only the application changes")
                          .arg(description->name,
                               description->visible ? QStringLiteral("read-only")
                                                    : QStringLiteral("hidden")));
        return false;
    }
    if (description->isProtected) {
        result.insert(HTWSCommand::ErrorKey,
                      QStringLiteral("The setting '%1' is protected: it governs the command "
                                     "server, the network or what the application runs or "
                                     "fetches, so only the user can change it")
                          .arg(description->name));
        return false;
    }
    if (description->isNumber() && !MetaDescription::isFiniteNumberText(text)) {
        result.insert(HTWSCommand::ErrorKey,
                      QStringLiteral("The setting '%1' takes a number; '%2' is none")
                          .arg(description->name, text.left(64)));
        return false;
    }
    QString value = text;
    if (description->typeName == QLatin1String("bool")) {
        // The property would take any other text as yes.
        const QString word = text.trimmed().toLower();
        // Compared trimmed and in lower case, so " TRUE " passes and "yes" is refused.
        if (word != QLatin1String("true") && word != QLatin1String("false")
            && word != QLatin1String("1") && word != QLatin1String("0")) {
            result.insert(HTWSCommand::ErrorKey,
                          QStringLiteral("The setting '%1' takes true, false, 1 or 0; '%2' is "
                                         "none of them")
                              .arg(description->name, text.left(64)));
            return false;
        }
        // The setting gets one of two spellings whatever the caller wrote: "1" becomes "true", "0"
        // becomes "false".
        value = word == QLatin1String("true") || word == QLatin1String("1")
                    ? QStringLiteral("true")
                    : QStringLiteral("false");
    }
    if (!description->setTextValue(value)) {
        QString reason = QStringLiteral("The setting '%1' does not take '%2'")
                             .arg(description->name, text.left(64));
        // For a choice, the refusal lists the enumerator's key names, so the caller can correct
        // the value without another request.
        if (description->isEnumType()) {
            const QMetaEnum choices = description->enumerator();
            QStringList keys;
            for (int i = 0; i < choices.keyCount(); ++i)
                keys << QString::fromLatin1(choices.key(i));
            reason += QStringLiteral("; it takes one of ") + keys.join(QStringLiteral(", "));
        }
        result.insert(HTWSCommand::ErrorKey, reason);
        return false;
    }
    // Read back after the write instead of echoing the text.
    result.insert(QStringLiteral("value"), QJsonValue::fromVariant(settings->getValue(description->name)));
    return true;
}

QVariant readSetting(NTSettings* settings, const QString& key)
{
    MetaDescription* description = settings ? settings->getPropertyByName(key) : nullptr;
    // Read-only is not tested here: a visible read-only setting can be read although writeSetting
    // refuses it.
    if (!description || !description->visible || description->isProtected)
        return QVariant();
    return settings->getValue(key);
}

} // namespace CommandValues
