/*
 * Checks the theme layer: parsing of theme text, building of the application's style sheet, and
 * the icons, callbacks and settings that follow a change of theme. The cases share one StyleHelper
 * and the application-wide style sheet, and Qt Test runs them from top to bottom, so their order
 * counts. The first case needs a helper without a theme, a later one registers the files that the
 * cases after it select from, and the last leaves a custom value behind. A theme selected in one
 * case stays in force for the next until that one selects its own.
 */
#include "support/TestMain.h"

#include "core/platform/SystemColorScheme.h"
#include "core/settings/AbstractSettings.h"
#include "widgets/media/MediaHelper.h"
#include "widgets/theme/StyleHelper.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <memory>

// Settings with one value, reached by name like the real settings objects.
class FakeSettings : public AbstractSettings
{
    Q_OBJECT
public:
    // The link between setting and theme tested below works by property name, so no descriptor is
    // needed.
    AbstractMetaDescriptor* metaDescriptor() override { return nullptr; }
    QVariant getValue(QString name, QVariant defaultValue) override
    {
        // Any other name gets the caller's default back; for "ColorTheme" the default is ignored.
        return name == "ColorTheme" ? value : defaultValue;
    }
    // Stores the new value whatever the name is, as there is one value, while the signal carries
    // the name that was passed in.
    bool setValue(QString name, QVariant newValue) override
    {
        value = newValue;
        // Emitted after the store, so a listener that reads the setting back from its slot gets
        // the new value. It is emitted for an unchanged value too.
        emit propertyChanged(name);
        return true;
    }
    // Public so that a case can change the value without a signal and then emit propertyChanged
    // with a name of its choice.
    QVariant value = QVariant::fromValue(StyleHelper::System);
};

// Exposes the theme-file parser.
class ThemeParser : public StyleHelper
{
public:
    using StyleHelper::parseTheme;
};

// A slot ending in _data fills the table for the slot named without that ending, which then runs
// once per row and reads its columns with QFETCH.
class TestTheme : public QObject
{
    Q_OBJECT

private:
    // The shared helper, fetched in initTestCase; it is not owned here and must not be deleted.
    StyleHelper* style = nullptr;

    // Gives the colour an icon is drawn in: the first fully opaque pixel, searched row by row from
    // the top left, not the pixel in the middle. Smoothed edges are partly transparent and are
    // passed over, so the result is the plain ink colour and can be compared exactly.
    static QColor pixelAtCentre(const QIcon& icon)
    {
        const QImage image = icon.pixmap(24, 24).toImage();
        // The drawings are strokes; find any opaque pixel.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() == 255)
                    return image.pixelColor(x, y);
        // An icon without an opaque pixel gives an invalid colour, which equals none of the
        // expected ones, so the comparison in the calling case fails.
        return QColor();
    }

private slots:
    void initTestCase()
    {
        // Set before the helper is first asked for. The next case expects exactly this font in the
        // helper's values: 15 pixels become "15px".
        QFont font("Open Sans SemiCondensed");
        font.setPixelSize(15);
        QApplication::setFont(font);
        style = StyleHelper::Instance();
        // A second call must return the same object, because the cases mix this pointer with the
        // static functions.
        QCOMPARE(StyleHelper::Instance(), style);
    }

    // Must stay ahead of the first selectTheme call, since it checks the state in which no theme
    // has been chosen.
    void beforeAnyThemeOnlyCustomValuesAnswer()
    {
        QCOMPARE(StyleHelper::ThemeValue("--n-min-btn-size"), QString("16px"));
        QCOMPARE(StyleHelper::ThemeValue("--n-min-height"), QString("20.8px"));
        QCOMPARE(StyleHelper::ThemeValue("--n-font-size"), QString("15px"));
        // The family is expected in single quotes, which keep a name with blanks together in a
        // style sheet.
        QCOMPARE(StyleHelper::ThemeValue("--n-font-family"),
                 QString("'%1'").arg(QApplication::font().family()));
        // A token that nobody has defined yet gives the default passed by the caller.
        QCOMPARE(StyleHelper::ThemeColor("--n-bg", Qt::red), QColor(Qt::red));
        QCOMPARE(style->currentTheme(), QString());
        QVERIFY(!style->isDark());
        // The enum must be found by its registered name as well, not just through its C++ type.
        QVERIFY(QMetaType::fromName("ColorThemeEnum").isValid());
    }

    void parsesThemeFiles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The lines around the token, an opening and a closing brace with CRLF line ends, must not
        // disturb it, and the semicolon is not part of the value.
        QTest::newRow("block and terminator") << ":root {\r\n  --n-bg: #FFF;\r\n}\r\n" << "--n-bg"
                                              << "#FFF";
        // The quotes belong to the value, so it can be put into url(...) as it stands.
        QTest::newRow("quotes kept") << "--n-close: \":/icons/close.svg\";" << "--n-close"
                                     << "\":/icons/close.svg\"";
        QTest::newRow("later wins") << "--n-a: #1;\n--n-a: #2;" << "--n-a" << "#2";
        // The separator is a colon followed by a blank. This line has a colon alone, so no value
        // comes out of it.
        QTest::newRow("no blank after colon") << "--n-a:#1;" << "--n-a" << "";
        // With the separator in it twice the line gives no value at all, neither "#1" nor "#1:
        // #2".
        QTest::newRow("second separator") << "--n-a: #1: #2;" << "--n-a" << "";
    }

    void parsesThemeFiles()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Looking up an absent key gives a null text, and a null QString equals an empty one. The
        // rows that expect "" therefore pass both for a dropped token and for one with an empty
        // value.
        QCOMPARE(ThemeParser::parseTheme(text).value(key), value);
    }

    // Registers the files used by the cases below, so it has to run before them.
    void compiledInThemesDefineTheSameTokens()
    {
        style->addStyleFile(":/themes/nt.theme.css");
        style->addStyleFile(":/resources/css/style.css");
        style->addThemeFile(":/themes/light.css", "light");
        style->addThemeFile(":/themes/dark.css", "dark");
        // Must come before the call that prints the message. Qt Test also fails the case if the
        // announced message does not arrive.
        QTest::ignoreMessage(QtDebugMsg, "STYLE FILE NOT ADDED \":/themes/missing.css\"");
        style->addStyleFile(":/themes/missing.css");
        style->addThemeFile(":/themes/missing.css", "missing");
        // The names come back sorted, "dark" first although "light" was added first, and a theme
        // whose file does not exist is left out.
        QCOMPARE(style->themes(), (QStringList{"dark", "light"}));

        style->selectTheme("light");
        QCOMPARE(StyleHelper::ThemeColor("--n-accent"), QColor("#7AC"));
        QCOMPARE(StyleHelper::ThemeValue("--n-close"), QString("\":/icons/close.svg\""));
        style->selectTheme("dark");
        QCOMPARE(StyleHelper::ThemeColor("--n-bg"), QColor("#222"));
        QCOMPARE(StyleHelper::ThemeValue("--n-check"), QString("\":/icons/check-dark.svg\""));
        // The token exists but holds a path, which is no colour, so the result is invalid. The
        // default, red, is for tokens that are missing, as the next check shows.
        QVERIFY(!StyleHelper::ThemeColor("--n-check", Qt::red).isValid());
        QCOMPARE(StyleHelper::ThemeColor("--n-nothing", Qt::red), QColor(Qt::red));
        QCOMPARE(StyleHelper::MainColor(), QColor(Qt::white));
    }

    void builtSheetHasTokensReplacedAndAppFileFirst()
    {
        style->selectTheme("light");
        const QString sheet = qApp->styleSheet();
        // Of two equally specific rules in a Qt style sheet the later one wins, so the order in
        // which the files are joined decides how widgets look.
        QVERIFY(sheet.indexOf("The application's own objects")
                < sheet.indexOf("Stock widgets"));
        // This is a search for part of a text, so a longer name that starts with the token would
        // fail the check too.
        QVERIFY(!sheet.contains("--n-bg"));
        QVERIFY(!sheet.contains("--n-accent"));
        QVERIFY(sheet.contains("url(\":/icons/check.svg\")"));
        // These two names are expected to remain in the finished text, unlike the tokens above,
        // which were replaced by values.
        QVERIFY(sheet.contains("--n-alt-text-color"));
        QVERIFY(sheet.contains("--n-sub-background"));
        // Rules for these object names must reach the sheet; the second argument of QVERIFY2
        // prints the name that is missing.
        for (const char* name : {"#page", "#NTMainWindow", "#mainTabs", "#buttonLeft",
                                 "#visibilityCheckBox", "#propertyHeaderLabel",
                                 "#propertyCategoryLabel", "#menulike", "#scrollWithButtons",
                                 "#normalTabWidget", "#transparentTable", "#subtext",
                                 "#graytext", "#linkButton", "#accent2", "#positive",
                                 "#negative", "#panel"})
            QVERIFY2(sheet.contains(name), name);
        style->selectTheme("dark");
        QVERIFY(qApp->styleSheet().contains("url(\":/icons/check-dark.svg\")"));
    }

    void unknownNameOnlyEmitsChanged()
    {
        style->selectTheme("light");
        const QString sheet = qApp->styleSheet();
        // Created after the first selection, which is therefore not counted.
        QSignalSpy changed(style, &StyleHelper::changed);
        // Theme names are matched with their case, so "Dark" is unknown. Theme, dark flag and
        // sheet stay as they were, yet changed is emitted.
        style->selectTheme("Dark");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(style->currentTheme(), QString("light"));
        QVERIFY(!style->isDark());
        QCOMPARE(qApp->styleSheet(), sheet);
        style->selectTheme("light");
        style->selectTheme("light");
        // Selecting the theme that is already current emits as well: one for "Dark" and two for
        // "light" make three.
        QCOMPARE(changed.count(), 3);
    }

    // Both rows load the same dark file, so the differing flags can come only from the name:
    // "DarkBlue" counts as dark, "Night" does not.
    void darkFlagAndStyleFollowTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dark");
        QTest::newRow("DarkBlue") << "DarkBlue" << true;
        QTest::newRow("Night") << "Night" << false;
    }

    void darkFlagAndStyleFollowTheName()
    {
        QFETCH(QString, name);
        QFETCH(bool, dark);
        // The added names stay registered for the rest of the run, so the full list of themes has
        // to be compared before this case.
        style->addThemeFile(":/themes/dark.css", name);
        style->selectTheme(name);
        QCOMPARE(style->isDark(), dark);
        // A platform may lack the wanted style. The expectation goes through the same fallback, so
        // the case does not depend on the installed styles.
        const QString wanted = StyleHelper::StyleKeyFor(dark ? "Fusion" : "windowsvista",
                                                        QStyleFactory::keys());
        // Without a sheet the application's own style shows through.
        qApp->setStyleSheet(QString());
        // A style's own name and its factory key can differ in case, as "fusion" and "Fusion" do.
        QCOMPARE(QApplication::style()->name().toLower(), wanted.toLower());
        // Selecting a theme builds the sheet again that was emptied above.
        style->selectTheme("light");
    }

    void styleKeyFallsBackToContainedKey_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << "Fusion" << QStringList{"Windows", "Fusion"} << "Fusion";
        // No key equals "windowsvista", but "Windows" is contained in it when case is ignored, so
        // it is preferred to "Fusion", which stands first.
        QTest::newRow("contained") << "windowsvista" << QStringList{"Fusion", "Windows"}
                                   << "Windows";
        // Neither key is contained in the wanted name, so the first one is taken.
        QTest::newRow("first") << "windowsvista" << QStringList{"Fusion", "Other"} << "Fusion";
        QTest::newRow("none") << "Fusion" << QStringList{} << "";
    }

    void styleKeyFallsBackToContainedKey()
    {
        QFETCH(QString, wanted);
        QFETCH(QStringList, keys);
        QFETCH(QString, expected);
        QCOMPARE(StyleHelper::StyleKeyFor(wanted, keys), expected);
    }

    // The last argument of Link tells whether the callback also runs at once. The list is declared
    // before both owners and so outlives them, which the callbacks need because they hold a
    // reference to it.
    void restyleCallbacksRunInOrderUntilOwnerDies()
    {
        QStringList calls;
        // Without an owner nothing is linked or run, even though an immediate run is asked for:
        // "null" does not turn up in any list below.
        StyleHelper::Link(nullptr, [&] { calls << "null"; }, true);
        auto first = std::make_unique<QObject>();
        QObject second;
        StyleHelper::Link(first.get(), [&] { calls << "first"; }, false);
        StyleHelper::Link(&second, [&] { calls << "second"; }, true);
        QCOMPARE(calls, QStringList{"second"});
        style->selectTheme("dark");
        // A theme change runs the callbacks in the order of linking, so "first" precedes "second"
        // although "second" had its immediate run earlier.
        QCOMPARE(calls, (QStringList{"second", "first", "second"}));
        // The end of the owner ends its link; the next change adds one more "second" and nothing
        // else.
        first.reset();
        style->selectTheme("light");
        QCOMPARE(calls, (QStringList{"second", "first", "second", "second"}));
        // Drops the links still in place, so the following selection leaves the list at four
        // entries.
        StyleHelper::Clean();
        style->selectTheme("light");
        QCOMPARE(calls.size(), 4);
    }

    void themedIconsRecolourForDarkTheme()
    {
        style->selectTheme("light");
        QPushButton button;
        StyleHelper::SetButtonIcon(&button, "qrc:/icons/close.svg");
        // In the light theme the button gets the very icon MediaHelper keeps for the file, not a
        // recoloured copy, and "qrc:/" and ":/" lead to the same one.
        QCOMPARE(button.icon().cacheKey(), MediaHelper::icon(":/icons/close.svg").cacheKey());
        QCOMPARE(pixelAtCentre(button.icon()), QColor("#303030"));
        style->selectTheme("dark");
        // The button was not touched again: the theme change itself replaced its icon.
        QCOMPARE(pixelAtCentre(button.icon()), QColor(Qt::white));

        QAction action;
        // The given colour is for the dark theme. In the light theme the icon shows the ink of its
        // drawing, as the check after the next selection proves.
        style->setMenuActionIcon(&action, ":/icons/home.svg", "#0CF");
        QCOMPARE(pixelAtCentre(action.icon()), QColor("#00CCFF"));
        style->selectTheme("light");
        QCOMPARE(pixelAtCentre(action.icon()), QColor("#303030"));
        QCOMPARE(pixelAtCentre(StyleHelper::ColoredIcon(":/icons/home.svg")), QColor("#303030"));

        QPushButton none;
        StyleHelper::SetButtonIcon(&none, QString());
        QVERIFY(none.icon().isNull());
    }

    // The icon is square and takes the shorter side of the label: 10 by 12 gives 10 by 10. That
    // size is kept for later theme changes, so the label's growth to 40 by 40 has no effect.
    void labelIconTakesLabelSizeAtTimeOfCall()
    {
        QLabel label;
        label.resize(10, 12);
        StyleHelper::SetLabelIcon(&label, ":/icons/folder.svg");
        label.resize(40, 40);
        style->selectTheme("dark");
        QCOMPARE(label.pixmap().deviceIndependentSize().toSize(), QSize(10, 10));
        style->selectTheme("light");
    }

    // The token is looked up again at each theme change. Unlike a fixed colour it also applies in
    // the light theme, where #7AC is #77AACC.
    void tokenColouredIconFollowsTheme()
    {
        QPushButton button;
        style->selectTheme("light");
        style->setButtonIconThemeColor(&button, ":/icons/check.svg", "--n-accent");
        QCOMPARE(pixelAtCentre(button.icon()), QColor("#77AACC"));
        style->selectTheme("dark");
        QCOMPARE(pixelAtCentre(button.icon()), QColor("#115599"));
    }

    void menuIconsMadeVisible()
    {
        QMenu menu;
        QAction* action = menu.addAction("a");
        action->setIconVisibleInMenu(false);
        StyleHelper::ShowIconsInMenu(&menu);
        QVERIFY(action->isIconVisibleInMenu());
        // A null menu must be accepted and ignored.
        StyleHelper::ShowIconsInMenu(nullptr);
    }

    void themeFollowsSetting_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("platform");
        QTest::addColumn<QString>("theme");
        const QVariant system = QVariant::fromValue(StyleHelper::System);
        QTest::newRow("system dark") << system << int(SystemColorScheme::Dark) << "dark";
        QTest::newRow("system light") << system << int(SystemColorScheme::Light) << "light";
        // An unknown platform scheme counts as light.
        QTest::newRow("system unknown") << system << int(SystemColorScheme::Unknown) << "light";
        // A bare number 0 is taken like the System value, so the dark platform decides.
        QTest::newRow("plain zero") << QVariant(0) << int(SystemColorScheme::Dark) << "dark";
        QTest::newRow("light") << QVariant::fromValue(StyleHelper::Light)
                               << int(SystemColorScheme::Dark) << "light";
        QTest::newRow("dark") << QVariant::fromValue(StyleHelper::Dark)
                              << int(SystemColorScheme::Light) << "dark";
        // A text counts as dark if it contains "dark" in any case; other texts give light,
        // whatever the platform reports.
        QTest::newRow("text naming dark") << QVariant("MyDarkTheme")
                                          << int(SystemColorScheme::Light) << "dark";
        QTest::newRow("other text") << QVariant("blue") << int(SystemColorScheme::Dark)
                                    << "light";
    }

    void themeFollowsSetting()
    {
        QFETCH(QVariant, value);
        QFETCH(int, platform);
        QFETCH(QString, theme);
        QCOMPARE(StyleHelper::ThemeForSetting(value, platform), theme);
    }

    void interlinkedSettingFollowsPlatformOnlyAtSystem()
    {
        SystemColorScheme* scheme = SystemColorScheme::Instance();
        SystemColorScheme::Scheme platform = SystemColorScheme::Light;
        // The detector refers to a local variable, while the scheme object outlives this case. It
        // therefore has to be removed at the end.
        scheme->setDetector([&platform] { return platform; });
        FakeSettings settings;
        // Linking applies the setting at once, so the theme is right before any signal arrives.
        StyleHelper::InterlinkTheme(&settings, "ColorTheme");
        QCOMPARE(style->currentTheme(), QString("light"));

        platform = SystemColorScheme::Dark;
        scheme->refresh();
        QCOMPARE(style->currentTheme(), QString("dark"));

        settings.setValue("ColorTheme", QVariant::fromValue(StyleHelper::Light));
        QCOMPARE(style->currentTheme(), QString("light"));
        // The platform goes to light and back to dark, so there is a real change to report. With
        // the setting at Light it must have no effect.
        platform = SystemColorScheme::Light;
        scheme->refresh();
        platform = SystemColorScheme::Dark;
        scheme->refresh();
        QCOMPARE(style->currentTheme(), QString("light"));

        // Other properties do not touch the theme.
        settings.value = QVariant::fromValue(StyleHelper::Dark);
        // The stored value is already Dark here, but the signal names another property, so the
        // theme stays light until the right name is emitted.
        emit settings.propertyChanged("Language");
        QCOMPARE(style->currentTheme(), QString("light"));
        emit settings.propertyChanged("ColorTheme");
        QCOMPARE(style->currentTheme(), QString("dark"));
        scheme->setDetector({});
    }

    void platformSchemeFollowsPalette()
    {
        SystemColorScheme* scheme = SystemColorScheme::Instance();
        // Without a detector the scheme is expected to be unknown; the case above has removed its
        // own.
        QCOMPARE(scheme->colorScheme(), SystemColorScheme::Unknown);

        QPalette dark;
        dark.setColor(QPalette::Window, QColor("#202020"));
        dark.setColor(QPalette::WindowText, QColor("#EEEEEE"));
        QPalette light;
        light.setColor(QPalette::Window, QColor("#F0F0F0"));
        light.setColor(QPalette::WindowText, QColor("#101010"));
        QCOMPARE(SystemColorScheme::FromPalette(dark), SystemColorScheme::Dark);
        QCOMPARE(SystemColorScheme::FromPalette(light), SystemColorScheme::Light);

        // A real desktop reports its palette; follow changes of it end to end.
        const QPalette original = QApplication::palette();
        // Reads the application's palette afresh at each call, so the palettes set below reach the
        // theme.
        scheme->setDetector(
            [] { return SystemColorScheme::FromPalette(QGuiApplication::palette()); });
        FakeSettings settings;
        StyleHelper::InterlinkTheme(&settings, "ColorTheme");
        QApplication::setPalette(dark);
        // The palette change may arrive through the event loop, so the check is repeated until it
        // holds or times out.
        QTRY_COMPARE(style->currentTheme(), QString("dark"));
        QApplication::setPalette(light);
        QTRY_COMPARE(style->currentTheme(), QString("light"));
        QApplication::setPalette(original);
        scheme->setDetector({});
    }

    void customValueWinsOverThemeUntilNextSelection()
    {
        // Last: custom values cannot be taken back.
        style->selectTheme("light");
        // Lookups see the custom value at once, but the finished sheet keeps the old colour until
        // the next selection builds it anew. There the custom value also beats the dark theme's
        // own #222.
        style->setCustomValue("--n-bg", "#123456");
        QCOMPARE(StyleHelper::ThemeColor("--n-bg"), QColor("#123456"));
        QVERIFY(!qApp->styleSheet().contains("#123456"));
        style->selectTheme("dark");
        QCOMPARE(StyleHelper::ThemeColor("--n-bg"), QColor("#123456"));
        QVERIFY(qApp->styleSheet().contains("#123456"));
    }
};

TARVEX_TEST_MAIN(TestTheme)
#include "tst_theme.moc"
