/*
 * Builds an about page as a grid of captions in column 0 and values in column 1, inside a vertical
 * scroll viewer. The constructor fills the grid once from top to bottom, taking each value from a
 * helper that returns a finished widget, and leaves out sections that have nothing to show. The
 * static functions work out texts, addresses and the manual's location without touching the
 * widget. The contact data is static too, and is read only during construction, so it has to be
 * set before then. The change log opens later, as a panel over the same cell of the outer grid.
 */
#include "widgets/about/AboutAppWidget.h"

#include "core/app/AppHelper.h"
#include "core/files/FileUtilities.h"
#include "core/language/LanguageContext.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/menus/MenuButton.h"
#include "widgets/theme/StyleHelper.h"
#include "widgets/update/NewVersionButton.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSysInfo>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Looks the text up in the shared "Generic" context, not in one named after this class. Without a
// matching translation Qt returns the source text itself.
QString generic(const char* text)
{
    return QCoreApplication::translate("Generic", text);
}

QPushButton* linkStyledButton(const QString& text, const QString& toolTip,
                              const QString& styleSheet)
{
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    button->setStyleSheet(styleSheet);
    return button;
}

void openManual(const QString& manual)
{
    const QUrl url(manual);
    // A Windows path such as "C:/docs/manual.pdf" parses as a URL with the one-letter scheme "c",
    // and a plain path has no scheme at all. Only a longer scheme, such as "https", marks a real
    // URL; the rest is opened as a local file.
    if (url.scheme().size() > 1)
        QDesktopServices::openUrl(url);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(manual));
}

} // namespace

AboutAppWidget::AboutAppWidget(QString organisation, QList<QString> webLinks, QString manualUrl,
                               QString apiLink, QMap<QString, QDateTime> developers,
                               bool showIpAddresses, int port, QWidget* parent)
    : QWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
    outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* viewer = new NScrollViewer(Qt::Vertical);
    viewer->setBackgroundAndBorder(Qt::transparent, 0, Qt::transparent, true);
    outer->addWidget(viewer, 0, 0);

    auto* content = new QWidget();
    content->setContentsMargins(0, 8, 0, 0);
    auto* grid = new QGridLayout(content);
    // Column 1 takes the spare width, so the captions stay as narrow as their text.
    grid->setColumnStretch(1, 100);
    grid->setVerticalSpacing(16);
    grid->setHorizontalSpacing(16);
    grid->setContentsMargins(8, 0, 8, 8);
    viewer->add(content);

    // The caption lambda reads this counter by reference and does not advance it; adding the value
    // does, through row++. A caption therefore has to be added before its value, or it lands one
    // row too low.
    int row = 0;
    auto caption = [&](const QString& text) {
        grid->addWidget(UIHelper::GenerateLabelWithName(text, QStringLiteral("graytext")), row,
                        0, Qt::AlignTop);
    };

    // Keeps the part before the underscore in lower case, so "en_US" becomes "en". FindManual
    // compares it with lower-cased file names.
    const QString language = LanguageContext::currentLanguage().split(QLatin1Char('_')).value(0)
                                 .toLower();
    const QString manual =
        FindManual(QCoreApplication::applicationDirPath(), language, manualUrl);
    grid->addWidget(buttonRow(manual, apiLink), row++, 1, Qt::AlignLeft);

    caption(generic("Version"));
    grid->addWidget(versionLabel(), row++, 1, Qt::AlignTop);

    caption(generic("OS"));
    grid->addWidget(systemLabel(), row++, 1, Qt::AlignTop);

    if (showIpAddresses) {
        caption(generic("IP address"));
        grid->addWidget(addressesWidget(port), row++, 1, Qt::AlignTop);
    }

    // A free program says so where the user can see it.
    caption(generic("Licence"));
    auto* licence = new QLabel(LicenceText());
    licence->setObjectName(QStringLiteral("licenceLabel"));
    licence->setTextFormat(Qt::RichText);
    licence->setWordWrap(true);
    // The label opens a clicked link itself, so no handler is connected to it.
    licence->setOpenExternalLinks(true);
    licence->setTextInteractionFlags(Qt::TextBrowserInteraction);
    grid->addWidget(licence, row++, 1, Qt::AlignTop);

    // Captions stand only over something the user can read or reach.
    const bool contact = !MakerAddress.isEmpty() || !MakerPhone.isEmpty()
                         || !MakerEmail.isEmpty() || !webLinks.isEmpty();
    if (contact) {
        caption(generic("Feedback") + QLatin1Char('\n'));
        grid->addWidget(contactBlock(organisation, webLinks), row++, 1,
                        Qt::AlignLeft | Qt::AlignTop);
    } else if (!organisation.isEmpty()) {
        // With an organisation but no contact data or links, the name stands alone in column 1
        // without a caption.
        auto* maker = new QLabel(organisation);
        maker->setObjectName(QStringLiteral("makerLabel"));
        maker->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(maker, row++, 1, Qt::AlignTop);
    }

    if (!developers.isEmpty()) {
        caption(generic("Developers"));
        // The balloon character is the fallback; the image replaces it only when the resource is
        // found.
        QString mark = QStringLiteral("\U0001F388");
        const QString balloon = AppHelper::findInResources(QStringLiteral("balloon.png"));
        if (!balloon.isEmpty())
            mark = QStringLiteral("<img src=\"%1\" width=\"10\" height=\"14\" valign=\"middle\" "
                                  "title=\"С днём рождения!\">")
                       .arg(balloon);
        auto* label = new QLabel(DevelopersText(developers, QDate::currentDate(), mark));
        label->setStyleSheet(QStringLiteral("line-height: 16px"));
        grid->addWidget(label, row++, 1);
    }
    // After the last row++ this is the first unused row. Giving it the stretch collects the spare
    // height below the content and keeps the rows together at the top.
    grid->setRowStretch(row, 100);
}

QString AboutAppWidget::LicenceText()
{
    // The arg() call with two strings fills both places in one pass, so a translation may put %1
    // and %2 in either order.
    return QCoreApplication::translate("AboutAppWidget",
                                       "%1 is free software under the GNU General Public "
                                       "License, version 3 or later, and comes with no "
                                       "warranty. The licence is in the file COPYING beside "
                                       "the program and at %2.")
        .arg(QStringLiteral("Tarvex"),
             QStringLiteral("<a href=\"https://www.gnu.org/licenses/gpl-3.0.html\">"
                            "www.gnu.org/licenses/gpl-3.0.html</a>"));
}

// Searches in falling order of preference: a PDF directly in the folder with the language in its
// name, then the first PDF there, then a nested one named like a manual, and last the given URL.
// With "help_en.pdf" and "help_ru.pdf" in the folder, "ru" gives the second, while "de" matches
// neither and gives whichever is listed first.
QString AboutAppWidget::FindManual(const QString& folder, const QString& language,
                                   const QString& manualUrl)
{
    const QList<QString> direct =
        FileUtilities::getFilesOfType(folder, QStringLiteral("pdf"), false, true);
    // Names are matched below the folder: the folder's own path says nothing of a manual.
    for (const QString& path : direct) {
        // Only the file name is lowered here, so the language has to arrive in lower case. An
        // empty one is skipped, because contains() is true for an empty string and would match
        // every file.
        if (!language.isEmpty() && QFileInfo(path).fileName().toLower().contains(language))
            return path;
    }
    if (!direct.isEmpty())
        return direct.first();
    const QList<QString> nested =
        FileUtilities::getFilesOfType(folder, QStringLiteral("pdf"), true, true);
    const QDir base(folder);
    for (const QString& path : nested) {
        // The relative path keeps the subfolders, so "Manual/intro.pdf" matches through its
        // folder's name. The language plays no part in this search.
        const QString name = base.relativeFilePath(path);
        if (name.contains(QStringLiteral("Manual"), Qt::CaseInsensitive)
            || name.contains(QStringLiteral("Guide"), Qt::CaseInsensitive)
            || name.contains(QStringLiteral("Руководство")))
            return path;
    }
    return manualUrl;
}

// Builds rich text: the mark may be an image tag and each name ends with a line break tag. An
// empty map gives an empty string.
QString AboutAppWidget::DevelopersText(const QMap<QString, QDateTime>& developers, QDate today,
                                       const QString& mark)
{
    QStringList names = developers.keys();
    names.sort(Qt::CaseSensitive);
    QString text;
    for (const QString& name : std::as_const(names)) {
        // The year is ignored, so a birthday of 1990-05-04 is marked on every 4 May. A null date
        // and time gives an invalid date, and that name is listed without a mark.
        const QDate birthday = developers.value(name).date();
        if (birthday.isValid() && birthday.month() == today.month()
            && birthday.day() == today.day())
            text += mark + QLatin1Char(' ');
        text += name + QStringLiteral("<br/>");
    }
    return text;
}

QStringList AboutAppWidget::IPv4Addresses()
{
    QStringList addresses;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        // One interface can carry several addresses, often IPv6 ones beside IPv4, so each entry is
        // tested by itself.
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                addresses << entry.ip().toString();
        }
    }
    return addresses;
}

// The manual, API and change log buttons appear only when there is something to open; the new
// version button is added in any case.
QWidget* AboutAppWidget::buttonRow(const QString& manual, const QString& apiLink)
{
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    if (!manual.isEmpty()) {
        auto* button = linkStyledButton(
            generic("Manual"), generic("Open app manual"),
            QStringLiteral("QPushButton { color: #FFF; background: #159; text-decoration: none; "
                           "border-radius: 4px; padding: 4px 8px; } QPushButton:hover { "
                           "background: #048; }"));
        // The path is captured by value, since the reference passed in does not outlive the
        // constructor while the button does. The API button below copies its link for the same
        // reason.
        connect(button, &QPushButton::clicked, button, [manual] { openManual(manual); });
        layout->addWidget(button);
    }
    if (!apiLink.isEmpty()) {
        auto* button = linkStyledButton(
            QStringLiteral("API"), generic("Open API in browser") + QLatin1Char('\n') + apiLink,
            QStringLiteral("QPushButton { color: #000; background: #c9d950; text-decoration: "
                           "none; border-radius: 4px; padding: 4px 8px; } QPushButton:hover { "
                           "background: #b5c439; }"));
        connect(button, &QPushButton::clicked, button, [apiLink] {
            QDesktopServices::openUrl(QUrl(apiLink, QUrl::TolerantMode));
        });
        layout->addWidget(button);
    }
    if (!AppHelper::translatedChangeLogPath().isEmpty()) {
        auto* button = linkStyledButton(
            generic("ChangeLog"), generic("Open change log"),
            QStringLiteral("QPushButton { color: #000; background: #ff9900; text-decoration: "
                           "none; border-radius: 4px; padding: 4px 8px; } QPushButton:hover { "
                           "background: #cc6600; }"));
        button->setObjectName(QStringLiteral("changeLogButton"));
        connect(button, &QPushButton::clicked, this, &AboutAppWidget::showChangeLog);
        layout->addWidget(button);
    }
    layout->addWidget(new NewVersionButton(generic("New version") + QLatin1Char(' ')));
    return row;
}

QWidget* AboutAppWidget::versionLabel() const
{
    // The build date is the modification time of the running executable, not a date compiled into
    // it.
    const QDateTime built = QFileInfo(QCoreApplication::applicationFilePath())
                                .fileTime(QFileDevice::FileModificationTime);
    auto* holder = new QWidget();
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* label = new QLabel(AppHelper::appVersion(true)
                             + QStringLiteral(" <span style=\"color: #789\">(")
                             + generic("built on ") + built.toString(QStringLiteral("yyyy-MM-dd"))
                             + QStringLiteral(")</span>"));
    label->setObjectName(QStringLiteral("versionLabel"));
    layout->addWidget(label);
    return holder;
}

QWidget* AboutAppWidget::systemLabel() const
{
    // Windows reports only its version number; other systems name themselves.
    const QString system = QSysInfo::productType() == QLatin1String("windows")
                               ? QStringLiteral("Windows ") + QSysInfo::productVersion()
                               : QSysInfo::prettyProductName();
    // Tests the architecture the system runs on, not the one the program was built for: "x86_64"
    // and "arm64" give 64, "i386" gives 32.
    const QString bits = QSysInfo::currentCpuArchitecture().contains(QLatin1String("64"))
                             ? QStringLiteral("64")
                             : QStringLiteral("32");
    return new QLabel(system + QLatin1Char(' ') + bits + generic("-bit")
                      + QStringLiteral(" <span style=\"color: #789\">(")
                      + QSysInfo::kernelVersion() + QStringLiteral(")</span>"));
}

QWidget* AboutAppWidget::addressesWidget(int port) const
{
    const QStringList addresses = IPv4Addresses();
    if (port <= 1) {
        auto* label = new QLabel(addresses.join(QStringLiteral("<br>")));
        label->setObjectName(QStringLiteral("addressLabel"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    }
    auto* holder = new QWidget();
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const QString& address : addresses) {
        const QString text = address + QLatin1Char(':') + QString::number(port);
        auto* button = new QPushButton(text);
        button->setFlat(true);
        button->setObjectName(QStringLiteral("linkButton"));
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 0"));
        button->setCursor(Qt::PointingHandCursor);
        // An address alone tells a screen reader's user nothing of what the button does.
        button->setAccessibleName(generic("Open link") + QStringLiteral(": ") + text);
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        // Holds its own copy of the text, so each button keeps its address after the loop moves
        // on. The click and the context menu share this one action.
        auto open = [text] { QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + text)); };
        connect(button, &QPushButton::clicked, button, open);
        connect(button, &QWidget::customContextMenuRequested, button, [text, open] {
            QMenu menu;
            menu.addAction(generic("Copy"), [text] { QApplication::clipboard()->setText(text); });
            menu.addAction(generic("Open link"), open);
            // exec() blocks until the menu closes, so the menu can live on the stack.
            menu.exec(QCursor::pos());
        });
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    return holder;
}

// Joins the contact parts into one selectable label, then adds the mail and web links as buttons
// below it. Empty parts get no paragraph, so they leave no gap.
QWidget* AboutAppWidget::contactBlock(const QString& organisation,
                                      const QList<QString>& webLinks) const
{
    auto* holder = new QWidget();
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QString html;
    // The parts are inserted as they are into rich text, so markup in them takes effect.
    for (const QString& paragraph : {organisation, MakerAddress, MakerPhone}) {
        if (!paragraph.isEmpty())
            html += QStringLiteral("<p>") + paragraph + QStringLiteral("</p>");
    }
    auto* label = new QLabel(html);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);

    auto addLink = [layout](const QString& url, const QString& text) {
        QPushButton* button =
            UIHelper::GenerateLinkButton(url, text, QString(), QStringLiteral("linkButton"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button, 0, Qt::AlignLeft);
    };
    if (!MakerEmail.isEmpty())
        addLink(QStringLiteral("mailto:") + MakerEmail, MakerEmail);
    // The gap sets a list of links apart from the lines above; a single link follows them
    // directly.
    if (webLinks.size() > 1)
        layout->addSpacing(10);
    for (const QString& link : webLinks) {
        QString text = link;
        text.remove(QStringLiteral("https://"));
        addLink(link, text);
    }
    return holder;
}

// Lays a new panel over the page and leaves the page itself untouched, so closing the panel
// uncovers it as it was. Each call builds its own panel.
void AboutAppWidget::showChangeLog()
{
    // Read once: the log of the language the first view was opened in.
    static const QString changeLog = AppHelper::translatedChangeLog(QString());
    // The icon is kept for later calls, like the text above.
    static const QIcon closeIcon = MenuButton::CloseIcon();

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("changeLogPanel"));
    panel->setContentsMargins(0, 0, 0, 0);
    // The scroll viewer placed on the panel is transparent, so the panel needs a background of its
    // own to hide the page beneath.
    UIHelper::ChangeBackground(panel, StyleHelper::ThemeColor(QStringLiteral("--n-bg"), Qt::white));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* viewer = new NScrollViewer(Qt::Vertical);
    viewer->setTransparentBackground();
    auto* text = new QLabel(changeLog);
    text->setWordWrap(true);
    text->setContentsMargins(10, 10, 10, 10);
    viewer->add(text);
    layout->addWidget(viewer);

    auto* close = new QPushButton(QStringLiteral("X"));
    close->setToolTip(generic("Close"));
    close->setStyleSheet(QStringLiteral("font-size: 24px"));
    close->setMinimumSize(32, 32);
    // Without an icon the "X" set above remains as the button's face; with one, the text is
    // cleared so that the two do not appear together.
    if (!closeIcon.isNull()) {
        close->setText(QString());
        close->setIcon(closeIcon);
        close->setIconSize(QSize(24, 24));
        close->setFlat(true);
    }
    // The button is a child of the panel it closes. deleteLater() puts the deletion off until
    // control returns to the event loop, so the button is not destroyed while still handling its
    // click.
    connect(close, &QPushButton::clicked, panel, &QWidget::deleteLater);
    // Index 0 puts the button above the viewer, although the viewer was added first.
    layout->insertWidget(0, close, 0, Qt::AlignRight);

    // This is the cell the page's scroll viewer already occupies, so the layout gives both the
    // same area and keeps the panel covering the page on resize.
    outer->addWidget(panel, 0, 0);
    // A child added to a parent that is already visible stays hidden until shown; raise() then
    // puts it above its siblings.
    panel->show();
    panel->raise();
}
