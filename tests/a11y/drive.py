#!/usr/bin/python3
"""Drives the real program through the accessibility tree (AT-SPI), as automation and screen
readers see it: signs in as the cashier, checks the sidebar, opens Diagnóstico, opens a register
in the point of sale, sells a ticket in cash and leaves, signs out; then signs in as the admin
and opens Ventas, Contactos (and its "Nuevo cliente"/"Nuevo proveedor" dialog with the NIT
lookup), Saldo antigüedad (its bucket cards and total), Gastos (and its "Nuevo gasto" dialog),
Usuarios, Productos (and its "Nuevo producto" dialog), Compras (and its form), Ajuste de stock
(and its form), Transferencias, Reportes and Configuraciones, where every control a person presses
or types into must carry a name, the one its visible text shows."""

import json
import os
import sys
import time
import urllib.request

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


def enabled(node):
    return pyatspi.STATE_SENSITIVE in node.getState().getStates()


def wait_state(app, name, role, want_enabled):
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        found = find_all(app, named(name, [role]))
        if found and enabled(found[0]) == want_enabled:
            return found[0]
        time.sleep(0.2)
    fail("%s is not %s" % (name, "enabled" if want_enabled else "disabled"))


def sim(path, body):
    """Tells erp-sim (on the port run.sh chose) to inject or clear a fault."""
    request = urllib.request.Request("http://127.0.0.1:%s/__sim/%s" % (os.environ["port"], path),
                                     data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    urllib.request.urlopen(request, timeout=10).read()

# What a person presses or types into; each must be named for a reader to say it.
PRESSABLE = ("push button", "toggle button", "check box", "radio button", "combo box", "text",
             "password text")


def sign_in(app, user, password):
    type_into(wait_for(app, "Usuario", ["text"]), user)
    type_into(wait_for(app, "Contraseña", ["password text"]), password)
    press(wait_for(app, "Iniciar sesión", ["push button"]))
    wait_for(app, "Cerrar sesión", ["push button"])


def check_named(app, where, expected):
    """Every shown control is named, and the controls of `expected` (visible text, role) are
    there under that very name."""
    for name, role in expected:
        wait_for(app, name, [role] if role else None)
    controls = find_all(app, lambda n: n.getRoleName() in PRESSABLE)
    unnamed = [n.getRoleName() for n in controls if not (n.name or "").strip()]
    if unnamed:
        fail("%s: controls without a name: %s" % (where, ", ".join(sorted(set(unnamed)))))
    print("%s: %d controls named, %d of them found by their text" % (where, len(controls), len(expected)))


def open_screen(app, entry, landmark):
    press(wait_for(app, entry))
    wait_for(app, landmark)
    # The list has answered: its loading placeholders are gone.
    wait_for(app, "Cargando…", present=False)


def new_contact(app):
    """The new-contact dialog: its fields by their placeholders, the duplicate notice a NIT lookup
    raises, and an opening that starts clean after a cancelled one."""
    press(wait_for(app, "Nuevo cliente", ["push button"]))
    check_named(app, "Nuevo cliente", [("NIT (opcional)", "text"), ("Individual", None), ("Empresa", None),
                                       ("Nombre *", "text"), ("Apellido", "text"), ("Teléfono", "text"),
                                       ("Correo", "text"), ("Cancelar", "push button"),
                                       ("Guardar", "push button")])
    wait_state(app, "Consultar", "push button", False)  # nothing to look up yet
    type_into(wait_for(app, "NIT (opcional)", ["text"]), "7654321-8")  # a customer's NIT
    # The customers the notice compares with load as the dialog opens; a lookup that lands first
    # flags nothing, so it is asked again.
    deadline = time.time() + TIMEOUT
    while not find_all(app, named("Este NIT ya está registrado")):
        if time.time() > deadline:
            fail("missing: the duplicate notice")
        press(wait_state(app, "Consultar", "push button", True))
        time.sleep(1)
    check_named(app, "Nuevo cliente: NIT registrado", [("Usar este cliente →", "push button")])
    press(wait_for(app, "Cancelar", ["push button"]))
    wait_for(app, "Guardar", ["push button"], present=False)

    press(wait_for(app, "Proveedores"))
    press(wait_for(app, "Nuevo proveedor", ["push button"]))
    wait_for(app, "Guardar", ["push button"])
    wait_for(app, "Este NIT ya está registrado", present=False)
    # A lookup still running when the dialog is cancelled leaves no busy "Consultar" behind.
    sim("fail", {"path": "fel/nit", "status": -1, "delay_ms": 6000, "times": 1})
    press(wait_state(app, "Consultar", "push button", True))
    wait_state(app, "Consultar", "push button", False)
    press(wait_for(app, "Cancelar", ["push button"]))
    wait_for(app, "Guardar", ["push button"], present=False)
    press(wait_for(app, "Nuevo proveedor", ["push button"]))
    wait_state(app, "Consultar", "push button", True)
    press(wait_for(app, "Cancelar", ["push button"]))
    wait_for(app, "Guardar", ["push button"], present=False)
    sim("clear-faults", {})
    press(wait_for(app, "Clientes"))
    wait_for(app, "Nuevo cliente", ["push button"])
    print("Nuevo cliente/proveedor: duplicate notice, and a cancelled lookup leaves nothing busy")


def back_office(app):
    sign_in(app, "admin", "admin123")
    print("signed in as the admin")

    open_screen(app, "Ventas", "Órdenes de los últimos 7 días.")
    check_named(app, "Ventas", [("Exportar CSV", "push button"), ("Nueva venta (POS)", "push button"),
                                ("Buscar por ID, factura o cliente…", "text")])

    open_screen(app, "Contactos", "Clientes y proveedores de tu negocio.")
    check_named(app, "Contactos", [("Exportar CSV", "push button"), ("Nuevo cliente", "push button"),
                                   ("Clientes", None), ("Proveedores", None),
                                   ("Buscar por nombre, teléfono…", "text")])
    new_contact(app)

    open_screen(app, "Saldo antigüedad", "Lo que te deben tus clientes.")
    check_named(app, "Saldo antigüedad", [("Exportar CSV", "push button"), ("Por cobrar", None),
                                          ("Por pagar", None), ("0–30 días", None), ("31–60 días", None),
                                          ("61–90 días", None), ("90+ días", None)])
    # Every sale still owed is read, so the demo's figures carry no notice of a cut.
    wait_for(app, "Mostrando los primeros 2000 documentos.", present=False)
    wait_for(app, "Incompleto: faltan documentos antiguos", present=False)

    open_screen(app, "Gastos", "Egresos y costos de tu operación.")
    check_named(app, "Gastos", [("Exportar CSV", "push button"), ("Nuevo gasto", "push button")])
    press(wait_for(app, "Nuevo gasto", ["push button"]))
    check_named(app, "Nuevo gasto", [("Monto *", "text"), ("Referencia (opcional)", "text"),
                                     ("¿De qué fue el gasto? (nota)", "text"),
                                     ("Cancelar", "push button"), ("Registrar gasto", "push button")])
    press(wait_for(app, "Cancelar", ["push button"]))
    wait_for(app, "Registrar gasto", ["push button"], present=False)

    open_screen(app, "Usuarios", "El equipo con acceso a tu negocio.")
    check_named(app, "Usuarios", [("Exportar CSV", "push button"),
                                  ("Buscar por nombre, usuario o correo…", "text")])

    open_screen(app, "Productos", "Catálogo e inventario actual.")
    check_named(app, "Productos", [("Exportar CSV", "push button"), ("Nuevo producto", "push button"),
                                   ("Buscar producto o SKU…", "text")])
    press(wait_for(app, "Nuevo producto", ["push button"]))
    check_named(app, "Nuevo producto", [("Nombre del producto *", "text"), ("Cancelar", "push button"),
                                        ("Crear producto", "push button")])
    press(wait_for(app, "Cancelar", ["push button"]))
    wait_for(app, "Crear producto", ["push button"], present=False)

    open_screen(app, "Compras", "Ingresos de mercadería a tu inventario.")
    check_named(app, "Compras", [("Exportar CSV", "push button"), ("Nueva compra", "push button")])
    press(wait_for(app, "Nueva compra", ["push button"]))
    check_named(app, "Nueva compra", [("Volver a compras", "push button"),
                                      ("Buscar producto a comprar…", "text"),
                                      ("Registrar compra", "push button")])

    open_screen(app, "Ajuste de stock", "Corrige el inventario por mermas, daños o conteo.")
    check_named(app, "Ajuste de stock", [("Exportar CSV", "push button"), ("Nuevo ajuste", "push button")])
    press(wait_for(app, "Nuevo ajuste", ["push button"]))
    check_named(app, "Nuevo ajuste", [("← Volver", "push button"), ("Buscar producto…", "text")])

    open_screen(app, "Transferencias", "Mueve inventario entre tus sucursales.")
    check_named(app, "Transferencias", [("Exportar CSV", "push button"),
                                        ("Nueva transferencia", "push button")])

    open_screen(app, "Reportes", "Estado de resultados")
    check_named(app, "Reportes", [("Exportar CSV", "push button"), ("Imprimir reporte", "push button"),
                                  ("Mes", None), ("Año", None)])

    open_screen(app, "Configuraciones", "Tu negocio y el entorno de conexión.")
    check_named(app, "Configuraciones", [("Imprimir recibo automáticamente al cobrar", None)])

    press(wait_for(app, "Cerrar sesión", ["push button"]))
    wait_for(app, "Iniciar sesión", ["push button"])
    print("signed out the admin")


def main():
    app = application()
    frame = wait_for(app, "Vandoria", ["frame"])
    print("window:", frame.getRoleName(), repr(frame.name))

    sign_in(app, "cajero", "cajero123")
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

    back_office(app)
    print("PASS")


main()
