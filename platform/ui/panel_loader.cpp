// LoadPanel: from a panel file to a live panel with its callbacks bound.
//
// A panel file is checked before anything is built from it, and every way it
// can be wrong ends in one message naming the file and the cause; Qt's own
// warnings during the build are captured so they cannot add lines of their own.
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QUiLoader>
#include <QXmlStreamReader>
#include <cstdio>
#include <optional>

#include "device_chooser.h"
#include "panel_features.h"
#include "panel_registry.h"
#include "positive_int_validator.h"
#include "received_view.h"
#include "relabel_focus.h"
#include "typed_spin_box.h"
#include "utf8_length_validator.h"

namespace tolvanrix::ui {

namespace {

// A panel file of a few controls is a few kilobytes; anything past this is not one.
constexpr qint64 MAXIMUM_PANEL_FILE_SIZE = 1 << 20;

// The `code` is what `LoadPanel` returns in place of a handle. The `cause` is the text printed
// after the panel's name in the single error line.
struct LoadError {
    int code;
    QString cause;
};

// Builds the layer's own display class by name, and remembers class names
// it could not build instead of letting Qt put a placeholder in their place.
class PanelBuilder : public QUiLoader {
  public:
    using QUiLoader::QUiLoader;
    // The class names the base loader could not build, in the order it met them. `build` reports
    // only the first one.
    QStringList unknownClasses;

    // Only `ReceivedView` and `QSpinBox` are built here. Every other class name goes to
    // `QUiLoader`'s own factory.
    QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override {
        if (className == QLatin1String("ReceivedView")) {
            auto view = new ReceivedView(parent);
            view->setObjectName(name);
            return view;
        }
        // Like a spin box until the panel gives it an acceptRange.
        if (className == QLatin1String("QSpinBox")) {
            auto spin = new TypedSpinBox(parent);
            spin->setObjectName(name);
            return spin;
        }
        // The base factory returns null for a class it cannot make, and the loader then carries on
        // without that widget.
        QWidget *widget = QUiLoader::createWidget(className, parent, name);
        if (widget == nullptr)
            unknownClasses << className;
        return widget;
    }
};

// Holds back Qt's messages while a panel is built, keeping the first one.
class MessageCapture {
  public:
    // `first_` is static and shared by every capture, so it is cleared here to keep a message from
    // an earlier build out of this one. The destructor puts the previous handler back when `build`
    // returns, on every early return too.
    MessageCapture() {
        first_.clear();
        previous_ = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture() { qInstallMessageHandler(previous_); }
    QString first() const { return first_; }

  private:
    // Every message of every type is dropped after the first. None reaches the previous handler
    // while the capture is installed.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) {
        if (first_.isEmpty())
            first_ = message;
    }
    static inline QString first_;
    QtMessageHandler previous_;
};

// The order is the search order: the executable's directory, then the data directory relative to
// it, then the fixed data directory. Two of these may be the same string, which `resolve` skips.
QStringList searchDirectories() {
    QString executableDir = QCoreApplication::applicationDirPath();
    return {executableDir, QDir::cleanPath(executableDir + "/../" TOLVANRIX_RELATIVE_DATADIR),
            QStringLiteral(TOLVANRIX_DATADIR)};
}

// A name containing '/' is used as given, and only its existence is checked. A bare name is tried
// in each search directory, and the first existing match wins. The failure message lists each
// directory once.
std::optional<LoadError> resolve(const QString &fileName, QString *path) {
    if (fileName.isEmpty())
        return LoadError{UIE_FILE_NOT_FOUND, "no file name given"};
    if (fileName.contains('/')) {
        *path = fileName;
        if (!QFileInfo::exists(fileName))
            return LoadError{UIE_FILE_NOT_FOUND, "no such file"};
        return std::nullopt;
    }
    QStringList looked;
    for (const QString &dir : searchDirectories()) {
        if (looked.contains(dir))
            continue;
        looked << dir;
        QString candidate = dir + '/' + fileName;
        if (QFileInfo::exists(candidate)) {
            *path = candidate;
            return std::nullopt;
        }
    }
    // The directories appear in the order they were tried.
    return LoadError{UIE_FILE_NOT_FOUND, "file not found (looked in " + looked.join(", ") + ")"};
}

// The size is checked twice. The stat before opening gives the exact size in the message. Reading
// at most one byte past the limit catches a file that grew since, or one whose reported size is 0.
// With a limit of 1048576, the read asks for 1048577 bytes, and getting them all means too large.
std::optional<LoadError> readFile(const QString &path, QByteArray *contents) {
    QFileInfo info(path);
    // A directory gets its own message instead of a read failure.
    if (info.isDir())
        return LoadError{UIE_FILE_UNREADABLE, path + " is a directory"};
    if (info.size() > MAXIMUM_PANEL_FILE_SIZE)
        return LoadError{UIE_NOT_A_PANEL_FILE,
                         QString("file too large (%1 bytes; a panel file has at most %2)")
                             .arg(info.size())
                             .arg(MAXIMUM_PANEL_FILE_SIZE)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return LoadError{UIE_FILE_UNREADABLE, "cannot read " + path + ": " + file.errorString()};
    *contents = file.read(MAXIMUM_PANEL_FILE_SIZE + 1);
    if (contents->size() > MAXIMUM_PANEL_FILE_SIZE)
        return LoadError{UIE_NOT_A_PANEL_FILE, "file too large"};
    return std::nullopt;
}

// The whole document must be well-formed XML with a <ui> root before the
// builder, which forgives much, sees it.
std::optional<LoadError> checkXml(const QByteArray &contents) {
    // A file of only whitespace is reported as empty, not as an XML error.
    if (contents.trimmed().isEmpty())
        return LoadError{UIE_NOT_A_PANEL_FILE, "the file is empty"};
    QXmlStreamReader xml(contents);
    bool rootSeen = false;
    // The loop reads to the end even after the root is seen, so that a fault anywhere later in the
    // document shows up through `hasError`. Only the first start element has its name checked.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && !rootSeen) {
            rootSeen = true;
            if (xml.name() != QLatin1String("ui"))
                return LoadError{UIE_NOT_A_PANEL_FILE, "not a panel file (root element <" +
                                                           xml.name().toString() +
                                                           ">, expected <ui>)"};
        }
    }
    if (xml.hasError())
        return LoadError{UIE_NOT_A_PANEL_FILE,
                         QString("not a panel file (XML error at line %1: %2)")
                             .arg(xml.lineNumber())
                             .arg(xml.errorString())};
    // With no error and no start element, the document had nothing but a prolog, comments or text.
    if (!rootSeen)
        return LoadError{UIE_NOT_A_PANEL_FILE, "not a panel file (no XML element)"};
    return std::nullopt;
}

// The form itself is tried first, then its descendants in `findChildren` order. The first widget
// whose `resourceId` property equals the id wins.
QWidget *findPanelWidget(QWidget *form, int resourceId) {
    QList<QWidget *> candidates{form};
    candidates += form->findChildren<QWidget *>();
    for (QWidget *widget : candidates) {
        QVariant id = widget->property("resourceId");
        if (id.isValid() && id.toInt() == resourceId)
            return widget;
    }
    return nullptr;
}

// The table of names keeps every address as a pointer to const data; a
// function's address becomes its callable type again here.
template <typename Function> Function functionAt(const void *address) {
    // A null address gives a null callable, so an unnamed callback stays unset on the control or
    // panel.
    return reinterpret_cast<Function>(const_cast<void *>(address));
}

// A missing or empty `callback` property means no callback: `address` stays null and no error is
// returned. Without a module description, every named callback is unknown.
std::optional<LoadError> bind(const QVariant &nameProperty, CallShape shape, const void **address) {
    *address = nullptr;
    QString name = nameProperty.toString();
    if (name.isEmpty())
        return std::nullopt;
    const ModuleDescription *module = engineModule();
    // Names are looked up with a leading underscore: a callback named `onQuit` is found under
    // `_onQuit`.
    QByteArray key = "_" + name.toUtf8();
    const ExternalName *entry =
        module ? find_external_name(module->names, module->nameCount, key.constData()) : nullptr;
    if (entry == nullptr)
        return LoadError{UIE_UNKNOWN_CALLBACK, "callback " + name + " is not in the program"};
    if (entry->kind != EXTERNAL_FUNCTION)
        return LoadError{UIE_UNKNOWN_CALLBACK, "callback " + name + " names a variable"};
    if (entry->shape != shape)
        return LoadError{UIE_UNKNOWN_CALLBACK,
                         "callback " + name + " is not a " +
                             (shape == SHAPE_PANEL_CALLBACK ? "panel" : "control") + " callback"};
    *address = entry->address;
    return std::nullopt;
}

// Only descendants carrying a `controlId` property become controls, at any depth below the window.
// The first bad id, duplicate, unusable kind or failed callback ends the walk with that error.
std::optional<LoadError> collectControls(QWidget *window, Panel &panel) {
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        QVariant idProperty = widget->property("controlId");
        if (!idProperty.isValid())
            continue;
        bool ok = false;
        int id = idProperty.toInt(&ok);
        if (!ok)
            return LoadError{UIE_BAD_CONTROL,
                             "control " + widget->objectName() + " has an id that is not a number"};
        // The message names both widgets, the one kept earlier and this one.
        if (panel.controls.count(id))
            return LoadError{
                UIE_DUPLICATE_CONTROL,
                QString("two controls with id %1 (%2 and %3)")
                    .arg(id)
                    .arg(panel.controls[id].widget->objectName(), widget->objectName())};
        int kind = controlKindOf(widget);
        if (kind == 0)
            return LoadError{UIE_BAD_CONTROL,
                             QString("control %1 is a %2, which a panel cannot use")
                                 .arg(id)
                                 .arg(widget->metaObject()->className())};
        const void *callback = nullptr;
        if (auto error = bind(widget->property("callback"), SHAPE_CONTROL_CALLBACK, &callback))
            return error;
        panel.controls[id] =
            Control{widget, static_cast<ControlKind>(kind), functionAt<CtrlCallbackPtr>(callback)};
    }
    return std::nullopt;
}

// Only the module's entries for this resource id are checked. Each named control must exist with
// the same kind, and controls the module does not list are allowed. With no module, nothing is
// required.
std::optional<LoadError> checkRequirements(int resourceId, const Panel &panel) {
    const ModuleDescription *module = engineModule();
    for (int i = 0; module != nullptr && i < module->controlCount; ++i) {
        const ControlRequirement &need = module->controls[i];
        if (need.resourceId != resourceId)
            continue;
        auto it = panel.controls.find(need.controlId);
        if (it == panel.controls.end())
            return LoadError{UIE_BAD_CONTROL,
                             QString("no control %1 (%2)").arg(need.controlId).arg(need.role)};
        if (it->second.kind != need.kind)
            return LoadError{UIE_BAD_CONTROL, QString("control %1 (%2) is %3, expected %4")
                                                  .arg(need.controlId)
                                                  .arg(need.role)
                                                  .arg(controlKindName(it->second.kind))
                                                  .arg(controlKindName(need.kind))};
    }
    return std::nullopt;
}

// Values a control exchanges as an int or as a bounded text hold to that here,
// whatever the panel file could express.
void prepareControls(Panel &panel) {
    // An editable combo box gets the positive-number validator. A writable line edit gets the
    // byte-counting validator only when its `maxLength` is below `QLineEdit`'s default of 32767,
    // that is, when the panel file set a limit.
    for (auto &[id, control] : panel.controls) {
        if (auto combo = qobject_cast<QComboBox *>(control.widget)) {
            if (combo->isEditable())
                combo->setValidator(new PositiveIntValidator(combo));
        } else if (auto edit = qobject_cast<QLineEdit *>(control.widget)) {
            // The program reads the text as UTF-8 bytes, so the limit counts bytes.
            if (!edit->isReadOnly() && edit->maxLength() < 32767)
                edit->setValidator(new Utf8LengthValidator(edit->maxLength(), edit));
        }
    }
}

// Nothing is detached or registered until every check has passed. On any early return, the
// `unique_ptr`s delete the whole form and the unfinished `Panel`. The capture stays installed for
// the whole build, so warnings from the later checks are held back too.
std::optional<LoadError> build(const QByteArray &contents, int resourceId, int *handle) {
    PanelBuilder builder;
    MessageCapture messages;
    QBuffer buffer;
    buffer.setData(contents);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<QWidget> form(builder.load(&buffer));
    // This is checked before the null form, since the loader can still return a form with the
    // unknown widget left out.
    if (!builder.unknownClasses.isEmpty())
        return LoadError{UIE_NOT_A_PANEL_FILE,
                         "unknown widget class " + builder.unknownClasses.first()};
    if (form == nullptr) {
        // The loader's own error text comes first, then the first captured Qt message. If neither
        // exists, the parentheses stay empty.
        QString why = builder.errorString();
        if (why.isEmpty())
            why = messages.first();
        return LoadError{UIE_NOT_A_PANEL_FILE, "not a panel file (" + why + ")"};
    }
    QWidget *window = findPanelWidget(form.get(), resourceId);
    if (window == nullptr)
        return LoadError{UIE_NO_SUCH_PANEL,
                         QString("no panel with resource id %1").arg(resourceId)};

    auto panel = std::make_unique<Panel>();
    if (auto error = collectControls(window, *panel))
        return error;
    if (auto error = checkRequirements(resourceId, *panel))
        return error;
    // `checkFocusTargets`, `attachDeviceChoosers` and `preparePanelFeatures` run only after the
    // controls are collected and meet the module's requirements.
    if (auto cause = checkFocusTargets(window))
        return LoadError{UIE_BAD_CONTROL, *cause};
    if (auto cause = attachDeviceChoosers(window))
        return LoadError{UIE_BAD_CONTROL, *cause};
    const void *panelCallback = nullptr;
    if (auto error = bind(window->property("callback"), SHAPE_PANEL_CALLBACK, &panelCallback))
        return error;
    panel->callback = functionAt<PanelCallbackPtr>(panelCallback);
    prepareControls(*panel);
    if (QString problem = preparePanelFeatures(window, *panel); !problem.isEmpty())
        return LoadError{UIE_BAD_CONTROL, problem};

    // The panel becomes a window of its own, wherever it sat in the form.
    if (window != form.get()) {
        // Detaching the window lets the `unique_ptr` delete the rest of the form at return without
        // taking the panel with it.
        window->setParent(nullptr);
        window->setWindowFlags(Qt::Window);
    } else {
        // Here the form is the panel, so it is released rather than deleted.
        form.release();
    }
    panel->window = window;
    // The reference is taken before the move, since `panel` is empty afterwards. The `Panel`
    // itself stays where it is, now owned by the registry.
    Panel &live = *panel;
    *handle = registerPanel(std::move(panel));
    // Wiring needs the handle, so it can only come after registration.
    wirePanelEvents(*handle, live);
    return std::nullopt;
}

// Names quoted from a damaged file may hold line breaks or other control
// characters; they are shown as escapes so that the message stays one line.
QString oneLine(const QString &text) {
    // Characters below 0x20, and DEL, become `\x` with two lowercase hex digits: a newline becomes
    // `\x0a`. Every other character is kept.
    QString line;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            line += QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
        else
            line += c;
    }
    return line;
}

QString programName() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // This fallback is used when Qt cannot give the executable's file name.
    return name.isEmpty() ? QStringLiteral("tolvanrix") : name;
}

} // namespace

} // namespace tolvanrix::ui

using namespace tolvanrix::ui;

// Each step runs only if every earlier one succeeded. On failure, exactly one line goes to stderr
// and the error's code is returned. On success the new handle is returned. `parent` is not used.
int LoadPanel(int parent, const char *fileName, int resourceId) {
    (void)parent;
    // A null `fileName` is treated as empty and so ends in "no file name given".
    QString name = QString::fromUtf8(fileName ? fileName : "");
    std::optional<LoadError> error;
    int handle = -1;
    QString path;
    QByteArray contents;
    // Without an application object, no file is resolved or read.
    if (QApplication::instance() == nullptr)
        error = LoadError{UIE_NOT_INITIALISED, "the user-interface engine is not running"};
    if (!error)
        error = resolve(name, &path);
    if (!error)
        error = readFile(path, &contents);
    if (!error)
        error = checkXml(contents);
    if (!error)
        error = build(contents, resourceId, &handle);
    if (error) {
        // The program's name, the panel's name and the cause are printed in the local 8-bit
        // encoding that `qPrintable` gives.
        std::fprintf(stderr, "%s: cannot load panel %s: %s\n", qPrintable(programName()),
                     qPrintable(oneLine(name)), qPrintable(oneLine(error->cause)));
        return error->code;
    }
    return handle;
}
