#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QList>
#include <QString>
#include <QWidget>

class NetworkCameraSettings;
class NPushButton;
class NScrollViewer;
class PropertyListControl;
class QLabel;
class QVBoxLayout;

// Editor of the network-camera list: the cameras on the left, the shown
// camera's name and address on the right, viewed, edited, added and removed.
class NetworkCameraManager : public QWidget
{
    Q_OBJECT
public:
    explicit NetworkCameraManager(QWidget* parent = nullptr);
    ~NetworkCameraManager() override;

    // Shows the editor in a modal dialog and returns when it is closed.
    static void ShowDialog();

    NetworkCameraSettings* currentCamera() const { return current; }
    bool isEditing() const { return editing; }
    const QList<NPushButton*>& cameraButtons() const { return buttons; }
    NPushButton* saveButton() const { return saveBtn; }
    NPushButton* cancelButton() const { return cancelBtn; }
    NPushButton* editButton() const { return editBtn; }
    NPushButton* removeButton() const { return removeBtn; }
    NPushButton* confirmRemoveButton() const { return confirmRemoveBtn; }
    NPushButton* addButton() const { return addBtn; }
    QLabel* errorLabel() const { return error; }
    NScrollViewer* cameraList() const { return list; }
    const QList<PropertyListControl*>& propertyEditors() const { return editors; }

    // What the dialog's OK does with an edit still open: a camera that can be saved is saved,
    // an untouched new one is dropped, and one missing its name or address keeps the dialog
    // open with the reason shown. False while the edit must stay.
    bool finishEdit();

public slots:
    void validate();
    void showCamera(NetworkCameraSettings* camera, bool edit);
    void refreshList();
    void removeCurrent();
    // Drops the edit under way, as Cancel does: a shown camera gets its saved values back.
    void cancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool inList(NetworkCameraSettings* camera) const;
    void add();
    void save();
    void toggleRemove();

    QList<NPushButton*> buttons;
    NScrollViewer* list = nullptr;
    QList<PropertyListControl*> editors;
    QVBoxLayout* form = nullptr;
    NPushButton* saveBtn = nullptr;
    NPushButton* cancelBtn = nullptr;
    NPushButton* editBtn = nullptr;
    NPushButton* removeBtn = nullptr;
    NPushButton* confirmRemoveBtn = nullptr;
    NPushButton* addBtn = nullptr;
    QString savedName;
    QString savedAddress;
    QLabel* error = nullptr;
    NetworkCameraSettings* current = nullptr;
    ConnectionHelper connections{QString()};
    bool editing = false;
    // A new camera that never reached the list; released when another is shown.
    NetworkCameraSettings* unsaved = nullptr;
    // The saved camera shown when "Add camera" was pressed, shown again if the add is dropped.
    NetworkCameraSettings* shownBeforeAdd = nullptr;
};
