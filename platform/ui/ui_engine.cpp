// The engine: the Qt application object, the module it serves, and the loop.
#include <QApplication>
#include <QThreadPool>

#include "panel_registry.h"
#include "ui_library.h"

namespace tolvanrix::ui {

namespace {

const ModuleDescription *module = nullptr;

// Qt's raster engine cuts every fill or line taller than 96 pixel rows into
// 64-row pieces, hands them to the global thread pool and waits for them.
// A serial terminal repaints small things often (a scroll bar's groove,
// some rows of text): at a few hundred repaints a second, waking a thread
// per core for each costs tens of futex calls per received read and more
// CPU than the pieces save. One pooled thread keeps what Qt needs of the
// pool without the fan-out; nothing else of ours uses it.
void keepPaintingOnFewThreads() {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

} // namespace

const ModuleDescription *engineModule() {
    return module;
}

} // namespace tolvanrix::ui

using namespace tolvanrix::ui;

int InitRunTimeEngine(const ModuleDescription *description, char **argv, void *reserved) {
    (void)argv, (void)reserved;
    if (QApplication::instance() == nullptr)
        return 0;
    if (description != nullptr) {
        module = description;
        keepPaintingOnFewThreads();
        // Closing the last window is the program's decision, not Qt's.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    return module != nullptr ? 1 : 0;
}

int RunUserInterface() {
    if (QApplication::instance() == nullptr)
        return UIE_NOT_INITIALISED;
    return QApplication::exec();
}

int QuitUserInterface(int returnCode) {
    if (QApplication::instance() == nullptr)
        return UIE_NOT_INITIALISED;
    QApplication::exit(returnCode);
    return 0;
}

const char *GetUILErrorString(int errorCode) {
    switch (errorCode) {
    case 0:
        return "no error";
    case UIE_NOT_INITIALISED:
        return "the user-interface engine is not running";
    case UIE_FILE_NOT_FOUND:
        return "panel file not found";
    case UIE_FILE_UNREADABLE:
        return "panel file cannot be read";
    case UIE_NOT_A_PANEL_FILE:
        return "not a panel file";
    case UIE_NO_SUCH_PANEL:
        return "no panel with that resource id";
    case UIE_UNKNOWN_CALLBACK:
        return "a callback the program cannot provide";
    case UIE_BAD_CONTROL:
        return "a control the program needs is missing or of the wrong kind";
    case UIE_INVALID_PANEL:
        return "no panel with that handle";
    case UIE_INVALID_CONTROL:
        return "no control with that id on the panel";
    case UIE_WRONG_VALUE_TYPE:
        return "the control does not hold a value of that type";
    case UIE_INVALID_ATTRIBUTE:
        return "the attribute does not apply to the control";
    case UIE_DUPLICATE_CONTROL:
        return "two controls share one id";
    default:
        return "unknown user-interface error";
    }
}
