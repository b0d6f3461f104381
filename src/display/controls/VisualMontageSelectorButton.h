#pragma once

#include "signal/channels/MontageChannel.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class MenuButton;
class QAbstractButton;
class QHBoxLayout;
class SignalGraphic;

// A menu button that switches a trace plot between the device's own channels and a
// bipolar montage of the EEG electrodes, offered when the channel names are one of
// the known 10-20 layouts (6, 16 or 21 channels).
class VisualMontageSelectorButton : public QWidget
{
    Q_OBJECT
public:
    using NamedMontage = QPair<QString, QList<MontageChannel>>;

    explicit VisualMontageSelectorButton(QWidget* parent = nullptr);

    // The plot that receives the chosen montage; not owned.
    void setGraphic(SignalGraphic* graphic);
    // Rebuilds the offered montages and the menu for this channel set.
    void setChannelNames(const QStringList& names);

    // The offered montages in menu order; an empty channel list is the device's own.
    QList<NamedMontage> montages() const { return offered; }
    MenuButton* menuButton() const { return button; }
    QList<QAbstractButton*> radioButtons() const { return radios; }

    // Neighbouring electrodes of the known layout chained into bipolar channels;
    // empty when the names are not a known layout.
    static QList<MontageChannel> BipolarMontage(const QStringList& names);

signals:
    void montaged();

private:
    void choose(int index);
    void removeRadioButtons();

    QPointer<SignalGraphic> graphic;
    QList<NamedMontage> offered;
    MenuButton* button = nullptr;
    QList<QAbstractButton*> radios;
    QHBoxLayout* layout = nullptr;
};
