// What the layer adds to a panel from dynamic properties in the panel file,
// without the program's callbacks:
//
//   statusLine         on the panel: the control where the layer says what it
//                      refused or left out (object name);
//   displayOption      on a check box or button: "text", "time" or "clear",
//   display            acting on the received-data display of that name;
//   acceptRange        on a number control: "MIN-MAX", the whole numbers it
//                      may hold when a command checks it; the spin box shows
//                      whatever number is typed, the check refuses it;
//   checkBeforeCommit  on a command: controls (object names, blank-separated)
//                      whose acceptRange must hold for the command to run,
//   checkWhenLabel       only while the command's label reads so;
//   history            on an entry: recall its last N committed lines with
//                      Up and Down;
//   recordsEntry       on a command: its commit records that entry's text.
//
// A refused command calls nothing back. Private to the layer.
#pragma once

#include <QString>

class QWidget;
class QAbstractButton;

namespace tolvanrix::ui {

struct Panel;

// Reads the properties above; an empty result, or what is wrong with them.
QString preparePanelFeatures(QWidget *window, Panel &panel);

// Whether `control`'s commit may reach its callback; when not, the reason is
// on the status line already.
bool commitAllowed(QWidget *control);
// After a commit reached its callback.
void commitDone(QWidget *control);

// Says `message` on the panel's status line, if it has one.
void showPanelMessage(QWidget *window, const QString &message);

// A mnemonic press clicks the button at once, every time.
void clickMnemonicAtOnce(QAbstractButton *button);

// Wiring of the entries and of the display options (entry_behaviour.cpp,
// display_options.cpp).
QString prepareEntries(QWidget *window, Panel &panel);
QString prepareDisplayOptions(QWidget *window);
void recordEntryHistory(QWidget *entry);

} // namespace tolvanrix::ui
