#pragma once

#include <QJsonArray>
#include <QList>
#include <QMessageBox>
#include <QSize>
#include <QString>

#include <functional>

class QObject;
class QWidget;

// Things that touch the application as a whole or the operating system:
// versions, message boxes, the file manager, resources, the change log, restart.
namespace AppHelper {

QString OS();
// The family that OS() reports for a product type of the toolkit.
QString OSFromProductType(const QString& productType);
QString OSName();
QString OSVersion();
QString appVersion(bool withBuild = false);
QSize activeWindowOrScreenSize();

// Every message box below is handed to the presenter, which shows it modally
// and returns when it is closed; the default runs QMessageBox::exec(). Tests
// install one that answers without blocking. An empty presenter restores exec().
using MessageBoxPresenter = std::function<void(QMessageBox& box)>;
void setMessageBoxPresenter(MessageBoxPresenter presenter);

void warningMessage(QString text, QString title = QString(),
                    QMessageBox::Icon icon = QMessageBox::Warning);
// A warning that holds nothing up: the box opens without a modal loop and goes when it is
// closed, a window of parent (for tests and assistive tools to find). With a presenter set,
// the presenter takes it instead, as it does every box; null is returned then.
QMessageBox* openWarning(QString text, QString title = QString(), QWidget* parent = nullptr);
bool confirmDialog(QString title, QString text, QMessageBox::Icon icon = QMessageBox::Question,
                   QList<QString> buttons = {});
// 1 for the first button, 0 for the second, -1 for cancel or a closed box.
int confirmDialogWithCancel(QString title, QString text,
                            QMessageBox::Icon icon = QMessageBox::Question,
                            QList<QString> buttons = {});
bool confirmDialogWithCheckBox(QString title, QString text, QString checkBoxText = QString(),
                               bool* checked = nullptr, QString checkBoxStyle = QString(),
                               QMessageBox::Icon icon = QMessageBox::Question,
                               QWidget* parent = nullptr);
bool infoDialogWithCheckBox(QString title, QString text, QString checkBoxText = QString(),
                            bool* checked = nullptr, QString checkBoxStyle = QString(),
                            QMessageBox::Icon icon = QMessageBox::Information,
                            QWidget* parent = nullptr);

// Both ask the file manager, then the desktop's launcher; when neither answers, the user
// is told where the file or folder is. showInFolder is false then.
void openExplorer(QString folder);
bool showInFolder(const QString& path);
// Files and folders the program opens go to the desktop's opener, judged by its exit
// status; when it fails the user is told where the file is, once it has ended. Called
// once at start-up.
void installDesktopOpener();
bool startApp(const QString& program, const QList<QString>& arguments = {},
              const QString& workingDirectory = QString());
void quit();
void restart(QList<QString> arguments);
void restart();
void WindowsConsole();

QList<QString> getRunningApps();
bool isAppRunnning(QString name);
int appsRunnning(QString name);
QList<QString> findRunningApps(QList<QString> names);
bool applicationIsRunning(QString name);
bool checkNumberOfApps(QString name);
bool checkAndCloseIfAppsRunning(QList<QString> names, int attempts = 0);
void closeApp(QString name);

QString findInResources(QString name);
QList<QString> findAllInResources(QString name);
QString getFileFilterString(QString title, QList<QString> suffixes);
void clearList(QList<QObject*>& list);

QString translatedChangeLogPath();
QList<QString> translatedChangeLogBlocks(QString path = QString());
QString translatedChangeLog(QString path = QString());
QJsonArray translatedChangeLogJson(QString path = QString());

} // namespace AppHelper
