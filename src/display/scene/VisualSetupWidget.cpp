/*
 * Lays out a scene's device tiles over its background and keeps them in step with the scene's
 * items and the bound processors. rebuild makes one tile per item, relayout places them, and
 * setProcessors binds each processor to the tile with its device's name, or adds an item for a new
 * device and rebuilds. relayout also stores the scene rectangle that paintEvent and placeDevice
 * read, so it has to run after a change of size or background. Menu actions change the items first
 * and then call relayout or rebuild.
 */
#include "display/scene/VisualSetupWidget.h"

#include "devices/AbstractDevice.h"
#include "devices/processing/DeviceProcessor.h"
#include "display/scene/MiniDeviceView.h"
#include "display/scene/VisualSetup.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/media/MediaHelper.h"
#include "widgets/theme/StyleHelper.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace {

const QString PlaceIcon = QStringLiteral(":/resources/icons/location-on.svg");
const QString ResetIcon = QStringLiteral(":/resources/icons/location-off.svg");
const QString RemoveIcon = QStringLiteral(":/icons/close.svg");
const QString FlashIcon = QStringLiteral(":/resources/icons/flash_green.svg");
// Dongle nodes of this family flash their light on command.
const QString FlashableFamily = QStringLiteral("EMG-TROV");
const QString BlinkCommand = QStringLiteral("blink");

} // namespace

VisualSetupWidget::VisualSetupWidget(QWidget* parent) : QWidget(parent), connections(QString())
{
    setContentsMargins(0, 0, 0, 0);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](QPoint clicked) { showMenu(buildSceneMenu(clicked)); }, Qt::DirectConnection);
}

VisualSetupWidget::~VisualSetupWidget()
{
    // The background handler has the scene as its context and captures this, so it would not end
    // with the widget by itself.
    connections.clear();
}

VisualSetup* VisualSetupWidget::visualSetup() const
{
    return setup.data();
}

void VisualSetupWidget::setVisualSetup(VisualSetup* value)
{
    // This drops the tile menu handlers too; rebuild connects them again on the new tiles.
    connections.clear();
    setup = value;
    if (value) {
        value->setAutoSave(true);
        connections << connect(value, &VisualSetup::changedBackgroundImage, value,
                               [this] { relayout(); }, Qt::DirectConnection);
    }
    rebuild();
}

MiniDeviceView* VisualSetupWidget::tile(const QString& deviceName) const
{
    for (MiniDeviceView* t : tileList) {
        if (t->name() == deviceName)
            return t;
    }
    return nullptr;
}

void VisualSetupWidget::dropTile(MiniDeviceView* t)
{
    tileList.removeAll(t);
    UIHelper::DisposeLater(t);
}

void VisualSetupWidget::rebuild()
{
    // A copy, because dropTile removes from tileList during the loop.
    const QList<MiniDeviceView*> old = tileList;
    for (MiniDeviceView* t : old)
        dropTile(t);
    // The processors stay stored without a scene, so the rebuild for the next scene can bind them.
    if (!setup)
        return;
    for (VisualDeviceItem* item : setup->itemList()) {
        auto* t = new MiniDeviceView(this);
        t->setCursor(Qt::PointingHandCursor);
        t->setContextMenuPolicy(Qt::CustomContextMenu);
        connections.append(connect(t, &QWidget::customContextMenuRequested, t,
                                   [this, t] { showMenu(buildTileMenu(t)); },
                                   Qt::DirectConnection),
                           t, this);
        t->setName(item->getTitle());
        t->setSubtitle(item->getDesc());
        t->setLevelRange(float(tileLevelMin), float(tileLevelMax));
        tileList.append(t);
    }
    relayout();
    // The new tiles have no processor yet. A processor destroyed meanwhile arrives as null and is
    // skipped. setProcessors may add items and call rebuild again; that second pass finds an item
    // for each device, so the recursion ends there.
    QList<DeviceProcessor*> current;
    for (const QPointer<DeviceProcessor>& p : std::as_const(processors))
        current.append(p.data());
    setProcessors(current);
}

void VisualSetupWidget::setProcessors(QList<DeviceProcessor*> list)
{
    // Unbinding all tiles first leaves no old processor on one whose device is absent from the new
    // list.
    for (MiniDeviceView* t : std::as_const(tileList))
        t->setProcessor(nullptr);
    bool added = false;
    for (DeviceProcessor* p : std::as_const(list)) {
        AbstractDevice* device = p ? p->device() : nullptr;
        if (!device)
            continue;
        const QString name = device->name();
        if (MiniDeviceView* t = tile(name)) {
            t->setProcessor(p);
        } else if (setup && !setup->findItem(name)) {
            auto* item = new VisualDeviceItem();
            item->setTitle(name);
            // With both coordinates at -1 isPlaced() stays false, so relayout puts the tile in the
            // bottom row.
            item->setx(VisualDeviceItem::Unplaced);
            item->sety(VisualDeviceItem::Unplaced);
            setup->deviceItems().append(item);
            added = true;
        }
    }
    // Stored before rebuild, which reads this list to bind the new tiles.
    processors.clear();
    for (DeviceProcessor* p : std::as_const(list))
        processors.append(p);
    if (added)
        rebuild();
    else
        update();
}

void VisualSetupWidget::setDeviceValue(const QString& deviceName, double value)
{
    if (MiniDeviceView* t = tile(deviceName))
        t->setValue(value);
}

QImage VisualSetupWidget::picture(const QString& path)
{
    // Layout and painting both ask for the picture, so it is cached by path; a failed load is
    // cached too, as a null image.
    auto it = imageCache.constFind(path);
    if (it == imageCache.cend())
        it = imageCache.insert(path, QImage(path));
    return it.value();
}

// "16:9" gives 1.78. A text with a colon that is not two positive numbers gives 1 rather than the
// picture's ratio; a text without a colon uses the picture, or 1 if there is none.
double VisualSetupWidget::AspectRatio(const QString& text, const QImage& image)
{
    double ratio = 1;
    if (text != VisualSetup::AutoRatio && text.contains(QLatin1Char(':'))) {
        const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        if (parts.size() == 2) {
            const double width = parts[0].toDouble();
            const double height = parts[1].toDouble();
            if (width > 0 && height > 0)
                ratio = width / height;
        }
    } else if (!image.isNull() && image.height() != 0) {
        ratio = double(image.width()) / double(image.height());
    }
    return ratio > 0 ? ratio : 1;
}

// The largest centred rectangle of this ratio, which must be above 0: ratio 2 in 300 x 300 gives
// 300 x 150 at top 75, ratio 0.5 gives 150 x 300 at left 75. A widget height of 0 makes the
// quotient infinite or NaN, and either branch then returns an empty rectangle.
QRect VisualSetupWidget::SceneRect(double ratio, QSize widget)
{
    const int w = widget.width();
    const int h = widget.height();
    if (ratio <= double(w) / double(h)) {
        const int width = int(ratio * h);
        return QRect(int((w - width) * 0.5), 0, width, h);
    }
    const int height = int(w / ratio);
    return QRect(0, int((h - height) * 0.5), w, height);
}

void VisualSetupWidget::relayout()
{
    if (!setup)
        return;
    const QString path = setup->getBackgroundImage();
    const QImage image = path.isEmpty() ? QImage() : picture(path);
    const QRect scene = SceneRect(AspectRatio(setup->getAspectRatio(), image), size());
    sceneLeft = scene.left();
    sceneTop = scene.top();
    sceneWidth = scene.width();
    sceneHeight = scene.height();

    int unplaced = 0;
    for (VisualDeviceItem* item : setup->itemList()) {
        MiniDeviceView* t = tile(item->getTitle());
        if (!t)
            continue;
        const int s = std::max(t->width(), t->height());
        const int half = s / 2;
        float left = 0;
        float top = 0;
        if (item->isPlaced()) {
            // The stored fraction is the tile's centre: with the scene at 50 and 400 wide, x 0.25
            // and a 65 pixel tile give a left edge of 100 + 50 - 32 = 118.
            left = float(sceneWidth) * float(item->getx()) + float(sceneLeft - half);
            top = float(sceneHeight) * float(item->gety()) + float(sceneTop - half);
        } else {
            // Unplaced tiles line up from the bottom left corner, each half a tile further, so
            // they overlap: 0, 32 and 64 pixels from the scene's left edge.
            left = float(sceneLeft + half * unplaced);
            top = float(sceneTop + sceneHeight - s);
            ++unplaced;
        }
        t->move(int(left), int(top));
        // A child created after its parent became visible stays hidden until it is shown itself.
        t->show();
    }
    update();
}

void VisualSetupWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void VisualSetupWidget::paintEvent(QPaintEvent*)
{
    if (width() == 0 || height() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::transparent);
    if (!setup || sceneWidth <= 0 || sceneHeight <= 0)
        return;
    painter.translate(sceneLeft, sceneTop);
    QImage scene(sceneWidth, sceneHeight, QImage::Format_RGBA8888);
    scene.fill(Qt::transparent);
    {
        // The inner scope ends this painter before its image is drawn, so prepaint listeners must
        // do their drawing during the emit.
        QPainter composer(&scene);
        const QString path = setup->getBackgroundImage();
        const QImage image = path.isEmpty() ? QImage() : picture(path);
        if (!image.isNull()) {
            // Drawing into the whole rectangle stretches the scaled picture, so it fills the scene
            // even when a fixed ratio differs from its own.
            composer.drawImage(scene.rect(), image.scaled(scene.size(), Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation));
        }
        // Listeners paint in scene pixels from 0, 0, above the background and beneath the tiles,
        // which are child widgets.
        emit prepaint(composer, sceneWidth, sceneHeight);
    }
    painter.drawImage(QPoint(0, 0), scene);
}

void VisualSetupWidget::showMenu(QMenu* menu)
{
    if (!menu)
        return;
    // Takes over the menu from the builders; exec blocks until it closes, and the chosen action's
    // handler runs before the menu is deleted.
    const std::unique_ptr<QMenu> owned(menu);
    menu->exec(QCursor::pos());
}

QMenu* VisualSetupWidget::buildSceneMenu(QPoint clicked)
{
    if (!setup || setup->itemList().isEmpty())
        return nullptr;
    auto* menu = new QMenu();
    QMenu* place = menu->addMenu(StyleHelper::ColoredIcon(PlaceIcon), tr("Place device"));
    QStringList names;
    for (MiniDeviceView* t : std::as_const(tileList)) {
        if (!names.contains(t->name()))
            names.append(t->name());
    }
    names.sort(Qt::CaseSensitive);
    for (const QString& name : std::as_const(names)) {
        // The click position is captured by value, so the device goes where the menu was opened,
        // not where the entry was chosen.
        connect(place->addAction(name), &QAction::triggered, this,
                [this, name, clicked] { placeDevice(name, clicked); });
    }
    menu->addSeparator();
    connect(menu->addAction(StyleHelper::ColoredIcon(ResetIcon),
                            tr("Сбросить положение всех устройств")),
            &QAction::triggered, this, [this] { resetAllPositions(); });
    StyleHelper::ShowIconsInMenu(menu);
    StyleHelper::ShowIconsInMenu(place);
    return menu;
}

void VisualSetupWidget::placeDevice(const QString& name, QPoint clicked)
{
    if (!setup || sceneWidth <= 0 || sceneHeight <= 0)
        return;
    VisualDeviceItem* item = setup->findItem(name);
    if (!item)
        return;
    // Reverses the sum in relayout: with the scene at 50 and 400 wide, a click at 150 gives 0.25.
    // A click outside the scene gives a fraction below 0 or above 1.
    const float x = float(clicked.x() - sceneLeft) / float(sceneWidth);
    const float y = float(clicked.y() - sceneTop) / float(sceneHeight);
    item->setx(x);
    item->sety(y);
    emit deviceRepositioned(name, QPointF(x, y));
    relayout();
}

void VisualSetupWidget::resetAllPositions()
{
    if (!setup)
        return;
    for (VisualDeviceItem* item : setup->itemList()) {
        // The position 0, 0 counts as unplaced, so relayout moves the tile to the bottom row.
        item->setPosition(0, 0);
        item->setDesc(QString());
    }
    relayout();
}

QMenu* VisualSetupWidget::buildTileMenu(MiniDeviceView* t)
{
    if (!t || !tileList.contains(t))
        return nullptr;
    auto* menu = new QMenu();
    menu->addAction(t->name())->setEnabled(false);
    menu->addSeparator();
    VisualDeviceItem* item = setup ? setup->findItem(t->name()) : nullptr;
    if (item) {
        if (!t->isPresent()) {
            const QIcon remove = StyleHelper::ColoredIcon(RemoveIcon, QStringLiteral("#FFF"),
                                                          QStringLiteral("#303030"));
            // The tile can be replaced while the menu is open, hence the guarded pointer and the
            // fresh lookup of the item.
            const QPointer<MiniDeviceView> target = t;
            connect(menu->addAction(remove, tr("Remove this device from view")),
                    &QAction::triggered, this, [this, target] {
                        if (!target || !setup)
                            return;
                        if (VisualDeviceItem* own = setup->findItem(target->name()))
                            setup->deviceItems().remove(own);
                        dropTile(target);
                        rebuild();
                    });
            connect(menu->addAction(remove, tr("Remove all not present devices from view")),
                    &QAction::triggered, this, [this] {
                        if (!setup)
                            return;
                        // Again a copy for dropTile's sake; each item is removed first, since its
                        // name is read from the tile.
                        const QList<MiniDeviceView*> all = tileList;
                        for (MiniDeviceView* other : all) {
                            if (other->isPresent())
                                continue;
                            if (VisualDeviceItem* own = setup->findItem(other->name()))
                                setup->deviceItems().remove(own);
                            dropTile(other);
                        }
                        rebuild();
                    });
        }
        if (item->isPlaced()) {
            // The name alone still finds the item if the tiles were rebuilt in the meantime.
            const QString name = t->name();
            connect(menu->addAction(StyleHelper::ColoredIcon(ResetIcon),
                                    tr("Reset device position")),
                    &QAction::triggered, this, [this, name] {
                        VisualDeviceItem* own = setup ? setup->findItem(name) : nullptr;
                        if (!own)
                            return;
                        own->setPosition(0, 0);
                        own->setDesc(QString());
                        // A full rebuild, because tiles copy the subtitle only when they are made.
                        rebuild();
                    });
        }
        if (t->name().contains(FlashableFamily, Qt::CaseInsensitive)) {
            menu->addSeparator();
            const QPointer<MiniDeviceView> target = t;
            const QIcon flash = MediaHelper::iconColored(FlashIcon, QStringLiteral("#7C2"));
            connect(menu->addAction(flash, tr("Device flash")),
                    &QAction::triggered, this, [target] {
                        // Looked up when the entry is chosen: the tile, its processor or the
                        // device may be gone by then, and no command is sent.
                        DeviceProcessor* p = target ? target->processor() : nullptr;
                        if (AbstractDevice* device = p ? p->device() : nullptr)
                            device->customCommand(BlinkCommand);
                    });
        }
    }
    StyleHelper::ShowIconsInMenu(menu);
    return menu;
}
