// What a screen reader finds in the received-data display: a read-only text
// of its newest lines as shown, which it can read and re-read as they arrive.
#pragma once

namespace tolvanrix::ui {

// Registers the accessibility interface of ReceivedView with Qt; once.
void installReceivedViewAccessibility();

} // namespace tolvanrix::ui
