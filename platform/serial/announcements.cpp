/*
 * Holds one handler set by the program and passes each announcement to it as UTF-8 text;
 * announcements are dropped while none is set.
 */
#include "announcements.h"

#include <string>

#include "serial_library.h"

namespace tolvanrix::serial {

namespace {

ComAnnouncementHandler handler = nullptr;

} // namespace

void announce(const QString &message) {
    if (handler == nullptr)
        return;
    const std::string text = message.toStdString();
    handler(text.c_str());
}

} // namespace tolvanrix::serial

void SetComAnnouncementHandler(ComAnnouncementHandler newHandler) {
    tolvanrix::serial::handler = newHandler;
}
