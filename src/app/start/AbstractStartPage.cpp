/*
 * Builds the start page: a gallery of tile buttons above the editor of one studio setting. init()
 * creates the gallery, asks the subclass for its tiles(), drops those whose page kind the running
 * view has not registered and passes the rest to generateBtn(), which puts a finished button into
 * the gallery. A click goes back to the view by page name. The tiles are filtered once, so the
 * kinds have to be registered before init() runs.
 */
#include "app/start/AbstractStartPage.h"

#include "app/start/GalleryWidget.h"
#include "frame/studio/AbstractStudioModel.h"
#include "frame/studio/AbstractStudioView.h"
#include "core/settings/NTSettings.h"
#include "widgets/factories/IconWidget.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Both the first build of an icon and its later recolouring pass this colour, and the two calls
// must agree.
const QString IconSourceColor = QStringLiteral("#303030");

// Whether the running view can open the kind; without a view every tile counts.
bool kindAvailable(const QString& name)
{
    AbstractStudioView* view = AbstractStudioView::instance();
    if (!view)
        return true;
    // Kept in a local so that cbegin() and cend() belong to the same list. The names are compared
    // with case.
    const QList<PageDescriptor> kinds = view->registry();
    return std::any_of(kinds.cbegin(), kinds.cend(),
                       [&](const PageDescriptor& kind) { return kind.name == name; });
}

} // namespace

AbstractStartPage::AbstractStartPage(QWidget* parent) : AbstractPage(parent) {}

// The tiles are made here and not in the constructor because tiles() is pure virtual: during base
// construction the call could not reach the subclass.
void AbstractStartPage::init()
{
    auto* layout = new QVBoxLayout(this);
    galleryWidget = new GalleryWidget();
    galleryWidget->setTileSize(QSize(160, 160));
    layout->addWidget(galleryWidget, 100);

    AbstractStudioModel* model = AbstractStudioModel::instance();
    if (model && model->settings()) {
        auto* startup = new PropertyListControl(model->settings(),
                                                QStringLiteral("StartupBehaviorAction"),
                                                PropertyListControl::ViewSingleProperty);
        layout->addWidget(startup, 0);
    }

    // A tile whose page kind has not joined the application would open nothing.
    const QList<StartPageTile> list = tiles();
    for (const StartPageTile& tile : list) {
        if (kindAvailable(tile.pageName))
            generateBtn(tile.pageName, tile.icon, tile.toolTip, tile.subtext);
    }
}

void AbstractStartPage::generateBtn(QString pageName, QString icon, QString toolTip,
                                    QString subtext)
{
    auto* button = new QPushButton();
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    button->setContentsMargins(0, 0, 0, 0);
    button->setObjectName(QStringLiteral("startTile"));

    auto* grid = new QGridLayout(button);
    grid->setSpacing(2);
    // In a tile 160 high, the margins take 16, the icon 80 and the two row gaps 4, which leaves 60
    // for caption and subtext together.
    grid->setContentsMargins(2, 8, 2, 8);

    auto* iconWidget = new IconWidget(icon, StyleHelper::MainColor().name(), QSize(80, 80),
                                      IconSourceColor);
    iconWidget->setFixedSize(80, 80);
    grid->addWidget(iconWidget, 0, 0, Qt::AlignCenter);

    auto* caption =
        new QLabel(QCoreApplication::translate("Studio", pageName.toLocal8Bit().constData()));
    // Long captions (Russian ones) wrap inside the fixed tile rather than lose letters.
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    grid->addWidget(caption, 1, 0);

    auto* sub = new QLabel(subtext);
    sub->setObjectName(QStringLiteral("subtext"));
    sub->setAlignment(Qt::AlignCenter);
    sub->setWordWrap(true);
    sub->setStyleSheet(QStringLiteral("font-size: 11px; line-height: 15px; text-align: center"));
    grid->addWidget(sub, 2, 0);
    grid->setRowStretch(0, 100);
    // The caption and line are labels inside the button; a screen reader names the
    // button itself.
    button->setAccessibleName(caption->text());
    button->setAccessibleDescription(subtext.isEmpty() ? toolTip : subtext);

    // The callback asks for the main colour again instead of capturing today's, so a run after a
    // colour change gives the icon the new one.
    StyleHelper::Link(iconWidget, [iconWidget, icon] {
        iconWidget->setIcon(icon, StyleHelper::MainColor().name(), IconSourceColor);
        iconWidget->update();
    });

    // The button is the context object, so the connection ends with it. The view is looked up at
    // the click; without one the click does nothing.
    connect(button, &QPushButton::clicked, button, [pageName] {
        if (AbstractStudioView* view = AbstractStudioView::instance())
            view->openPage(pageName, false);
    });
    galleryWidget->addWidget(button);
}
