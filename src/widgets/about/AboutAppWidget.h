#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QGridLayout;

// The content of the about page: link buttons (manual, API, change log, new
// version), the version with its build date, the system, optionally the
// computer's IPv4 addresses as links to the command server, the licence, the
// maker's contact block and the developers, in a scrollable two-column grid.
class AboutAppWidget : public QWidget
{
    Q_OBJECT
public:
    AboutAppWidget(QString organisation, QList<QString> webLinks, QString manualUrl,
                   QString apiLink, QMap<QString, QDateTime> developers, bool showIpAddresses,
                   int port, QWidget* parent = nullptr);

    // The maker's contact data under the organisation line; an empty part is
    // left out. Set by the application before the panel is made.
    static inline QString MakerAddress;
    static inline QString MakerPhone;
    static inline QString MakerEmail;

    // The manual among the PDF files of the folder for a language ("en"), or
    // the URL when there is none; empty when neither exists.
    static QString FindManual(const QString& folder, const QString& language,
                              const QString& manualUrl);
    // The developers' names sorted, one per line, the mark before each name
    // whose birthday (month and day) is today.
    static QString DevelopersText(const QMap<QString, QDateTime>& developers, QDate today,
                                  const QString& mark);
    // The licence notice: free software under the GPL 3 or later, and where its text is.
    static QString LicenceText();
    // The IPv4 addresses of the running interfaces other than loopback.
    static QStringList IPv4Addresses();

    // Covers the panel with the change log until its close button is clicked.
    void showChangeLog();

private:
    QWidget* buttonRow(const QString& manual, const QString& apiLink);
    QWidget* versionLabel() const;
    QWidget* systemLabel() const;
    QWidget* addressesWidget(int port) const;
    QWidget* contactBlock(const QString& organisation, const QList<QString>& webLinks) const;

    QGridLayout* outer = nullptr;
};
