"""Looks at the program's window from outside, as assistive technology and a
window manager do: through AT-SPI and through the X server.

    panel.py check-names PID      the controls a screen reader finds, by role
                                  and name (or by the label that names them)
    panel.py centre PID NAME      the screen point at the middle of a control
    panel.py focused PID          role and name of the control with the focus
    panel.py chooser PID          the device chooser's text, then one line a
                                  device it lists: path, a tab, description
    panel.py wait-chooser PID VALUE
                                  waits until the device chooser's text is VALUE
    panel.py wait PID WHAT VALUE  waits until the connect button's name
                                  (WHAT=button) or the text of the control
                                  named WHAT is VALUE
    panel.py close WINDOW         asks a window to close, as a window manager's
                                  close button does (WM_DELETE_WINDOW)
    panel.py wait-bytes PID WHAT HEX
                                  waits until the bytes the control named WHAT
                                  shows in hexadecimal end with HEX ("68 69 a"),
                                  whatever the lines between them

Whatever waits gives up after DEADLINE seconds (environment, default 30).
"""

import os
import sys
import time

DEADLINE = float(os.environ.get("DEADLINE", "30"))

# What the window must offer a screen reader: role, accessible name, and the
# label that names the control (its buddy), or None where none should.
EXPECTED_CONTROLS = [
    ("spin button", "Port number", "Port number:"),
    # Qt on Linux names a combo box after its current text; the label is
    # what tells a screen-reader user what the box is for.
    ("combo box", "115200", "Baud rate:"),
    ("push button", "Connect", None),
    ("text", "Received data", "Received data (hexadecimal):"),
    ("text", "Transmit text", "Transmit:"),
    ("push button", "Send", None),
    ("text", "Status", "Status:"),
]
CONNECT_NAMES = ("Connect", "DisConnect")


class NotYet(Exception):
    """What was looked for is not (yet) there."""


def retry(look):
    from gi.repository import GLib

    end = time.monotonic() + DEADLINE
    while True:
        try:
            return look()
        # The bus errs too while an application joins it or is busy.
        except (NotYet, GLib.GError) as not_yet:
            if time.monotonic() > end:
                sys.exit(f"panel.py: gave up after {DEADLINE:g} s: {not_yet}")
        time.sleep(0.1)


def window_of(pid):
    import pyatspi

    desktop = pyatspi.Registry.getDesktop(0)
    for application in desktop:
        if application is None:
            continue
        try:
            if application.get_process_id() != pid:
                continue
        except Exception:  # an application that went away while we asked
            continue
        # Names and texts change under us; read them afresh each time.
        application.clear_cache()
        for window in application:
            if window is not None and window.name == "Tolvanrix":
                return window
    raise NotYet(f"no window of process {pid} on the accessibility bus")


def controls(window):
    found = []

    def walk(accessible):
        for child in accessible:
            if child is None:
                continue
            found.append(child)
            # A combo box's list items are not controls of the panel.
            if child.getRoleName() != "combo box":
                walk(child)

    walk(window)
    return found


def labelled_by(accessible):
    import pyatspi

    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def find(pid, predicate, what):
    for control in controls(window_of(pid)):
        if predicate(control):
            return control
    raise NotYet(f"no {what} in the window")


def named(pid, name):
    return find(pid, lambda control: control.name == name, f"control named {name!r}")


def connect_button(pid):
    return find(
        pid,
        lambda control: control.getRoleName() == "push button" and control.name in CONNECT_NAMES,
        "connect button",
    )


def check_names(pid):
    def look():
        present = [(c.getRoleName(), c.name, labelled_by(c)) for c in controls(window_of(pid))]
        missing = []
        for role, name, label in EXPECTED_CONTROLS:
            wanted = [label] if label else []
            if not any(r == role and n == name and wanted == l for r, n, l in present):
                missing.append(f"{role} {name!r} labelled by {wanted}")
        if missing:
            raise NotYet(f"missing {missing}; the window has {present}")

    retry(look)


def centre(pid, name):
    import pyatspi

    def look():
        extents = named(pid, name).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if extents.width <= 0 or extents.height <= 0:
            raise NotYet(f"{name!r} is not on show")
        return extents

    extents = retry(look)
    print(extents.x + extents.width // 2, extents.y + extents.height // 2)


def focused(pid):
    import pyatspi

    def look():
        for control in controls(window_of(pid)):
            if control.getState().contains(pyatspi.STATE_FOCUSED):
                return control
        raise NotYet("no control has the focus")

    control = retry(look)
    print(control.getRoleName(), control.name)


def device_chooser(pid):
    return find(
        pid,
        lambda control: control.getRoleName() == "combo box" and labelled_by(control) == ["Device:"],
        "combo box labelled Device:",
    )


def chooser(pid):
    combo = retry(lambda: device_chooser(pid))
    print(combo.name)
    # The popup is a table of two columns, path and description, under
    # headers that are not shown.
    for popup in combo:
        if popup is None or popup.getRoleName() not in ("tree", "table"):
            continue
        cells = [cell.name for cell in popup if cell is not None and cell.getRoleName() == "table cell"]
        for path, description in zip(cells[0::2], cells[1::2]):
            print(f"{path}\t{description}")


def wait_chooser(pid, value):
    def look():
        now = device_chooser(pid).name
        if now != value:
            raise NotYet(f"the device chooser shows {now!r}, not {value!r}")

    retry(look)


def wait(pid, what, value):
    def look():
        if what == "button":
            now = connect_button(pid).name
        else:
            now = text_of(named(pid, what))
        if now != value:
            raise NotYet(f"{what} is {now!r}, not {value!r}")

    retry(look)


def close(window_id):
    from Xlib import X, display, error, protocol

    server = display.Display()
    window = server.create_resource_object("window", window_id)
    protocols = server.intern_atom("WM_PROTOCOLS")
    delete_window = server.intern_atom("WM_DELETE_WINDOW")
    # A client that does not take part in the protocol would be killed, not
    # asked, by a window manager: sending it the message would prove nothing.
    if delete_window not in (window.get_wm_protocols() or []):
        sys.exit(f"panel.py: window {window_id:#x} does not take WM_DELETE_WINDOW")
    message = protocol.event.ClientMessage(
        window=window,
        client_type=protocols,
        data=(32, [delete_window, X.CurrentTime, 0, 0, 0]),
    )
    caught = error.CatchError()
    window.send_event(message, event_mask=X.NoEventMask, onerror=caught)
    server.sync()
    if caught.get_error():
        sys.exit(f"panel.py: sending WM_DELETE_WINDOW failed: {caught.get_error()}")
    server.close()


def wait_bytes(pid, what, hex_bytes):
    wanted = [int(token, 16) for token in hex_bytes.split()]

    def look():
        shown = [int(token, 16) for token in text_of(named(pid, what)).split()]
        if shown[-len(wanted):] != wanted:
            raise NotYet(f"{what} ends with {shown[-len(wanted):]}, not {wanted}")

    retry(look)


def main(arguments):
    command, *rest = arguments or [""]
    if command == "check-names" and len(rest) == 1:
        check_names(int(rest[0]))
    elif command == "chooser" and len(rest) == 1:
        chooser(int(rest[0]))
    elif command == "wait-chooser" and len(rest) == 2:
        wait_chooser(int(rest[0]), rest[1])
    elif command == "centre" and len(rest) == 2:
        centre(int(rest[0]), rest[1])
    elif command == "focused" and len(rest) == 1:
        focused(int(rest[0]))
    elif command == "wait" and len(rest) == 3:
        wait(int(rest[0]), rest[1], rest[2])
    elif command == "wait-bytes" and len(rest) == 3:
        wait_bytes(int(rest[0]), rest[1], rest[2])
    elif command == "close" and len(rest) == 1:
        close(int(rest[0], 0))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
