/*
 * Builds each settings class listed in a table of factories and checks its Qt meta information and
 * behaviour, one data row per class. The table's index is the only thing passed as test data: the
 * data functions emit it, and the test functions fetch it to build a fresh object in a shared
 * temporary folder. One test works the other way round and scans the source headers, so that the
 * table itself is checked for completeness. The Russian translators have to be loaded in
 * initTestCase before the text checks can look anything up.
 */
#include "support/TestMain.h"

#include "app/TarvexSettings.h"
#include "core/settings/AbstractMetaDescription.h"
#include "core/settings/AbstractMetaDescriptor.h"
#include "core/settings/MetaDescription.h"
#include "core/settings/SettingsWithLanguage.h"
#include "devices/belt/BeltSigningSettings.h"
#include "devices/dongle/Settings3x6.h"
#include "devices/processing/DeviceSettings.h"
#include "devices/virtual/VirtualDevicesSettings.h"
#include "display/scene/VisualDeviceItem.h"
#include "display/scene/VisualSetup.h"
#include "frame/experiment/ExperimentInfo.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"
#include "frame/studio/AbstractStudioSettings.h"
#include "hrv/experiment/Experiment.h"
#include "live/page/AbstractGridSettings.h"
#include "sync/NetworkSyncSettings.h"
#include "tracking/files/QuendorExperiment.h"
#include "tracking/settings/PageQuendorSettings.h"
#include "tracking/settings/QuendorModelSettings.h"
#include "video/network/NetworkCameraManagerSettings.h"
#include "video/network/NetworkCameraSettings.h"
#include "video/settings/CameraSettings.h"
#include "viewer/page/PageViewRecordSettings.h"
#include "viewer/report/RecordSpectralExportSettings.h"

#include <QDirIterator>
#include <QMetaClassInfo>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// One row of the table. The factory runs only when a test asks for the object, so listing a class
// here constructs nothing.
struct SettingsClass
{
    // Must be spelled exactly like the C++ class: it is compared with names read from the headers
    // and with "NetworkSyncSettings" in the protection test, and it is also the label of the data
    // row.
    const char* name;
    // Whether a settings editor shows it, so that its texts reach the user.
    bool edited;
    // Returns a new object that the caller owns. Factories whose class takes no file path ignore
    // the folder.
    std::function<NTSettings*(const QString& folder)> make;
};

// Every settings class of the application, made on a file of its own.
const QList<SettingsClass>& settingsClasses()
{
    // Built once, on the first call, and constant afterwards, so an index handed out as test data
    // still means the same class when the test function fetches it.
    static const QList<SettingsClass> classes = {
        {"DeviceSettings", true,
         [](const QString& f) { return new DeviceSettings(f + "/dev.xml"); }},
        {"VirtualDevicesSettings", true,
         [](const QString& f) { return new VirtualDevicesSettings(f + "/gen.xml"); }},
        {"Settings3x6", true, [](const QString& f) { return new Settings3x6(f + "/grid.xml"); }},
        // Keys are never shown or written by the program.
        {"BeltSigningSettings", false,
         [](const QString& f) { return new BeltSigningSettings(f + "/keys.xml"); }},
        // Written by the live page and read by the viewer, never edited as settings.
        {"ExperimentInfo", false,
         [](const QString& f) { return new ExperimentInfo(f + "/e.exml"); }},
        // The ECG viewers and the live belt page edit experiments in property lists.
        {"ExperimentBase", true,
         [](const QString& f) { return new ExperimentBase(f + "/base.edf.settings", false); }},
        {"Experiment", true,
         [](const QString& f) { return new Experiment(f + "/rec.edf", false); }},
        {"AbstractStudioSettings", true,
         [](const QString& f) { return new AbstractStudioSettings(f + "/studio.xml"); }},
        {"AbstractGridStudioSettings", true,
         [](const QString& f) { return new AbstractGridStudioSettings(f + "/grid.xml"); }},
        {"CameraSettings", true,
         [](const QString& f) { return new CameraSettings(f + "/camera.xml"); }},
        {"NetworkCameraSettings", true,
         [](const QString&) { return new NetworkCameraSettings(); }},
        {"NetworkCameraManagerSettings", true,
         [](const QString& f) { return new NetworkCameraManagerSettings(f + "/cams.xml"); }},
        {"NetworkSyncSettings", true,
         [](const QString& f) { return new NetworkSyncSettings(f + "/sync.xml"); }},
        {"PageViewRecordSettings", true,
         [](const QString& f) { return new PageViewRecordSettings(f + "/view.xml"); }},
        {"QuendorModelSettings", true,
         [](const QString&) { return new QuendorModelSettings(); }},
        {"PageQuendorSettings", true,
         [](const QString& f) { return new PageQuendorSettings(f + "/quendor.xml"); }},
        // Written by the tracker and the camera panel, never edited as settings.
        {"QuendorExperiment", false,
         [](const QString& f) { return new QuendorExperiment(f + "/quendor.exp"); }},
        {"RecordSpectralExportSettings", true,
         [](const QString& f) { return new RecordSpectralExportSettings(f + "/spectral.xml"); }},
        {"TarvexSettings", true,
         [](const QString& f) { return new TarvexSettings(f + "/app.xml"); }},
        {"AbstractGridSettings", true,
         [](const QString& f) { return new AbstractGridSettings(f + "/PageLive.xml"); }},
        {"VisualSetup", true,
         [](const QString& f) { return new VisualSetup(f + "/VisualPageLive.xml"); }},
        // Placed through the scene widget's menus; no settings editor shows an item.
        {"VisualDeviceItem", false, [](const QString&) { return new VisualDeviceItem(); }},
        {"SettingsWithLanguage", true,
         [](const QString& f) {
             return new SettingsWithLanguage(f + "/lang.xml", true, {"en-US", "ru-RU"});
         }},
    };
    return classes;
}

// Keys of the class info a property may carry; "Icon" may also be followed by a key of
// the property's enumeration.
const QSet<QString> KnownKeys = {
    "Editable",   "NotVisible", "DisplayName", "DefaultOverride", "Default",  "VisibleBound",
    "VisibleBinded", "Minimum", "Prefix",      "Suffix",          "Maximum",  "Step",
    "Description", "Placeholder", "Precision", "Suggestions",     "SpecialType", "Category",
    "Priority",   "NoDefault",  "ReadOnly",    "Icon",            "IconSize", "MinWidth",
    "Protected"};

// Compares the type name as text, so a number declared with another type name is not treated as
// one and gets no limit check.
bool isNumber(const AbstractMetaDescription* d)
{
    return d->typeName == "int" || d->typeName == "double" || d->typeName == "float";
}

} // namespace

// One table over every settings class: what its class info says must hold together
// (keys of real properties, bounds naming real properties and values, limits that
// clamp), every text the settings editor shows must have its Russian form, and no
// settings class of src/ may be missing from the table.
class TestAllSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Kept as shared pointers because a QTranslator is a QObject and cannot be copied, while a
    // QList needs elements that can be.
    QList<std::shared_ptr<QTranslator>> russian;

    // Asks the loaded translators directly instead of going through tr(), so the result does not
    // depend on which language is installed in the application. One translator knowing the text
    // under that context is enough; an empty answer counts as no translation.
    bool hasRussian(const QString& context, const QString& text) const
    {
        // The byte arrays are named locals because translate() takes plain char pointers, which
        // have to stay valid through the whole loop.
        const QByteArray c = context.toUtf8();
        const QByteArray t = text.toUtf8();
        for (const auto& translator : russian) {
            if (!translator->translate(c.constData(), t.constData()).isEmpty())
                return true;
        }
        return false;
    }

    // Reads the "row" column of the current data row, so it can only be called from a test
    // function whose _data function has called rows(). The unique_ptr takes over the raw pointer
    // from the factory, so the object is destroyed even when a failed check returns early from the
    // test.
    std::unique_ptr<NTSettings> make() const
    {
        QFETCH(int, row);
        return std::unique_ptr<NTSettings>(settingsClasses().at(row).make(dir.path()));
    }

private slots:
    // Qt Test runs this before the other test functions and skips them if it fails. With no
    // translation found it therefore stops here, instead of reporting every shown text as
    // untranslated.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QDirIterator it(":/translations", {"*_ru-RU.qm"}, QDir::Files);
        while (it.hasNext()) {
            auto translator = std::make_shared<QTranslator>();
            QVERIFY(translator->load(it.next()));
            russian << translator;
        }
        QVERIFY(!russian.isEmpty());
    }

    // Runs once, without data rows, because it compares the table as a whole with the header
    // files.
    void everySettingsClassIsInTheTable()
    {
        // Classes deriving, directly or not, from NTSettings, as the headers declare them.
        QMap<QString, QString> baseOf;
        // Used only for the failure message, to point to the header of the class that is not
        // listed.
        QMap<QString, QString> fileOf;
        // Captures the class name and its first public base: "class TestAllSettings : public
        // QObject" would give TestAllSettings and QObject. A forward declaration has no colon
        // after the name and does not match.
        const QRegularExpression declaration("class\\s+(\\w+)\\s*:\\s*public\\s+(\\w+)");
        QDirIterator it(TARVEX_TEST_SOURCE_DIR "/../../src", {"*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch& m : declaration.globalMatch(text)) {
                baseOf.insert(m.captured(1), m.captured(2));
                fileOf.insert(m.captured(1), QDir::cleanPath(file.fileName()));
            }
        }
        QSet<QString> listed;
        for (const SettingsClass& entry : settingsClasses())
            listed << entry.name;
        // Climbs from the direct base until it reaches NTSettings or a name that no scanned header
        // declares, such as a Qt class. If B derives from NTSettings and A from B, A starts at B,
        // moves on to NTSettings and so has to be listed. B has to be listed as well, since
        // intermediate classes are not exempt.
        for (auto c = baseOf.cbegin(); c != baseOf.cend(); ++c) {
            QString base = c.value();
            while (base != "NTSettings" && baseOf.contains(base))
                base = baseOf.value(base);
            if (base == "NTSettings")
                QVERIFY2(listed.contains(c.key()),
                         qPrintable(fileOf.value(c.key()) + ": add " + c.key()
                                    + " to the table of this test"));
        }
    }

    // Qt Test pairs a function with the one of the same name plus "_data" and calls the latter
    // first to fill the rows. Without this pair the QFETCH in make() would have no column to read.
    void classInfoNamesRealPropertiesAndKeys_data() { rows(); }
    void classInfoNamesRealPropertiesAndKeys()
    {
        const std::unique_ptr<NTSettings> settings = make();
        const QMetaObject* meta = settings->metaObject();
        QStringList properties;
        // Starts at index 0 rather than at propertyOffset(), so inherited properties count too;
        // class info can refer to a property of a base class.
        for (int i = 0; i < meta->propertyCount(); ++i)
            properties << meta->property(i).name();
        for (int i = 0; i < meta->classInfoCount(); ++i) {
            const QString entry = meta->classInfo(i).name();
            bool known = false;
            // A class info name is a property name directly followed by a key, with no separator,
            // so a property name can be a prefix of another one. With properties Server and
            // ServerPort, the entry ServerPortMinimum first leaves "PortMinimum", which is no key;
            // the loop has to go on to ServerPort, which leaves "Minimum".
            for (const QString& property : std::as_const(properties)) {
                if (!entry.startsWith(property))
                    continue;
                const QString key = entry.mid(property.size());
                // Tested before the Icon prefix, so that "IconSize" is taken as a key of its own
                // and not as the icon of an enumeration value called Size.
                if (KnownKeys.contains(key)) {
                    known = true;
                } else if (key.startsWith("Icon")) {
                    const QMetaProperty p = meta->property(meta->indexOfProperty(
                        property.toLatin1().constData()));
                    // Stays false when the property is no enumeration, so an icon for a named
                    // value is accepted only where such a value can exist. The mid(4) below drops
                    // the word "Icon" and leaves the value's key.
                    bool isKey = false;
                    if (p.isEnumType())
                        p.enumerator().keyToValue(key.mid(4).toLatin1().constData(), &isKey);
                    known = isKey;
                }
                if (known)
                    break;
            }
            QVERIFY2(known, qPrintable(QString(meta->className()) + ": class info " + entry
                                       + " names no property and key"));
        }
    }

    void visibleBoundsNameRealPropertiesAndValues_data() { rows(); }
    void visibleBoundsNameRealPropertiesAndValues()
    {
        const std::unique_ptr<NTSettings> settings = make();
        AbstractMetaDescriptor* descriptor = settings->metaDescriptor();
        for (AbstractMetaDescription* d : descriptor->getProperties()) {
            // Each bound maps the name of another property to an expression over its values, in
            // which '|' separates alternatives, "&&" joins terms and a leading '!' negates one.
            for (auto it = d->visibleBounds.cbegin(); it != d->visibleBounds.cend(); ++it) {
                const QString where = d->name + " bound to " + it.key() + ":" + it.value();
                AbstractMetaDescription* bound = nullptr;
                // Looks among the described properties, not in the QMetaObject, so a bound to a
                // property without a description fails just like a misspelled name.
                for (AbstractMetaDescription* candidate : descriptor->getProperties()) {
                    if (candidate->name == it.key())
                        bound = candidate;
                }
                QVERIFY2(bound, qPrintable(where + ": no such property"));
                // Every term is checked on its own, whatever the operators around it: "A|!B&&C" is
                // split into "A" and "!B&&C", then into "!B" and "C", and A, B and C must each be
                // a value of the bound property.
                for (const QString& alternative : it.value().split('|')) {
                    for (QString term : alternative.split("&&")) {
                        if (term.startsWith('!'))
                            term.remove(0, 1);
                        // Only enumerations and bools have a fixed set of spellings to compare
                        // with. For a bound property of another type, the check ends at the
                        // property's existence.
                        if (bound->isEnumType()) {
                            bool ok = false;
                            bound->enumerator().keyToValue(term.toLatin1().constData(), &ok);
                            QVERIFY2(ok, qPrintable(where + ": " + term + " is no key"));
                        } else if (bound->typeName == "bool") {
                            QVERIFY2(term == "true" || term == "false", qPrintable(where));
                        }
                    }
                }
            }
        }
    }

    void numbersClampToTheirLimits_data() { rows(); }
    void numbersClampToTheirLimits()
    {
        const std::unique_ptr<NTSettings> settings = make();
        for (AbstractMetaDescription* d : settings->metaDescriptor()->getProperties()) {
            if (!isNumber(d) || !d->editable || (!d->hasMinimum && !d->hasMaximum))
                continue; // a plain number
            const QString name = d->name;
            // Limits come in pairs: a number has both or neither, because the steps below need
            // both ends of the range.
            QVERIFY2(d->hasMinimum && d->hasMaximum, qPrintable(name + ": one limit only"));
            QVERIFY2(d->minimum <= d->maximum, qPrintable(name));
            // A default text that is empty or not a number converts to 0, so in that case 0 itself
            // has to lie within the limits.
            const double fallback = d->defaultText.toDouble();
            QVERIFY2(fallback >= d->minimum && fallback <= d->maximum,
                     qPrintable(name + ": default " + d->defaultText + " outside the limits"));
            // The added 1 keeps the distance positive even when both limits are equal. For limits
            // 1 and 10 the span is 10, so the test writes 20 and expects 10 back, then writes -9
            // and expects 1.
            const double span = d->maximum - d->minimum + 1;
            // setValue has to report success here too: a value out of range is to be pulled to the
            // nearest limit, not refused.
            QVERIFY(d->setValue(d->maximum + span));
            QCOMPARE(d->getValue().toDouble(), d->maximum);
            QVERIFY(d->setValue(d->minimum - span));
            QCOMPARE(d->getValue().toDouble(), d->minimum);
            if (d->typeName != "int") {
                // The previous step left the value at the minimum, which is also the result
                // expected for NaN. Moving to the maximum first makes sure that the minimum read
                // back comes from the NaN and is not a leftover. NaN compares false with
                // everything, so it needs its own check besides the two limits; int cannot hold it
                // and is left out.
                QVERIFY(d->setValue(d->maximum));
                QVERIFY(d->setValue(std::nan("")));
                QCOMPARE(d->getValue().toDouble(), d->minimum);
            }
        }
    }

    // A server command may change any shown setting that is not protected: those that
    // govern the command server, the network, the update server, what is fetched or what
    // runs must carry the mark, and all of network sync does.
    void serverAndNetworkSettingsAreProtected_data() { rows(); }
    void serverAndNetworkSettingsAreProtected()
    {
        QFETCH(int, row);
        const QString className = settingsClasses().at(row).name;
        const std::unique_ptr<NTSettings> settings = make();
        const QMetaObject* meta = settings->metaObject();
        // The mark accepts no value but "true", so an entry such as "false" cannot stand there
        // looking like a deliberate exemption.
        for (int i = 0; i < meta->classInfoCount(); ++i) {
            const QString entry = meta->classInfo(i).name();
            if (entry.endsWith(AbstractMetaDescription::ProtectedKey))
                QVERIFY2(QString(meta->classInfo(i).value()) == "true",
                         qPrintable(entry + " must be \"true\""));
        }
        // Each anchor belongs to its own alternative: names starting with Server or Update, names
        // ending in one of the listed words, and names with Tool anywhere. Matching is case
        // sensitive, so CameraPort matches through "Port$", while PortName and Support do not.
        static const QRegularExpression governing(
            "^Server|^Update|Port$|Origins?$|Address$|Program$|Executable$|Tool");
        for (AbstractMetaDescription* d : settings->metaDescriptor()->getProperties()) {
            if (!d->editable)
                continue;
            // The requirement goes one way: a property outside these rules may carry the mark as
            // well without failing.
            const bool mustBe =
                className == "NetworkSyncSettings" || governing.match(d->name).hasMatch();
            if (mustBe)
                QVERIFY2(d->isProtected,
                         qPrintable(className + ": mark " + d->name + " Protected"));
        }
    }

    void shownTextsHaveRussianTranslations_data() { rows(); }
    void shownTextsHaveRussianTranslations()
    {
        // The row is fetched here as well as in make(), because the edited flag is needed before
        // an object is built. QSKIP leaves only the current row and the next class is still
        // tested.
        QFETCH(int, row);
        if (!settingsClasses().at(row).edited)
            QSKIP("no settings editor shows this class");
        const std::unique_ptr<NTSettings> settings = make();
        // Collected over the whole class and judged once at the end, so one run lists every
        // missing text instead of stopping at the first.
        QStringList missing;
        // An empty text puts nothing on the screen and needs no translation, which lets the calls
        // below pass optional texts without testing them first.
        auto need = [&](const QString& context, const QString& text, const QString& what) {
            if (!text.isEmpty() && !hasRussian(context, text))
                missing << what + " " + context + " \"" + text + "\"";
        };
        // Units are looked up without the surrounding blanks that only space them from the number:
        // a suffix " ms" needs a translation of "ms". A text starting with "!-" is exempt from the
        // lookup.
        auto unit = [&](QString text, const QString& what) {
            if (text.startsWith("!-"))
                return; // shown as written
            need("Generic", text.trimmed(), what);
        };
        for (AbstractMetaDescription* d : settings->metaDescriptor()->getProperties()) {
            if (!d->editable || !d->visible)
                continue; // the settings editor shows no row for it
            need("Generic", d->displayName, d->name + ": name");
            need("Generic", d->category, d->name + ": category");
            need("Generic", d->extraInfo.value("Description"), d->name + ": description");
            need("Generic", d->extraInfo.value("Placeholder"), d->name + ": placeholder");
            unit(d->suffix, d->name + ": suffix");
            unit(d->prefix, d->name + ": prefix");
            if (d->isEnumType()) {
                // Choices are looked up under the enumeration's own name as context, not under
                // "Generic", so the same key in two enumerations can have two translations.
                const QMetaEnum e = d->enumerator();
                for (int k = 0; k < e.keyCount(); ++k)
                    need(e.name(), e.key(k), d->name + ": choice");
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable("\n" + missing.join('\n')));
    }

private:
    // Passes the index rather than the factory, because an int is a type QTest can store in a
    // column without further registration. The column name must stay "row", as QFETCH finds it by
    // the name of the variable. The label given to newRow lets a single class be run from the
    // command line.
    static void rows()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < settingsClasses().size(); ++i)
            QTest::newRow(settingsClasses().at(i).name) << i;
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included below, after the class is complete.
TARVEX_TEST_MAIN(TestAllSettings)
#include "tst_allsettings.moc"
