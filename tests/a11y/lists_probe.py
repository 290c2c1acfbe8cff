#!/usr/bin/python3
"""Presses the sale screen's lists through AT-SPI, as a screen reader or automation sees them:
the tiles are buttons named by product, price and stock; each ticket line is a list item whose
children are the buttons "Quitar uno", "Agregar uno", "Eliminar línea" and its quantity."""

import sys
import time

import pyatspi

TIMEOUT = 30
APP = "vandoria-tests"


ROOT = None


def dump(node, depth=0):
    try:
        print("  " * depth + "%s %r %s" % (node.getRoleName(), node.name,
                                          "showing" if pyatspi.STATE_SHOWING in states(node) else ""))
        for i in range(node.childCount):
            dump(node.getChildAtIndex(i), depth + 1)
    except Exception:
        pass


def fail(message):
    print("FAIL:", message)
    if ROOT is not None:
        dump(ROOT)
    sys.exit(1)


def application():
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == APP:
                return app
        time.sleep(0.3)
    fail("no application named %s on the accessibility bus" % APP)


def states(node):
    return node.getState().getStates()


def find_all(node, predicate, depth=0, out=None):
    out = [] if out is None else out
    if depth > 40:
        return out
    try:
        if pyatspi.STATE_SHOWING in states(node) and predicate(node):
            out.append(node)
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                find_all(child, predicate, depth + 1, out)
    except Exception:  # a node that went away while we walked
        pass
    return out


def wait_for(root, predicate, what, present=True):
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        found = find_all(root, predicate)
        if bool(found) == present:
            return found[0] if found else None
        time.sleep(0.3)
    fail(("missing: " if present else "still shown: ") + what)


def line(name_start):
    return lambda n: n.getRoleName() == "list item" and (n.name or "").startswith(name_start)


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def press(node):
    action = node.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    if "press" not in names:
        fail("%r has no press action (%s)" % (node.name, names))
    action.doAction(names.index("press"))


def control(row, name):
    for child in children(row):
        if child.name == name:
            return child
    fail("line %r has no control %r" % (row.name, name))


def main():
    global ROOT
    app = ROOT = application()
    wait_for(app, lambda n: n.name == "Listas del punto de venta", "the window")

    water = wait_for(app, line("Agua pura 600 ml, Q 5.00 c/u"), "the water line")
    kids = children(water)
    got = [(c.getRoleName(), c.name) for c in kids]
    want = [("push button", "Quitar uno"), ("label", "1"), ("push button", "Agregar uno"),
            ("push button", "Eliminar línea")]
    if got != want:
        fail("line controls: %r" % got)
    for child in kids:
        extents = child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if extents.width <= 0 or extents.height <= 0:
            fail("control %r has no size on screen" % child.name)
    print("ticket line:", water.name, got)

    press(control(water, "Agregar uno"))
    wait_for(app, lambda n: n.getRoleName() == "label" and n.name == "2" and
             (n.parent.name or "").startswith("Agua pura"), "the quantity 2")
    print("Agregar uno pressed: quantity 2")

    tile = wait_for(app, lambda n: n.getRoleName() == "push button" and n.name == "Gaseosa, Q 8.50, Agotado",
                    "the soda tile")
    press(tile)
    soda = wait_for(app, line("Gaseosa, Q 8.50 c/u"), "the soda line")
    print("tile pressed: line", soda.name)

    press(control(soda, "Eliminar línea"))
    wait_for(app, line("Gaseosa"), "the soda line", present=False)
    wait_for(app, line("Agua pura 600 ml"), "the water line")
    print("Eliminar línea pressed: the line is gone")
    print("PASS")


main()
