// Keyboard focus that follows a button's label. A panel file gives a button
// two dynamic properties:
//
//   focusAfterLabel  a label the program gives the button ("DisConnect");
//   focusTarget      the object name of the control that takes the keyboard
//                    focus when the program changes the label to that one.
//
// The program says by relabelling what a press did (a connect button turns
// into "DisConnect" only when the link opened), so the panel file can move
// the operator on to where the next step is typed without the program
// knowing of focus at all.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <optional>

namespace tolvanrix::ui {

// Moves the focus if `button` now carries its focusAfterLabel and did not
// before; labels compare as read, without mnemonic markers.
void focusAfterRelabel(QAbstractButton *button, const QString &previousLabel);

// The cause when a button under `window` names a focus target that is not
// there.
std::optional<QString> checkFocusTargets(QWidget *window);

} // namespace tolvanrix::ui
