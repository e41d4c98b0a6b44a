// Text entries of a panel: pastes that keep what fits and say what they left
// out, and the history of committed lines on Up and Down.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

#include "entry_history.h"
#include "panel_features.h"
#include "panel_registry.h"

namespace tolvanrix::ui {

namespace {

// Bytes of `utf8` from the start that fit `room`, without cutting a character.
qsizetype fittingBytes(const QByteArray &utf8, qsizetype room) {
    if (utf8.size() <= room)
        return utf8.size();
    // If the bytes fit, all of them are kept. Otherwise the cut starts at room, with a negative
    // room taken as 0, and steps back over continuation bytes (10xxxxxx) so that it falls before a
    // lead byte. For example, "aé" is 61 C3 A9; with a room of 2, byte 2 is A9, so the length
    // becomes 1 and only "a" is kept.
    qsizetype length = std::max<qsizetype>(room, 0);
    while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

// Joins the two parts with " and ". For example, 1 NUL and 3 bytes past a limit of 10 give "left
// out of the paste: 1 NUL byte and 3 bytes past the 10-byte limit". Callers pass at least one
// positive count.
QString leftOutMessage(qsizetype nulBytes, qsizetype pastLimit, int limit) {
    QStringList parts;
    if (nulBytes > 0)
        parts << QString("%1 NUL byte%2").arg(nulBytes).arg(nulBytes == 1 ? "" : "s");
    if (pastLimit > 0)
        parts << QString("%1 byte%2 past the %3-byte limit")
                     .arg(pastLimit)
                     .arg(pastLimit == 1 ? "" : "s")
                     .arg(limit);
    return "left out of the paste: " + parts.join(" and ");
}

class EntryBehaviour : public QObject {
  public:
    // With historyLines 0, the history is still built (EntryHistory clamps its capacity to 1), but
    // keepsHistory_ keeps it from being recorded or recalled.
    EntryBehaviour(QLineEdit *entry, int historyLines)
        : QObject(entry), entry_(entry), history_(historyLines), keepsHistory_(historyLines > 0) {}

    void record() {
        if (keepsHistory_)
            history_.record(entry_->text());
    }

    // Inserts `text` at the cursor as far as it fits, NUL bytes taken out,
    // and says on the status line what did not go in.
    void paste(QString text) {
        if (entry_->isReadOnly())
            return;
        const qsizetype nulBytes = text.count(QChar(0));
        text.remove(QChar(0));
        const int limit = entry_->maxLength();
        // Counts the bytes that stay after the insert replaces the selection. For example, with a
        // limit of 10 and "abcdef" holding "cd" selected, 4 bytes stay, leaving room for 6.
        const qsizetype kept =
            entry_->text().toUtf8().size() - entry_->selectedText().toUtf8().size();
        const QByteArray utf8 = text.toUtf8();
        const qsizetype fits = fittingBytes(utf8, limit - kept);
        entry_->insert(QString::fromUtf8(utf8.left(fits)));
        if (nulBytes > 0 || fits < utf8.size())
            showPanelMessage(entry_->window(), leftOutMessage(nulBytes, utf8.size() - fits, limit));
    }

  protected:
    bool eventFilter(QObject *, QEvent *event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            return keyPress(static_cast<QKeyEvent *>(event));
        case QEvent::MouseButtonRelease:
            // The X11 middle-click paste.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton &&
                QApplication::clipboard()->supportsSelection()) {
                // Deselects first so that the selection text lands at the cursor instead of
                // replacing what is selected.
                entry_->deselect();
                paste(QApplication::clipboard()->text(QClipboard::Selection));
                return true;
            }
            return false;
        case QEvent::ContextMenu:
            contextMenu(static_cast<QContextMenuEvent *>(event));
            return true;
        case QEvent::Drop: {
            auto drop = static_cast<QDropEvent *>(event);
            if (!drop->mimeData()->hasText())
                return false;
            // Moves the cursor to the drop point, because paste() inserts at the cursor.
            entry_->setCursorPosition(entry_->cursorPositionAt(drop->position().toPoint()));
            paste(drop->mimeData()->text());
            drop->acceptProposedAction();
            return true;
        }
        default:
            return false;
        }
    }

  private:
    bool keyPress(QKeyEvent *key) {
        if (key->matches(QKeySequence::Paste)) {
            paste(QApplication::clipboard()->text());
            return true;
        }
        // History keys work only without modifiers. Otherwise, or without a history, the entry
        // handles the key itself.
        if (!keepsHistory_ || key->modifiers() != Qt::NoModifier)
            return false;
        QString text = entry_->text();
        const bool moved = key->key() == Qt::Key_Up     ? history_.older(text)
                           : key->key() == Qt::Key_Down ? history_.newer(text)
                                                        : false;
        if (moved)
            entry_->setText(text); // the cursor goes to the end, ready to edit
        // Up and Down are consumed even when the history has nothing further, so the entry never
        // handles them.
        return key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
    }

    // The entry's own menu, with its Paste going through paste() above.
    void contextMenu(QContextMenuEvent *event) {
        QMenu *menu = entry_->createStandardContextMenu();
        if (QAction *pasteAction = menu->findChild<QAction *>("edit-paste")) {
            // Drops the menu's own paste handling so that only paste() acts on it.
            QObject::disconnect(pasteAction, &QAction::triggered, nullptr, nullptr);
            connect(pasteAction, &QAction::triggered, this,
                    [this] { paste(QApplication::clipboard()->text()); });
        }
        menu->exec(event->globalPos());
        // The menu is built for each request and freed once exec returns.
        delete menu;
    }

    QLineEdit *entry_;
    EntryHistory history_;
    bool keepsHistory_;
};

} // namespace

// Gives every writable QLineEdit among the panel's controls an EntryBehaviour, as both its child
// and its event filter. A missing history property means 0 lines, so the entry gets paste handling
// only; a non-number or negative value stops the walk with a message.
QString prepareEntries(QWidget *, Panel &panel) {
    for (auto &[id, control] : panel.controls) {
        auto entry = qobject_cast<QLineEdit *>(control.widget);
        if (entry == nullptr || entry->isReadOnly())
            continue;
        const QVariant history = entry->property("history");
        bool ok = true;
        const int lines = history.isValid() ? history.toInt(&ok) : 0;
        if (!ok || lines < 0)
            return QString("control %1 has history \"%2\"; expected a number of lines")
                .arg(entry->objectName(), history.toString());
        entry->installEventFilter(new EntryBehaviour(entry, lines));
    }
    return {};
}

// Records the entry's current text in the history of the EntryBehaviour attached to it, if there
// is one.
void recordEntryHistory(QWidget *entry) {
    // Not a Q_OBJECT class: findChild would take any child for it.
    for (QObject *child : entry->children())
        if (auto behaviour = dynamic_cast<EntryBehaviour *>(child))
            behaviour->record();
}

} // namespace tolvanrix::ui
