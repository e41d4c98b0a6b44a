// The device chooser: an editable combo box that names the device behind one
// COMn. It lists the serial devices present and follows plugs and unplugs;
// whatever the user picks or types becomes the device the next open of COMn
// uses. A panel file declares one with the dynamic property
// `deviceChooser` = n on a QComboBox; the combo box is no control of the
// program and calls no callback.
#pragma once

#include <QComboBox>
#include <QObject>
#include <QString>

#include <optional>
#include <string>

class QStandardItemModel;

namespace tolvanrix::ui {

class DeviceChooser : public QObject {
  public:
    // Takes over `combo` (and becomes its child): its model, popup and text.
    DeviceChooser(QComboBox *combo, int comNumber, const QString &deviceRoot);
    ~DeviceChooser() override;

    // Lists the devices present afresh, keeping the text in the box.
    void refresh();

  private:
    void assign(const std::string &path);

    QComboBox *combo_;
    QStandardItemModel *model_;
    int comNumber_;
    QString deviceRoot_;
    int watch_ = 0;
    bool assigned_ = false;   // this chooser named the device behind COMn
    bool refreshing_ = false; // the text changes by our own hand
};

// Makes a DeviceChooser of every widget under `window` that carries the
// `deviceChooser` property; the cause when one cannot be.
std::optional<QString> attachDeviceChoosers(QWidget *window);

// Where choosers read devices from: "/" but in tests.
void setDeviceTreeRoot(const QString &root);

} // namespace tolvanrix::ui
