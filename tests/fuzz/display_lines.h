// The received-data display as the fuzz targets read it: lines numbered from
// the first ever added, read here alone so that the targets follow the
// display's internals in one place.
#pragma once

#include <QByteArray>
#include <optional>

#include "received_view.h"

// Lines ever added to the display, including those it has since dropped.
inline qint64 display_total_lines(const tolvanrix::ui::ReceivedView &view) {
    return view.totalLines();
}

// The text of line `serial`; nothing when the display no longer holds it.
inline std::optional<QByteArray> display_line(const tolvanrix::ui::ReceivedView &view,
                                              qint64 serial) {
    const qint64 oldest = view.totalLines() - view.lineCount();
    if (serial < oldest || serial >= view.totalLines())
        return std::nullopt;
    return view.line(static_cast<int>(serial - oldest));
}
