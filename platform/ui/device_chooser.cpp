#include "device_chooser.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTreeView>

#include <utility>
#include <vector>

#include "serial_devices.h"

namespace tolvanrix::ui {

namespace {

QString &deviceTreeRoot() {
    static QString root = QStringLiteral("/");
    return root;
}

enum Column { PATH_COLUMN, DESCRIPTION_COLUMN };

// The popup shows each device's path and, beside it, what it is; the box
// itself holds the path alone.
QTreeView *makePopupView() {
    auto view = new QTreeView;
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->header()->setStretchLastSection(true);
    return view;
}

QList<QStandardItem *> rowOf(const SerialDevice &device) {
    auto path = new QStandardItem(QString::fromStdString(device.path));
    auto description = new QStandardItem(QString::fromStdString(device.description));
    if (!device.byIdPath.empty())
        path->setToolTip(QString::fromStdString(device.byIdPath));
    return {path, description};
}

} // namespace

DeviceChooser::DeviceChooser(QComboBox *combo, int comNumber, const QString &deviceRoot)
    : QObject(combo), combo_(combo), model_(new QStandardItemModel(0, 2, this)),
      comNumber_(comNumber), deviceRoot_(deviceRoot) {
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    // Hidden, but a screen reader names the columns by them.
    model_->setHorizontalHeaderLabels({QStringLiteral("Device"), QStringLiteral("Description")});
    combo_->setModel(model_);
    combo_->setModelColumn(PATH_COLUMN);
    combo_->setView(makePopupView());
    combo_->lineEdit()->setAccessibleName(combo_->accessibleName());

    const std::string shown = DefaultComDevice(comNumber_, deviceRoot_.toStdString());
    combo_->setEditText(QString::fromStdString(shown));
    // What the box shows is what the next open uses. A device named in the
    // environment is read from there at each open; any other default (the
    // only USB device, or the first UART) is held here, so that a later plug
    // cannot change what a connect opens behind the box's back.
    if (EnvironmentComDevice(comNumber_).empty())
        assign(shown);
    refresh();
    connect(combo_, &QComboBox::editTextChanged, this, [this](const QString &text) {
        if (!refreshing_)
            assign(text.trimmed().toStdString());
    });
    watch_ = WatchDevices([this] { refresh(); }, deviceRoot_.toStdString());
}

DeviceChooser::~DeviceChooser() {
    StopWatchingDevices(watch_);
    // The choice lived in this chooser; without it COMn is the default again.
    if (assigned_)
        AssignComDevice(comNumber_, {});
}

void DeviceChooser::assign(const std::string &path) {
    assigned_ = true;
    AssignComDevice(comNumber_, path);
}

void DeviceChooser::refresh() {
    // The operator may be typing: the text and the cursor stay as they are.
    const QString text = combo_->currentText();
    const int cursor = combo_->lineEdit()->cursorPosition();
    refreshing_ = true;
    model_->removeRows(0, model_->rowCount());
    for (const SerialDevice &device : ListSerialDevices(deviceRoot_.toStdString()))
        model_->appendRow(rowOf(device));
    combo_->setCurrentIndex(combo_->findText(text));
    if (combo_->currentText() != text)
        combo_->setEditText(text);
    combo_->lineEdit()->setCursorPosition(cursor);
    refreshing_ = false;
    // An empty box stands for the default, and says which device that is.
    combo_->lineEdit()->setPlaceholderText(
        QString::fromStdString(DefaultComDevice(comNumber_, deviceRoot_.toStdString())));
    // Wide enough for every path and description, with a gap between the two.
    if (auto view = qobject_cast<QTreeView *>(combo_->view())) {
        const QAbstractItemView *items = view; // where the size hints are public
        const int gap = view->fontMetrics().horizontalAdvance(QStringLiteral("MM"));
        const int pathWidth = items->sizeHintForColumn(PATH_COLUMN) + gap;
        view->setColumnWidth(PATH_COLUMN, pathWidth);
        view->setMinimumWidth(pathWidth + items->sizeHintForColumn(DESCRIPTION_COLUMN) +
                              view->frameWidth() * 2);
    }
}

std::optional<QString> attachDeviceChoosers(QWidget *window) {
    // Checked first and made after: a chooser replaces its combo box's popup,
    // and with it widgets the search found.
    std::vector<std::pair<QComboBox *, int>> choosers;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        const QVariant property = widget->property("deviceChooser");
        if (!property.isValid())
            continue;
        auto combo = qobject_cast<QComboBox *>(widget);
        if (combo == nullptr)
            return QStringLiteral("device chooser %1 is a %2, not a combo box")
                .arg(widget->objectName(), widget->metaObject()->className());
        bool ok = false;
        const int comNumber = property.toInt(&ok);
        if (!ok || comNumber < 1)
            return QStringLiteral("device chooser %1 names COM%2, not a COM number from 1 up")
                .arg(widget->objectName(), property.toString());
        choosers.emplace_back(combo, comNumber);
    }
    for (auto [combo, comNumber] : choosers)
        new DeviceChooser(combo, comNumber, deviceTreeRoot());
    return std::nullopt;
}

void setDeviceTreeRoot(const QString &root) {
    deviceTreeRoot() = root;
}

} // namespace tolvanrix::ui
