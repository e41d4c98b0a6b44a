// News the layer gives of its own accord, with no operation of the program
// to return it through: a lost device that came back.
#pragma once

#include <QString>

namespace tolvanrix::serial {

// Hands `message` to the handler the program installed, if any.
void announce(const QString &message);

} // namespace tolvanrix::serial
