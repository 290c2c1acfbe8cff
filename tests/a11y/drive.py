#!/usr/bin/python3
"""Drives the real program through the accessibility tree (AT-SPI), as automation and screen
readers see it: signs in as the cashier, checks the sidebar, opens Diagnóstico, opens a register
in the point of sale, sells a ticket in cash and leaves, signs out."""

import sys
import time

import pyatspi

TIMEOUT = 30


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def application():
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "Vandoria":
                return app
        time.sleep(0.3)
    fail("no application named Vandoria on the accessibility bus")


def showing(node):
    return pyatspi.STATE_SHOWING in node.getState().getStates()


def find_all(node, predicate, depth=0, out=None):
    out = [] if out is None else out
    if depth > 40:
        return out
    try:
        if showing(node) and predicate(node):
            out.append(node)
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                find_all(child, predicate, depth + 1, out)
    except Exception:  # a node that went away while we walked
        pass
    return out


def named(name, roles=None):
    return lambda n: n.name == name and (roles is None or n.getRoleName() in roles)


def wait_for(app, name, roles=None, present=True):
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        found = find_all(app, named(name, roles))
        if bool(found) == present:
            return found[0] if found else None
        time.sleep(0.3)
    fail(("missing: " if present else "still shown: ") + name)


def wait_until(app, predicate, what):
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        found = find_all(app, predicate)
        if found:
            return found[0]
        time.sleep(0.3)
    fail("missing: " + what)


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "click", "Press", "toggle", "Toggle"):
            action.doAction(i)
            return
    action.doAction(0)


def descendants(node, depth=0):
    """Every node below, shown or not (a drop-down's list is hidden until it opens)."""
    if depth > 10:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield child
            yield from descendants(child, depth + 1)


def choose(combo, label):
    """Picks an entry of a drop-down by its label, through the selection interface of its list.
    Returns False when the toolkit offers no such list (the drop-down then keeps its entry)."""
    for lst in descendants(combo):
        if lst.getRoleName() not in ("list", "menu", "list box"):
            continue
        for i in range(lst.childCount):
            item = lst.getChildAtIndex(i)
            if item is not None and item.name == label:
                lst.querySelection().selectChild(i)
                return True
    return False


def type_into(node, text):
    node.queryEditableText().insertText(0, text, len(text))


def main():
    app = application()
    frame = wait_for(app, "Vandoria", ["frame"])
    print("window:", frame.getRoleName(), repr(frame.name))

    type_into(wait_for(app, "Usuario", ["text"]), "cajero")
    type_into(wait_for(app, "Contraseña", ["password text"]), "cajero123")
    press(wait_for(app, "Iniciar sesión", ["push button"]))

    wait_for(app, "Cerrar sesión", ["push button"])
    for name in ("Inicio", "Diagnóstico", "En línea", "María López"):
        wait_for(app, name)
    wait_for(app, "Análisis", present=False)
    print("signed in as the cashier: sidebar and header found")

    press(wait_for(app, "Diagnóstico"))
    wait_for(app, "Comprobar", ["push button"])
    deadline = time.time() + TIMEOUT
    while not find_all(app, lambda n: (n.name or "").startswith("Registro de eventos (")):
        if time.time() > deadline:
            fail("missing: the event log card")
        time.sleep(0.3)
    print("Diagnóstico opened")

    press(wait_for(app, "Punto de venta"))
    wait_for(app, "Abrir caja", ["label"])
    wait_for(app, "Fondo inicial en caja", ["label"])
    # On this platform a drop-down is named by the entry it shows: the cashier's first branch.
    branch = "Central Zona 1"
    combos = find_all(app, lambda n: n.getRoleName() == "combo box")
    if not combos:
        fail("missing: the branch drop-down")
    if combos[0].name != branch and not choose(combos[0], branch):
        fail("the branch drop-down shows %r and offers no %r" % (combos[0].name, branch))
    type_into(wait_for(app, "0.00", ["text"]), "100")
    press(wait_for(app, "Abrir caja y vender", ["push button"]))
    wait_for(app, "Cerrar caja", ["push button"])
    print("register opened: the sale screen is on show")

    # A product's SKU in the search field narrows the tiles to it; its tile is pressed.
    type_into(wait_for(app, "Buscar producto o escanear código…", ["text"]), "VD00002")
    press(wait_until(app, lambda n: (n.name or "").startswith("Coca-Cola 600 ml")
                     and n.getRoleName() == "push button", "the tile of Coca-Cola 600 ml"))
    wait_until(app, lambda n: (n.name or "").startswith("Coca-Cola 600 ml") and "cantidad 1" in n.name,
               "the ticket line of Coca-Cola 600 ml")
    press(wait_for(app, "Agregar uno", ["push button"]))
    wait_until(app, lambda n: (n.name or "").startswith("Coca-Cola 600 ml") and "cantidad 2" in n.name,
               "the ticket line with 2")
    wait_for(app, "Q 16.00")
    print("ticket built: 2 × Coca-Cola 600 ml, Q 16.00")

    press(wait_for(app, "Cobrar", ["push button"]))
    wait_for(app, "Total a cobrar", ["label"])
    press(wait_for(app, "Confirmar pago", ["push button"]))
    wait_for(app, "Venta cobrada con éxito.", ["label"])
    wait_for(app, "Confirmar pago", ["push button"], present=False)
    print("charged in cash: the flash is on show")
    press(wait_for(app, "Salir del POS", ["push button"]))
    wait_for(app, "Cerrar caja", ["push button"], present=False)
    print("left the point of sale")

    press(wait_for(app, "Cerrar sesión", ["push button"]))
    wait_for(app, "Iniciar sesión", ["push button"])
    print("signed out: back at the login screen")
    print("PASS")


main()
