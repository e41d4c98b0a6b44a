// Must not compile: the module sees no Qt header.
#include <QWidget>
