/*
 * Shows the stored network cameras as a column of buttons beside a small form for the name and
 * address of the chosen one. Edits go straight into the camera object, so cancelling writes
 * remembered values back, while saving stores the whole collection. showCamera switches the form
 * between viewing and editing, and refreshList rebuilds the buttons and ends by calling it. A
 * camera being added belongs to this widget until save appends it to the collection.
 */
#include "video/network/NetworkCameraManager.h"

#include "video/network/NetworkCameraManagerSettings.h"
#include "widgets/buttons/NPushButton.h"
#include "widgets/dialogs/ConfirmDialog.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/layout/NRectangle.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Addresses may carry a login; the tool tip shows them without the password.
QString addressForDisplay(const QString& address)
{
    // Only an address that parses and holds a password is rewritten; any other text is returned
    // exactly as stored, without QUrl normalising it.
    const QUrl url(address);
    return url.isValid() && !url.password().isEmpty() ? url.toString(QUrl::RemovePassword)
                                                      : address;
}

NTSettingsCollection<NetworkCameraSettings>* networkCameras()
{
    return NetworkCameraManagerSettings::Instance()->collection();
}

}

NetworkCameraManager::NetworkCameraManager(QWidget* parent) : QWidget(parent)
{
    auto* mainLayout = new QHBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    list = new NScrollViewer(Qt::Vertical);
    list->setMinimumSize(160, 200);
    list->setSpacing(0);

    addBtn = UIHelper::imageButton(QStringLiteral(":/icons/plus.svg"), tr("Add camera"),
                                   QSize(24, 24), QSize(28, 28), QStringLiteral("positive"));
    editBtn = UIHelper::btn(QStringLiteral(":/icons/edit.svg"),
                            QCoreApplication::translate("Generic", "Edit"),
                            QCoreApplication::translate("Generic", "Edit"), QSize(20, 20));
    confirmRemoveBtn = UIHelper::btn(QStringLiteral(":/icons/delete.svg"),
                                     QCoreApplication::translate("Generic", "Sure?"),
                                     QCoreApplication::translate("Generic", "Remove camera"),
                                     QSize(20, 20), QStringLiteral("negative"));
    // toggleRemove reads this hidden flag to tell whether the question is open, so the button has
    // to start hidden.
    confirmRemoveBtn->hide();
    removeBtn = UIHelper::btn(
        QStringLiteral(":/icons/delete.svg"), QCoreApplication::translate("Generic", "Remove"),
        QCoreApplication::translate("Generic", "Remove camera"), QSize(20, 20));
    saveBtn = UIHelper::btn(QStringLiteral(":/icons/check.svg"),
                            QCoreApplication::translate("Generic", "Save"),
                            QCoreApplication::translate("Generic", "Save changes"), QSize(20, 20),
                            QStringLiteral("positive"));
    cancelBtn = UIHelper::btn(QString(), QCoreApplication::translate("Generic", "Cancel"),
                              QCoreApplication::translate("Generic", "Cancel"), QSize(20, 20));

    auto* left = new QVBoxLayout();
    left->setSpacing(1);
    auto* addRow = new QHBoxLayout();
    addRow->setContentsMargins(0, 0, 0, 0);
    addRow->setSpacing(1);
    addRow->addWidget(addBtn);
    addRow->addStretch(100);
    left->addLayout(addRow);
    left->addWidget(StyleHelper::Wrap(list, QStringLiteral("--n-idle-bg")), 100);
    mainLayout->addLayout(left, 100);

    auto* panel = new QWidget();
    panel->setMinimumSize(200, 100);
    panel->setContentsMargins(8, 32, 0, 0);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    // The form starts with two labels at positions 0 and 1. showCamera inserts the name editor at
    // 1, which moves the address label to 2, and then the address editor at 3, so each editor
    // stands under its label.
    form = new QVBoxLayout();
    form->addWidget(UIHelper::GenerateLabelWithName(QCoreApplication::translate("Generic", "Name"),
                                                    QStringLiteral("subtext")));
    form->addWidget(UIHelper::GenerateLabelWithName(
        QCoreApplication::translate("Generic", "Address"), QStringLiteral("subtext")));
    panelLayout->addLayout(form);
    error = new QLabel();
    error->setStyleSheet(QStringLiteral("color: #C30"));
    panelLayout->addWidget(error);
    auto* buttonRow = new QHBoxLayout();
    buttonRow->setSpacing(2);
    for (QWidget* button : {editBtn, confirmRemoveBtn, removeBtn, saveBtn, cancelBtn})
        buttonRow->addWidget(button);
    buttonRow->addStretch(100);
    panelLayout->addLayout(buttonRow);
    panelLayout->addStretch(100);
    mainLayout->addWidget(panel, 200);

    connect(addBtn, &QPushButton::clicked, this, &NetworkCameraManager::add);
    // The lambda reads current when the button is clicked, so Edit opens whichever camera is shown
    // at that moment.
    connect(editBtn, &QPushButton::clicked, this, [this] { showCamera(current, true); });
    connect(saveBtn, &QPushButton::clicked, this, &NetworkCameraManager::save);
    connect(cancelBtn, &QPushButton::clicked, this, &NetworkCameraManager::cancel);
    connect(removeBtn, &QPushButton::clicked, this, &NetworkCameraManager::toggleRemove);
    connect(confirmRemoveBtn, &QPushButton::clicked, this, &NetworkCameraManager::removeCurrent);

    // An empty collection gets one default camera, stored at once, so the refreshList below has an
    // entry at index 0 to show.
    if (networkCameras()->count() == 0) {
        auto* camera = new NetworkCameraSettings();
        camera->setName(QCoreApplication::translate("Generic", "Network camera"));
        camera->setAddress(QStringLiteral("http://127.0.0.1:8081"));
        networkCameras()->append(camera);
        NetworkCameraManagerSettings::Instance()->save();
    }
    refreshList();
}

// Runs the manager in a modal dialog and returns once that is closed. OK is rewired so that
// finishEdit decides whether the dialog may go.
void NetworkCameraManager::ShowDialog()
{
    ConfirmDialog dialog(nullptr, QString(), QCoreApplication::translate("Generic", "OK"));
    dialog.setAcceptVisible(false);
    dialog.setWindowTitle(QCoreApplication::translate("Generic", "Network camera manager"));
    auto* manager = new NetworkCameraManager();
    dialog.addWidget(manager);
    // OK is the dialog's only closing button: it finishes the edit under way instead of
    // closing over it, or stays while what is typed cannot be saved.
    QPushButton* ok = dialog.cancelButton();
    // Drops the connections from this button's click to the dialog itself; with them in place a
    // click could close the dialog even when finishEdit returns false.
    QObject::disconnect(ok, &QPushButton::clicked, &dialog, nullptr);
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&dialog, manager] {
        if (manager->finishEdit())
            dialog.done(QDialog::Accepted);
    });
    dialog.exec();
    // Closed another way than by OK: what was typed is dropped, not left in the list unsaved.
    if (manager->isEditing())
        manager->cancel();
    // The dialog lives on the stack and would delete its child widgets with it. Detaching the
    // manager first leaves its deletion to deleteLater, which waits for the event loop.
    manager->setParent(nullptr);
    manager->deleteLater();
}

// Tells a stored camera from one still being added; null counts as not listed.
bool NetworkCameraManager::inList(NetworkCameraSettings* camera) const
{
    return camera && networkCameras()->indexOf(camera) >= 0;
}

// Sets the error text and the Save button from the current values: at the start of an edit, on
// each property change and again from finishEdit, which relies on the button's state.
void NetworkCameraManager::validate()
{
    if (!current) {
        error->clear();
        saveBtn->setEnabled(false);
        return;
    }
    const QString name = current->getName().trimmed();
    const QString address = current->getAddress().trimmed();
    QStringList messages;
    if (name.isEmpty())
        messages << tr("Fill camera name");
    if (address.isEmpty())
        messages << tr("Fill address");
    // The trimmed text is compared with the values held when the edit began: with "Hall" saved,
    // typing "Hall " still counts as unchanged and Save stays disabled.
    const bool unchanged = name == savedName && address == savedAddress;
    error->setText(messages.join(QStringLiteral("<br>")));
    saveBtn->setEnabled(!name.isEmpty() && !address.isEmpty() && !unchanged);
}

// Shows the camera, or an empty form for null, and sets every button to match. A new camera that
// is still unsaved is dropped here as soon as a different one, or null, is shown.
void NetworkCameraManager::showCamera(NetworkCameraSettings* camera, bool edit)
{
    connections.clear();
    error->clear();
    // deleteLater only takes effect back in the event loop, so hiding the old editors and taking
    // them out of the layout clears the form at once and frees positions 1 and 3 for the new ones.
    for (PropertyListControl* editor : std::as_const(editors)) {
        editor->hide();
        form->removeWidget(editor);
        editor->deleteLater();
    }
    editors.clear();
    if (unsaved && unsaved != camera) {
        unsaved->deleteLater();
        unsaved = nullptr;
    }

    current = camera;
    editing = camera && edit;
    if (camera) {
        int position = 1;
        for (const QString& property : {QStringLiteral("Name"), QStringLiteral("Address")}) {
            auto* editor = new PropertyListControl(camera, property,
                                                   PropertyListControl::ViewSingleProperty);
            editor->setMinimumEditorWidth(200);
            editor->showHeaders(false);
            form->insertWidget(position, editor);
            // Shown, not edited: the fields read as text and take no keys, yet take the
            // focus on a click, so a key typed there presses no button of the dialog.
            editor->setEditorsReadOnly(!editing);
            editors.append(editor);
            position += 2;
        }
        if (editing)
            connections << connect(camera, &NTSettings::propertyChanged, this,
                                   &NetworkCameraManager::validate);
    }

    const QString shownName = camera ? camera->getName() : QString();
    // A click toggles a checkable button by itself; setting each one here puts the mark back when
    // the button already checked is clicked again.
    for (NPushButton* button : std::as_const(buttons))
        button->setChecked(button->objectName() == shownName);

    // Choosing another camera during an edit would skip the restore in cancel, so the list is
    // locked until the edit ends.
    list->setEnabled(!editing);
    saveBtn->setVisible(editing);
    cancelBtn->setVisible(editing);
    if (editing) {
        saveBtn->setText(inList(camera) ? QCoreApplication::translate("Generic", "Save")
                                        : QCoreApplication::translate("Generic", "Create"));
        // These values serve validate as the mark for "unchanged" and cancel as the text to
        // restore, so they are taken before validate runs and before anything is typed.
        savedName = camera->getName();
        savedAddress = camera->getAddress();
        validate();
        editors.first()->setFocusAt(QStringLiteral("Name"));
    }
    // While editing, Enter in a field saves; otherwise it presses nothing.
    saveBtn->setDefault(editing);
    addBtn->setEnabled(!editing);
    const bool listed = inList(camera);
    removeBtn->setVisible(!editing && listed);
    editBtn->setVisible(!editing && listed);
}

// Rebuilds the buttons from the collection, closes an open removal question and shows the current
// camera, or the first one when there is none, in viewing mode. Any edit under way thus ends here,
// so callers save or restore the values beforehand.
void NetworkCameraManager::refreshList()
{
    list->clear();
    buttons.clear();
    confirmRemoveBtn->hide();
    removeBtn->setText(QCoreApplication::translate("Generic", "Remove"));
    for (NetworkCameraSettings* camera : networkCameras()->list()) {
        NPushButton* button = UIHelper::simpleBtn(camera->getName(),
                                                  addressForDisplay(camera->getAddress()),
                                                  camera->getName(),
                                                  QStringLiteral("text-align: left"));
        button->setFlat(true);
        button->setCheckable(true);
        // The button keeps a plain pointer to its camera, so the list must be rebuilt whenever a
        // camera leaves the collection.
        connect(button, &QPushButton::clicked, this, [this, camera] { showCamera(camera, false); });
        list->add(button);
        buttons.append(button);
    }
    if (current)
        showCamera(current, false);
    else
        showCamera(networkCameras()->at(0), false);
}

NetworkCameraManager::~NetworkCameraManager()
{
    // A camera being added when the editor closes was never handed to the list.
    connections.clear();
    delete unsaved;
}

// Starts an edit on a new camera that is not in the collection yet, remembering the listed camera
// shown before so that cancel can return to it.
void NetworkCameraManager::add()
{
    shownBeforeAdd = inList(current) ? current : nullptr;
    auto* camera = new NetworkCameraSettings();
    showCamera(camera, true);
    // Set after showCamera, which frees an earlier unsaved camera when it is given a different
    // one.
    unsaved = camera;
}

// A listed camera already holds the typed values, so storing the collection is enough; a new one
// is appended first.
void NetworkCameraManager::save()
{
    if (current && !inList(current)) {
        // The collection takes the camera over. If unsaved still pointed to it, showing another
        // camera later, or the destructor, would delete an object that is in the list.
        if (unsaved == current)
            unsaved = nullptr;
        networkCameras()->append(current);
    }
    NetworkCameraManagerSettings::Instance()->save();
    refreshList();
}

// Returns whether the dialog may close. With no edit open it may; an untouched new camera is
// dropped; a missing name or address keeps the dialog open; otherwise changed values are saved and
// unchanged ones cancelled.
bool NetworkCameraManager::finishEdit()
{
    if (!editing || !current)
        return true;
    const QString name = current->getName().trimmed();
    const QString address = current->getAddress().trimmed();
    if (!inList(current) && name.isEmpty() && address.isEmpty()) {
        cancel();
        return true;
    }
    validate();
    if (name.isEmpty() || address.isEmpty()) {
        // Index 0 is the name editor and 1 the address editor, in the order showCamera creates
        // them. With both fields empty the name gets the focus first.
        editors.value(name.isEmpty() ? 0 : 1)
            ->setFocusAt(name.isEmpty() ? QStringLiteral("Name") : QStringLiteral("Address"));
        return false;
    }
    if (saveBtn->isEnabled())
        save();
    else
        cancel();
    return true;
}

// Meant for an open edit only, because savedName and savedAddress are filled when showCamera
// starts one.
void NetworkCameraManager::cancel()
{
    if (inList(current)) {
        current->setName(savedName);
        current->setAddress(savedAddress);
    } else {
        // A dropped new camera is not shown as if it were saved: the camera shown before
        // it comes back, or the form stays empty when the list has none.
        current = inList(shownBeforeAdd) ? shownBeforeAdd : nullptr;
    }
    // Leaves editing mode; for a new camera, showCamera then finds that unsaved is no longer the
    // one shown and frees it.
    refreshList();
}

void NetworkCameraManager::keyPressEvent(QKeyEvent* event)
{
    // The first Esc drops the edit, as Cancel does; the next closes the dialog.
    if (editing && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        // Accepting the event keeps it from reaching the parent dialog, which would close on the
        // same Esc.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The first press asks: Edit gives way to the confirm button, this button reads Cancel, and adding
// and choosing are locked so that the question stays about the same camera. The second press
// undoes all of it.
void NetworkCameraManager::toggleRemove()
{
    const bool asking = confirmRemoveBtn->isHidden();
    editBtn->setVisible(!asking);
    confirmRemoveBtn->setVisible(asking);
    removeBtn->setText(asking ? QCoreApplication::translate("Generic", "Cancel")
                              : QCoreApplication::translate("Generic", "Remove"));
    addBtn->setEnabled(!asking);
    list->setEnabled(!asking);
}

void NetworkCameraManager::removeCurrent()
{
    if (current && inList(current)) {
        // showCamera(nullptr) resets current, so the pointer is kept here for the removal.
        NetworkCameraSettings* camera = current;
        // The editors let go of the camera before it is deleted with the list entry.
        showCamera(nullptr, false);
        networkCameras()->remove(camera);
        NetworkCameraManagerSettings::Instance()->save();
        current = nullptr;
        refreshList();
    }
    // Lifts the lock set by toggleRemove even when there was no listed camera to remove and
    // refreshList did not run.
    addBtn->setEnabled(true);
    list->setEnabled(true);
}
