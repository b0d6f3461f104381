#include "app/AbstractStudioMain.h"
#include "app/TarvexWindow.h"

#include "core/app/AppHelper.h"
#include "core/language/LanguageContext.h"
#include "frame/studio/AbstractStudioModel.h"
#include "frame/studio/AbstractStudioSettings.h"
#include "widgets/accessibility/ApplicationAccessible.h"
#include "widgets/accessibility/ChoiceAccessible.h"
#include "widgets/accessibility/FieldAccessible.h"
#include "widgets/buttons/ToolTipNames.h"
#include "widgets/theme/StyleHelper.h"

#include <QApplication>
#include <QDebug>
#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>
#include <QTextOption>
#include <QTranslator>

#include <algorithm>

namespace {

const QString FontFolder = QStringLiteral(":/resources/fonts/OpenSans/");
const QString SemiCondensedFamily = QStringLiteral("Open Sans SemiCondensed");
const QString RegularFamily = QStringLiteral("Open Sans");

} // namespace

QPixmap AbstractStudioMain::SplashPixmap(const QString& path, QSize size, QRect versionRect)
{
    QPixmap pixmap(path);
    if (pixmap.isNull())
        return pixmap;
    pixmap = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x00CCFF));
    painter.drawText(QRectF(versionRect), AppHelper::appVersion(true),
                     QTextOption(Qt::AlignRight | Qt::AlignBottom));
    painter.end();
    return pixmap;
}

QString AbstractStudioMain::RegisterFonts()
{
    QStringList faces;
    QDirIterator it(FontFolder, {QStringLiteral("*.ttf")}, QDir::Files);
    while (it.hasNext())
        faces << it.next();
    // The semi-condensed faces first, so their family wins where both are shipped.
    std::sort(faces.begin(), faces.end(), [](const QString& a, const QString& b) {
        const bool semiA = a.contains(QLatin1String("SemiCondensed"));
        const bool semiB = b.contains(QLatin1String("SemiCondensed"));
        return semiA != semiB ? semiA : a < b;
    });
    for (const QString& face : std::as_const(faces)) {
        if (QFontDatabase::addApplicationFont(face) < 0)
            qDebug() << "Font not registered" << face;
    }
    const QStringList families = QFontDatabase::families();
    if (families.contains(SemiCondensedFamily))
        return SemiCondensedFamily;
    if (families.contains(RegularFamily))
        return RegularFamily;
    return QString();
}

QString AbstractStudioMain::InstallLanguage(const QString& settingsFile)
{
    QString code = LanguageContext::AutoDetectLanguage(settingsFile);
    // The translation files are keyed "en-US" and "ru-RU".
    code.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QString chosen = LanguageContext::setLanguage(code);
    // English is what Qt's texts are written in; any other language without its catalogue
    // leaves them in English, which the log says once.
    if (!InstallQtTranslation(chosen) && !chosen.startsWith(QStringLiteral("en")))
        qWarning() << "Qt's own texts stay in English: no catalogue for" << chosen;
    return chosen;
}

bool AbstractStudioMain::InstallQtTranslation(const QString& code)
{
    // Qt's own dialogs (file dialogs, message-box buttons, the fields' context menus) speak
    // the language too: the toolkit's catalogue beside the application, else the one
    // installed with Qt. "qt_" brings its parts along (the base and the media texts). The
    // few texts that catalogue lacks (a folder's type in file dialogs) are in the
    // program's own.
    static QStringList installed;
    const QString language = code.left(2).toLower();
    if (language.isEmpty() || installed.contains(language))
        return installed.contains(language);
    const QString file = QStringLiteral("qt_") + language;
    for (const QString& folder :
         {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(file, folder)) {
            QCoreApplication::installTranslator(translator);
            installed << language;
            return true;
        }
        delete translator;
    }
    return false;
}

QSplashScreen* AbstractStudioMain::initApplication(QString splashPath, QSize splashSize,
                                                   QRect versionRect)
{
    QGuiApplication::setApplicationDisplayName(TarvexWindow::ProductName);
    QSplashScreen* splash = nullptr;
    const QPixmap pixmap = SplashPixmap(splashPath, splashSize, versionRect);
    if (!pixmap.isNull()) {
        splash = new QSplashScreen(pixmap);
        splash->show();
    }

    InstallLanguage(AbstractStudioModel::dataFolder() + AbstractStudioSettings::FileName);
    AppHelper::installDesktopOpener();
    ToolTipNames::Install(QCoreApplication::instance());
    ApplicationAccessible::Install();
    ChoiceAccessible::Install();
    FieldAccessible::Install();

    // Without a shipped face the system's family stays, at the same size.
    const QString family = RegisterFonts();
    QFont font = QApplication::font();
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(15);
    QApplication::setFont(font);

    StyleHelper* style = StyleHelper::Instance();
    style->setCustomValue(QStringLiteral("--n-font-weight"), QStringLiteral("normal"));
    style->addStyleFile(QStringLiteral(":/themes/nt.theme.css"));
    style->addStyleFile(QStringLiteral(":/resources/css/style.css"));
    style->addThemeFile(QStringLiteral(":/themes/light.css"), QStringLiteral("light"));
    style->addThemeFile(QStringLiteral(":/themes/dark.css"), QStringLiteral("dark"));
    return splash;
}
