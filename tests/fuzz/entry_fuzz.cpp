// Arbitrary text in the transmit entry, put there the two ways it gets there
// (set by the program as C text, or pasted, which the entry's limits check),
// then sent with the Send button on a real pseudo-terminal: the device
// receives exactly the entry's text as UTF-8, cut at a character boundary to
// the 510 bytes that fit the program's buffer, and one line feed.
//
// Input: byte 0 picks the way in and, for a paste, how the rest is read (as
// UTF-8, valid or not, NULs and all, or as UTF-16 code units, lone surrogates
// and all); the rest is the text.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>

#include "fuzz_program.h"
#include "link_state.h"
#include "module_private.h"
#include "panel_contract.h"
#include "wait_until.h"

namespace {

// The entry's limit: the program's buffer less the line feed and terminator.
constexpr qsizetype ENTRY_LIMIT_BYTES = Tolvanrix::TEXT_BUFFER_SIZE - 2;

QString pasted_text(std::uint8_t how, const QByteArray &bytes) {
    if (how & 2)
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                                  bytes.size() / 2);
    return QString::fromUtf8(bytes);
}

// The longest start of `utf8` that fits `limit` bytes and ends where a
// character ends.
QByteArray cut(const QByteArray &utf8, qsizetype limit) {
    if (utf8.size() <= limit)
        return utf8;
    qsizetype length = limit;
    while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
        --length;
    return utf8.left(length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    PtyPair &pty = linked_device();
    if (size < 1)
        return 0;
    const bool pasted = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    QLineEdit *edit = entry();
    if (pasted) {
        QApplication::clipboard()->setText(pasted_text(data[0], bytes));
        edit->clear();
        edit->paste();
    } else {
        SetCtrlVal(Tolvanrix::panel_handle, Tolvanrix::TRANSMIT_TEXT, bytes.constData());
    }
    const QByteArray held = edit->text().toUtf8();
    if (pasted && held.size() > ENTRY_LIMIT_BYTES)
        fault(QString("a paste left %1 bytes in the entry, past its limit of %2: \"%3\"")
                  .arg(held.size())
                  .arg(ENTRY_LIMIT_BYTES)
                  .arg(escaped(held)));

    main_panel_control<QPushButton>(Tolvanrix::SEND_BUTTON)->click();
    const QByteArray expected = cut(held, ENTRY_LIMIT_BYTES) + '\n';
    QByteArray received;
    wait_until([&] {
        received += pty.read(0, 0);
        return received.size() >= expected.size();
    });
    // Anything written past the line would come with the next pass.
    QCoreApplication::processEvents();
    received += pty.read(0, 0);

    if (Tolvanrix::mistake != 0)
        fault("the write failed: " + status());
    if (received != expected)
        fault(QString("the entry held \"%1\" (%2 bytes); the device received \"%3\" (%4 bytes), "
                      "not \"%5\"")
                  .arg(escaped(held))
                  .arg(held.size())
                  .arg(escaped(received))
                  .arg(received.size())
                  .arg(escaped(expected)));
    return 0;
}
