/*
 * Fills a freshly created database with a demo shop and a year of its business. generateDemo
 * inserts settings, users, locations, the catalog and contacts first, keeps ids and prices in
 * memory, and builds sales, purchases, expenses, adjustments and transfers from them.
 * addCentralCatalog then enlarges one branch, and the ids worth knowing are stored as JSON in kv.
 * The main records take their draws from one generator in sequence, so adding or removing a draw
 * changes what comes after it. Many inserts name ids as plain numbers, which ties them to the
 * insertion order of earlier rows.
 */
#include "seed.h"

#include "security.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>
#include <set>

namespace sim {

namespace {

// The rate as a fraction. The taxes row with id 1 holds the same rate as the percentage 12, and
// the purchase lines spell it out as 1.12 and 0.12, so all of these must change together.
constexpr double kIva = 0.12;

// Granted as a whole to the Admin#1 role through allPermissionsJson. A permission missing here is
// missing for the demo administrator as well.
const char* const kAllPermissions[] = {"dashboard.data",
                                       "profit_loss_report.view",
                                       "sell.view",
                                       "sell.create",
                                       "sell.update",
                                       "sell.delete",
                                       "sell.payments",
                                       "direct_sell.access",
                                       "list_drafts",
                                       "list_quotations",
                                       "customer.view",
                                       "customer.create",
                                       "customer.update",
                                       "supplier.view",
                                       "supplier.create",
                                       "product.view",
                                       "product.create",
                                       "product.update",
                                       "purchase.view",
                                       "purchase.create",
                                       "purchase.payments",
                                       "expense.add",
                                       "expense.view",
                                       "stock_adjustment.view",
                                       "stock_adjustment.create",
                                       "stock_transfer.view",
                                       "stock_transfer.create",
                                       "user.view",
                                       "user.update",
                                       "business_settings.access",
                                       "cash_register.open",
                                       "cash_register.close",
                                       "print_invoice",
                                       "access_all_locations"};

// Shared by two roles, Cajero and Vendedor, so an edit here changes both.
const char* const kCashierPermissions[] = {
    "sell.create",     "sell.update",  "sell.payments", "direct_sell.access", "customer.view",
    "customer.create", "product.view", "print_invoice", "cash_register.open", "cash_register.close"};

int64_t priceCents(double q) {
    // Shelf prices end in .00, .25, .50 or .75.
    return std::max<int64_t>(25, int64_t(std::llround(q * 4.0)) * 25);
}

// Takes the tax out of a price that includes it by dividing, not by subtracting a percentage: 650
// cents at 0.12 is 580.36, rounded to 580. With a rate of 0 the price comes back unchanged.
int64_t exclTax(int64_t incCents, double rate) {
    return int64_t(std::llround(double(incCents) / (1.0 + rate)));
}

// Fills up with zeros on the left, so 42 at width 5 is "00042". A number that is already wider is
// kept whole, so references grow longer instead of repeating once a counter passes its width.
std::string pad(int64_t n, int width) {
    std::string s = std::to_string(n);
    return s.size() >= size_t(width) ? s : std::string(size_t(width) - s.size(), '0') + s;
}

// Takes minutes since midnight: 1030 with 0 seconds is "17:10:00". The fixed two-digit fields let
// timestamps sort correctly as text.
std::string timeOfDay(int minutes, int seconds) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", minutes / 60, minutes % 60, seconds);
    return buf;
}

// --- the catalog -----------------------------------------------------------------------------------

struct TreeNode {
    const char* name;
    // The key that ties the catalog together: families, services and fixtures name their category
    // by this code, and categoryByCode maps it to the row id. Two nodes with one code would leave
    // only the later one reachable.
    const char* code;
    std::vector<TreeNode> children;
};

// Built on the first call and kept for the life of the program, so the reference that is returned
// stays valid. A node may have children at any depth, since addCategory walks the tree
// recursively. Changing a code here means changing the families, services and fixtures that use
// it.
const std::vector<TreeNode>& categoryTree() {
    static const std::vector<TreeNode> tree = {
        {"Abarrotes",
         "AB",
         {{"Granos básicos",
           "AB-GB",
           {{"Arroz", "AB-GB-AR", {}}, {"Frijol", "AB-GB-FR", {}}, {"Maíz y harinas", "AB-GB-MH", {}}}},
          {"Enlatados",
           "AB-EN",
           {{"Vegetales y salsas", "AB-EN-VS", {}}, {"Carnes y pescados", "AB-EN-CP", {}}}},
          {"Aceites y grasas", "AB-AG", {}}}},
        {"Bebidas",
         "BE",
         {{"Gaseosas", "BE-GA", {{"Colas", "BE-GA-CO", {}}, {"Sabores", "BE-GA-SA", {}}}},
          {"Jugos", "BE-JU", {{"Néctares", "BE-JU-NE", {}}}},
          {"Agua pura", "BE-AP", {}},
          {"Cervezas", "BE-CE", {}}}},
        {"Lácteos", "LA", {{"Leche", "LA-LE", {}}, {"Quesos y cremas", "LA-QC", {}}, {"Yogur", "LA-YO", {}}}},
        {"Snacks y dulces",
         "SN",
         {{"Boquitas", "SN-BO", {}}, {"Galletas", "SN-GA", {}}, {"Dulces y chocolates", "SN-DC", {}}}},
        {"Limpieza",
         "LI",
         {{"Detergentes", "LI-DE", {{"En polvo", "LI-DE-PO", {}}, {"Líquidos", "LI-DE-LI", {}}}},
          {"Desinfectantes", "LI-DS", {}},
          {"Papel", "LI-PA", {}}}},
        {"Cuidado personal",
         "CP",
         {{"Higiene oral", "CP-HO", {}},
          {"Jabones", "CP-JA", {}},
          {"Cabello", "CP-CA", {}},
          {"Desodorantes", "CP-DE", {}}}},
        {"Ferretería",
         "FE",
         {{"Herramientas", "FE-HE", {{"Manuales", "FE-HE-MA", {}}, {"Eléctricas", "FE-HE-EL", {}}}},
          {"Tornillería", "FE-TO", {}},
          {"Pintura", "FE-PI", {}},
          {"Electricidad", "FE-EL", {}}}},
        {"Panadería", "PA", {}},
        {"Ropa y accesorios", "RO", {{"Camisetas", "RO-CA", {}}}},
        {"Mascotas", "MA", {{"Alimento para perro", "MA-PE", {}}, {"Alimento para gato", "MA-GA", {}}}},
        {"Farmacia básica", "FA", {{"Analgésicos", "FA-AN", {}}, {"Vitaminas y sueros", "FA-VS", {}}}},
        {"Librería", "LB", {{"Cuadernos", "LB-CU", {}}, {"Escritura", "LB-ES", {}}}},
        {"Servicios",
         "SE",
         {{"Recargas", "SE-RE", {}}, {"Impresiones", "SE-IM", {}}, {"Otros servicios", "SE-OS", {}}}},
    };
    return tree;
}

// Decides how many variations a product gets and whether it has stock. Single and Untracked get
// one variation named "DUMMY", Colors gets five and Sizes four. Untracked products get no stock
// rows at all and are left out of purchases, adjustments and transfers.
enum class Kind { Single, Untracked, Colors, Sizes };

// A recipe for many products: generateDemo makes one for every combination of item, brand and
// size. Three items, three brands and three sizes give 27 products, so one more entry in a list
// adds a whole row of them.
struct Family {
    const char* category; // a category code
    const char* unit;     // a unit short name
    std::vector<const char*> brands, items, sizes;
    // The range in quetzales, tax included, from which the price of the first size is drawn.
    // generateDemo scales the draw up for later sizes, whereas addCentralCatalog uses the range as
    // it is.
    double lo, hi;
    Kind kind = Kind::Single;
    // An id in the taxes table: 1 is taxed at 12%, 2 is exempt. Code that computes prices treats
    // any value other than 1 as a rate of zero.
    int tax = 1;
};

// Each category code must exist in categoryTree and each unit in unitByShort, because both are
// looked up with at(), which throws for an unknown key. The order matters as well: products are
// drafted in this order from the shared generator, so moving an entry changes the prices of those
// after it.
const std::vector<Family>& families() {
    static const std::vector<Family> list = {
        {"AB-GB-AR",
         "Ud",
         {"Gallo Dorado", "Doña Blanca", "Tío Pelón"},
         {"Arroz blanco", "Arroz integral", "Arroz precocido"},
         {"1 lb", "5 lb", "25 lb"},
         5,
         8},
        {"AB-GB-FR",
         "Ud",
         {"Ducal", "San Miguel", "Del Campo"},
         {"Frijol negro", "Frijol rojo", "Frijol volteado"},
         {"400 g", "1 lb", "5 lb"},
         7,
         11},
        {"AB-GB-MH",
         "Ud",
         {"Maseca", "Minsa", "Incaparina"},
         {"Harina de maíz", "Harina de trigo", "Mosh en hojuelas"},
         {"1 lb", "2 lb", "5 lb"},
         6,
         10},
        {"AB-EN-VS",
         "Ud",
         {"Del Monte", "Ducal", "La Costeña"},
         {"Maíz dulce", "Arvejas", "Chiles jalapeños", "Pasta de tomate", "Sardinas en salsa"},
         {"200 g", "400 g"},
         6,
         14},
        {"AB-EN-CP",
         "Ud",
         {"Van Camp's", "Sabemas", "Calvo"},
         {"Atún en agua", "Atún en aceite", "Salchichas viena", "Carne de res"},
         {"140 g", "300 g"},
         10,
         19},
        {"AB-AG",
         "Ud",
         {"Ideal", "Capullo", "Olmeca", "Mazola"},
         {"Aceite vegetal", "Aceite de canola", "Manteca vegetal"},
         {"500 ml", "1 L", "3 L"},
         12,
         20},
        {"BE-GA-CO",
         "Ud",
         {"Coca-Cola", "Pepsi", "Big Cola"},
         {"Cola regular", "Cola sin azúcar"},
         {"355 ml lata", "600 ml", "1.5 L", "2.5 L", "3 L"},
         5,
         8},
        {"BE-GA-SA",
         "Ud",
         {"Fanta", "Mirinda", "Grapette", "Teem", "7UP"},
         {"Naranja", "Uva", "Limón", "Fresa"},
         {"600 ml", "2 L"},
         6,
         8},
        {"BE-JU-NE",
         "Ud",
         {"Del Frutal", "Kern's", "Petit"},
         {"Néctar de melocotón", "Néctar de pera", "Néctar de manzana", "Jugo de naranja"},
         {"200 ml", "330 ml", "1 L"},
         3,
         5},
        {"BE-AP",
         "Ud",
         {"Salvavidas", "Cristal", "Mundial"},
         {"Agua pura", "Agua con gas"},
         {"600 ml", "1 L", "1.5 L", "5 galones"},
         4,
         6},
        {"BE-CE",
         "Ud",
         {"Gallo", "Cabro", "Monte Carlo", "Brahva", "Dorada"},
         {"Cerveza lager"},
         {"350 ml lata", "355 ml botella", "1 L", "12 pack"},
         9,
         12},
        {"LA-LE",
         "Ud",
         {"Dos Pinos", "Foremost", "Australian", "Parmalat"},
         {"Leche entera", "Leche descremada", "Leche deslactosada", "Leche en polvo"},
         {"946 ml", "1.8 L", "360 g"},
         11,
         16},
        {"LA-QC",
         "Ud",
         {"Dos Pinos", "Kraft", "Foremost"},
         {"Queso fresco", "Queso cheddar", "Queso mozzarella", "Crema"},
         {"200 g", "400 g"},
         14,
         24},
        {"LA-YO",
         "Ud",
         {"Dos Pinos", "Yoplait", "Foremost"},
         {"Yogur de fresa", "Yogur natural", "Yogur de melocotón"},
         {"150 g", "1 L"},
         5,
         7},
        {"SN-BO",
         "Ud",
         {"Tortrix", "Diana", "Ricitos", "Zambos", "Lays"},
         {"Boquita de maíz", "Chicharrín", "Papas fritas", "Tortillitas picantes", "Platanitos"},
         {"pequeña", "familiar"},
         2,
         4},
        {"SN-GA",
         "Ud",
         {"Pozuelo", "Gama", "Chiky", "Oreo", "Saníssimo"},
         {"Galletas de vainilla", "Galletas de chocolate", "Galletas saladas", "Galletas integrales"},
         {"paquete", "caja 12 u"},
         2,
         4},
        {"SN-DC",
         "Ud",
         {"Diana", "Tiky", "Señorial", "Trident"},
         {"Chicle de menta", "Caramelos surtidos", "Chocolate de leche", "Gomitas"},
         {"unidad", "bolsa"},
         1,
         3},
        {"LI-DE-PO",
         "Ud",
         {"Ariel", "Rinso", "Xtra", "Ace"},
         {"Detergente en polvo", "Detergente multiusos"},
         {"500 g", "1 kg", "5 kg"},
         12,
         18},
        {"LI-DE-LI",
         "Ud",
         {"Ariel", "Xtra", "Suavitel", "Downy"},
         {"Detergente líquido", "Suavizante"},
         {"1 L", "3 L"},
         18,
         28},
        {"LI-DS",
         "Ud",
         {"Poett", "Magia Blanca", "Clorox", "Mistolín"},
         {"Desinfectante lavanda", "Desinfectante floral", "Cloro", "Limpiavidrios"},
         {"500 ml", "1 L", "1 galón"},
         8,
         13},
        {"LI-PA",
         "Ud",
         {"Scott", "Nube Blanca", "Rosal"},
         {"Papel higiénico", "Servilletas", "Toalla de cocina"},
         {"4 rollos", "12 rollos"},
         12,
         20},
        {"CP-HO",
         "Ud",
         {"Colgate", "Pepsodent", "Oral-B"},
         {"Pasta dental", "Cepillo dental", "Enjuague bucal"},
         {"regular", "doble"},
         10,
         22},
        {"CP-JA",
         "Ud",
         {"Palmolive", "Protex", "Camay", "Dove"},
         {"Jabón de tocador", "Jabón líquido", "Jabón antibacterial"},
         {"unidad", "paquete 3"},
         6,
         12},
        {"CP-CA",
         "Ud",
         {"Sedal", "Head & Shoulders", "Pantene", "Herbal Essences"},
         {"Shampoo", "Acondicionador"},
         {"200 ml", "400 ml", "750 ml"},
         18,
         30},
        {"CP-DE",
         "Ud",
         {"Rexona", "Speed Stick", "Axe", "Dove"},
         {"Desodorante en barra", "Desodorante en spray", "Desodorante roll-on"},
         {"hombre", "mujer"},
         18,
         30},
        {"FE-HE-MA",
         "Ud",
         {"Truper", "Stanley", "Pretul"},
         {"Martillo", "Destornillador plano", "Destornillador Phillips", "Alicate", "Llave ajustable",
          "Cinta métrica", "Serrucho"},
         {"estándar", "profesional"},
         35,
         90},
        {"FE-HE-EL",
         "Ud",
         {"Black+Decker", "Truper", "Makita"},
         {"Taladro", "Pulidora", "Sierra caladora"},
         {"básico", "industrial"},
         350,
         650},
        {"FE-TO",
         "Lb",
         {"Fix", "Truper"},
         {"Tornillo para madera", "Tornillo de gabacha", "Clavo de acero", "Tarugo plástico",
          "Tuerca hexagonal"},
         {"1/2\"", "1\"", "2\"", "3\""},
         10,
         18},
        {"FE-PI",
         "Gal",
         {"Sherwin-Williams", "Protecto", "Sur", "Corona"},
         {"Pintura látex", "Pintura de aceite", "Esmalte"},
         {"galón", "cubeta 5 gal"},
         120,
         190,
         Kind::Colors},
        {"FE-EL",
         "Ud",
         {"Voltech", "Sylvania", "Philips"},
         {"Foco LED", "Extensión eléctrica", "Tomacorriente doble", "Cinta de aislar"},
         {"estándar", "reforzado"},
         12,
         45},
        {"PA",
         "Ud",
         {"Bimbo", "Holsum", "Casa"},
         {"Pan sándwich", "Pan integral", "Pan dulce", "Pan francés"},
         {"pequeño", "grande"},
         8,
         18},
        {"RO-CA",
         "Ud",
         {"Vandoria", "Hanes", "Fruit of the Loom"},
         {"Camiseta blanca", "Camiseta negra", "Camiseta azul"},
         {"algodón"},
         45,
         85,
         Kind::Sizes},
        {"MA-PE",
         "Ud",
         {"Dog Chow", "Pedigree", "Purina Pro Plan"},
         {"Croquetas adulto", "Croquetas cachorro", "Alimento húmedo"},
         {"1 kg", "4 kg", "15 kg"},
         30,
         45},
        {"MA-GA",
         "Ud",
         {"Cat Chow", "Whiskas"},
         {"Croquetas para gato", "Alimento húmedo para gato"},
         {"1 kg", "3 kg"},
         32,
         48},
        {"FA-AN",
         "Ud",
         {"Bayer", "Genfar", "Tabcin", "Panadol"},
         {"Acetaminofén 500 mg", "Ibuprofeno 400 mg", "Antigripal"},
         {"sobre", "caja 10", "caja 100"},
         3,
         6,
         Kind::Single,
         2},
        {"FA-VS",
         "Ud",
         {"Bayer", "Genfar", "Suerox"},
         {"Vitamina C", "Sales de rehidratación", "Complejo B"},
         {"sobre", "caja 10", "frasco"},
         4,
         8,
         Kind::Single,
         2},
        {"LB-CU",
         "Ud",
         {"Scribe", "Norma", "Conquistador"},
         {"Cuaderno cuadriculado", "Cuaderno de líneas", "Cuaderno de dibujo"},
         {"50 hojas", "100 hojas"},
         8,
         14},
        {"LB-ES",
         "Ud",
         {"Bic", "Faber-Castell", "Pelikan", "Paper Mate"},
         {"Lapicero azul", "Lápiz No. 2", "Crayones", "Marcador permanente", "Resma papel bond"},
         {"unidad", "paquete"},
         2,
         6},
    };
    return list;
}

struct Color {
    int r, g, b;
};

// --- people ---------------------------------------------------------------------------------------

const char* const kFirstNames[] = {
    "José",   "María",   "Juan",   "Ana",   "Luis",    "Carmen",   "Carlos",   "Rosa",   "Jorge", "Lucía",
    "Miguel", "Sofía",   "Pedro",  "Elena", "Mario",   "Gabriela", "Héctor",   "Andrea", "Oscar", "Paola",
    "Edgar",  "Claudia", "Víctor", "Marta", "Ricardo", "Julia",    "Fernando", "Silvia", "Byron", "Karla"};
const char* const kMiddleNames[] = {"Antonio",   "Isabel",   "Alberto", "Beatriz", "Enrique", "Alejandra",
                                    "Francisco", "Fernanda", "Roberto", "Lucía",   "Manuel",  "Gabriela"};
const char* const kSurnames[] = {"López",    "García",     "Pérez",   "Hernández", "Rodríguez", "Martínez",
                                 "González", "Morales",    "Ramírez", "Castillo",  "Rodas",     "Juárez",
                                 "Méndez",   "Cifuentes",  "Barrios", "Orellana",  "Ajú",       "Xicará",
                                 "Chávez",   "Monterroso", "Estrada", "Sandoval",  "Reyes",     "Velásquez"};
const char* const kCompanyWords[] = {"El Sol",       "La Ceiba",    "Del Valle",  "San Juan",
                                     "La Bendición", "El Progreso", "Los Altos",  "Quetzal",
                                     "Maya",         "Atitlán",     "El Naranjo", "Santa Fe"};
const char* const kCompanyKinds[] = {"Distribuidora", "Comercial",  "Importadora",
                                     "Abarrotería",   "Ferretería", "Tienda"};

std::string upperAscii(std::string s) {
    // The tax register writes names in capitals without accents.
    static const std::pair<const char*, const char*> accents[] = {
        {"á", "A"}, {"é", "E"}, {"í", "I"}, {"ó", "O"}, {"ú", "U"}, {"ñ", "Ñ"},
        {"Á", "A"}, {"É", "E"}, {"Í", "I"}, {"Ó", "O"}, {"Ú", "U"}};
    // The accented letters are UTF-8 sequences of several bytes, so they are replaced as strings
    // before the single-byte pass below. That pass cannot damage an Ñ, whose bytes lie outside the
    // range a to z.
    for (auto& [from, to] : accents) {
        // Searching again from the same position ends, because no replacement contains the text
        // being searched for.
        for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p))
            s.replace(p, std::string(from).size(), to);
    }
    for (auto& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return s;
}

// Uses upperAscii to strip the accents, then keeps only letters and spaces: "José Pérez López"
// becomes "jose.perez.lopez". Digits, punctuation and Ñ are dropped, so different names can give
// the same address part.
std::string asciiMail(std::string s) {
    s = upperAscii(s);
    std::string out;
    for (char c : s) {
        if (c >= 'A' && c <= 'Z')
            out.push_back(char(c + 32));
        else if (c == ' ')
            out.push_back('.');
    }
    return out;
}

// The written form with a dash: "7654321" becomes "7654321-8". Taxpayer rows are keyed by the form
// without the dash, so callers convert it before registering.
std::string formatNit(const std::string& body) {
    return body + "-" + nitCheckDigit(body);
}

// An in-memory copy of a product row, so that later steps can pick products without a query.
// Products are numbered from 1 without gaps, which makes products[id - 1] the product with that
// id.
struct Product {
    int64_t id;
    int unitId;
    bool tracked;
    // True for goods sold by the pound, whose quantities may end in a half.
    bool decimal;
    std::vector<int64_t> variations;
};

// Both amounts are whole cents, but on different bases: price includes tax and cost does not.
// Sales and transfers read the price, purchases the cost.
struct VariationInfo {
    int64_t id, productId, price, cost;
    bool tracked, decimal;
};

} // namespace

// Weighs the digits from the right with 2, 3, 4 and so on, and takes the distance of the sum to
// the next multiple of 11. For "7654321" the sum is 168, the remainder 3 and the check digit 8. A
// result of 10 is written as K, and the outer remainder turns 11 into 0. The argument must hold
// digits only, without dash or check digit.
char nitCheckDigit(const std::string& digits) {
    int sum = 0, weight = 2;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++weight)
        sum += (*it - '0') * weight;
    const int check = (11 - sum % 11) % 11;
    return check == 10 ? 'K' : char('0' + check);
}

// Gives the JSON array form in which the permissions column of roles is filled.
std::string allPermissionsJson() {
    json::array a;
    for (auto p : kAllPermissions)
        a.emplace_back(p);
    return json::serialize(a);
}

// An EAN-13 barcode with Guatemala's GS1 prefix 740, as scanners read it from the label.
std::string ean13(int64_t body) {
    // The remainder and the padding give nine digits in every case, so with the prefix there are
    // twelve before the check digit. Body 12343 gives "740000012343"; its weighted sum is 46, so
    // the check digit is 4. Bodies that differ by a multiple of 1000000000 would share a barcode.
    std::string digits = "740" + pad(body % 1000000000, 9);
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i)
        sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
    return digits + char('0' + (10 - sum % 10) % 10);
}

// Lends addCentralCatalog the lookups that generateDemo has built. The two maps are held by
// reference and must outlive the call. Through brandId, a brand that is already known is used
// again instead of being inserted twice.
struct CatalogRefs {
    const std::map<std::string, int64_t>& categoryByCode;
    const std::map<std::string, int>& unitByShort;
    std::function<int64_t(const std::string&)> brandId;
    std::string stamp;
};

// More products at the central branch (location 1) until it sells `target` of them: the client
// must page through a branch larger than one 1000-product page. They come last and from their
// own generator, so every other record of the demo stays as it was. Their variations carry
// EAN-13 barcodes in sub_sku; clothing comes in sizes.
void addCentralCatalog(Db& db, uint64_t seed, int target, const CatalogRefs& refs) {
    // Existing products at location 1 count toward the target, and new ids continue after the
    // highest one. Both numbers are read once, before the first insert.
    int64_t present = 0, lastId = 0;
    {
        Stmt s = db.query("SELECT COUNT(*) FROM product_locations WHERE location_id = 1");
        if (s.step())
            present = s.i64(0);
        Stmt m = db.query("SELECT COALESCE(MAX(id), 0) FROM products");
        if (m.step())
            lastId = m.i64(0);
    }
    const char* const lines[] = {"Clásico",  "Familiar", "Económico", "Premium",          "Light",
                                 "Original", "Pack 3",   "Pack 6",    "Edición especial", "Tradicional",
                                 "Mini",     "Max"};
    const std::vector<std::string> sizes = {"S", "M", "L", "XL"};
    Rng rng(seed * 7919 + 0xCA7A10Full);
    // Families without stock would be left out here, since each product made below gets a stock
    // row and enable_stock 1.
    std::vector<const Family*> sellable;
    for (const Family& f : families())
        if (f.kind != Kind::Untracked)
            sellable.push_back(&f);
    // With 900 products present and a target of 1000 this makes 100 more. If the branch already
    // has the target number or more, nothing is added.
    for (int64_t n = 0; present + n < target; ++n) {
        const int64_t pid = lastId + n + 1;
        const Family& f = *sellable[size_t(rng.next() % sellable.size())];
        // One in eight comes in sizes, so the sale screen meets several variations often.
        const bool sized = rng.chance(0.125);
        const std::string brand = f.brands.empty() ? std::string() : std::string(rng.pick(f.brands));
        const std::string size = f.sizes.empty() ? std::string() : std::string(rng.pick(f.sizes)) + " ";
        // The product id closes the name, so names stay distinct even when item, brand and size
        // repeat. The word from lines follows the counter instead of the generator, so all twelve
        // words appear in turn.
        const std::string name = std::string(rng.pick(f.items)) + (brand.empty() ? "" : " " + brand) + " " +
                                 size + lines[size_t(n) % std::size(lines)] + " " + std::to_string(pid);
        const int64_t price = priceCents(f.lo + (f.hi - f.lo) * rng.unit());
        const double rate = f.tax == 1 ? kIva : 0.0;
        // Follows the same pattern as the main catalog. The sku column is unique, and ids above
        // the highest existing one keep the new values apart from the old.
        const std::string sku = "VD" + pad(pid, 5);
        db.run("INSERT INTO products (id, name, sku, type, unit_id, category_id, brand_id, tax_id, "
               "enable_stock, "
               "alert_quantity, image, created_by, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
               "1, 5, "
               "NULL, 1, ?, ?)",
               pid, name, sku, sized ? "variable" : "single", refs.unitByShort.at(f.unit),
               refs.categoryByCode.at(f.category),
               brand.empty() ? std::optional<int64_t>() : std::optional<int64_t>(refs.brandId(brand)), f.tax,
               refs.stamp, refs.stamp);
        // Every product needs a group, even one without a choice to make; such a group is named
        // "DUMMY" and flagged is_dummy.
        db.run("INSERT INTO variation_groups (product_id, name, is_dummy) VALUES (?, ?, ?)", pid,
               sized ? "Talla" : "DUMMY", sized ? 0 : 1);
        const int64_t group = db.lastId();
        db.run("INSERT INTO product_locations VALUES (?, 1)", pid);
        const size_t count = sized ? sizes.size() : 1;
        for (size_t v = 0; v < count; ++v) {
            // Each size costs 5.00 more than the one before: from 7500 the sizes cost 7500, 8000,
            // 8500 and 9000. Clothing in the main catalog adds money for XL only.
            const int64_t inc = price + int64_t(v) * 500;
            const int64_t excl = exclTax(inc, rate);
            // Works backwards from the selling price so that the fixed profit_percent of 25 holds.
            // A price of 1120 with tax is 1000 without it, the cost is 1000 / 1.25 = 800, and the
            // cost with tax is 896.
            const int64_t dpp = int64_t(std::llround(double(excl) / 1.25));
            // The barcode body is the product id times ten plus the size index, which leaves room
            // for ten variations for each product before two products would collide. XL of product
            // 1234 has body 12343.
            db.run("INSERT INTO variations (product_id, group_id, name, sub_sku, default_purchase_price, "
                   "dpp_inc_tax, default_sell_price, sell_price_inc_tax, profit_percent) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 25)",
                   pid, group, sized ? sizes[v] : std::string("DUMMY"), ean13(pid * 10 + int64_t(v)), dpp,
                   int64_t(std::llround(double(dpp) * (1.0 + rate))), excl, inc);
            const int64_t vid = db.lastId();
            // Both group prices are written or neither is. They take off 8% and 13% and then round
            // to a quarter: from 1000 cents, 9.20 becomes 925 and 8.70 becomes 875. The division
            // by 100 is needed because priceCents expects quetzales.
            if (rng.chance(0.7)) {
                db.run("INSERT INTO group_prices VALUES (?, 1, ?)", vid,
                       priceCents(double(inc) * 0.92 / 100.0));
                db.run("INSERT INTO group_prices VALUES (?, 2, ?)", vid,
                       priceCents(double(inc) * 0.87 / 100.0));
            }
            // About 6% of the variations are out of stock, 10% are nearly out with 1 to 5 units,
            // and the rest are well stocked, so each stock state turns up in the catalog.
            const double r = rng.unit();
            const double qty = r < 0.06   ? 0
                               : r < 0.16 ? double(rng.between(1, 5))
                                          : double(rng.between(8, 150));
            db.run("INSERT INTO stock VALUES (?, 1, ?, ?)", vid, pid, qty);
        }
    }
}

// Expects the tables to exist and to be empty, since rows created here are addressed by ids such
// as user 1, customer 2 or product 6. The argument day is the last day of the history, and
// centralCatalog is the number of products location 1 should reach. The steps cannot be reordered
// freely: sales need the catalog, the contacts and the group prices, and the fixtures entry at the
// end needs ids collected on the way.
void generateDemo(Db& db, uint64_t seed, const LocalDate& day, int centralCatalog) {
    Rng rng(seed);
    // Nothing is dated later than the moment of generation: today's records are squeezed into
    // the part of the day that has passed, so a sale made now is the newest one.
    int nowMinute = 0;
    {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        // Minutes since local midnight, so 14:30 is 870. Because it comes from the clock, the
        // times of records on the last day depend on when the generator runs.
        nowMinute = local.tm_hour * 60 + local.tm_min;
    }
    auto dated = [&](const LocalDate& date, int minute, int second) {
        // Only records of the last day whose time has not been reached yet are moved; all others
        // keep the time they were drawn with.
        if (date.iso() == day.iso() && minute >= nowMinute) {
            // Business hours 07:00–20:59 map onto 00:00 … now, keeping their order.
            const int open = 7 * 60, span = 14 * 60;
            // With the clock at 10:00, a sale drawn for 17:10 is 610 minutes after opening, and
            // 610 * 599 / 840 = 434 puts it at 07:14. The clamp pins times outside business hours
            // to the nearest end, and max keeps the factor from going negative at midnight.
            minute = std::clamp(minute - open, 0, span - 1) * std::max(nowMinute - 1, 0) / span;
            // Matters only in the first two minutes of the day, when the computed minute can be
            // the current one and its seconds might still lie ahead.
            second = minute + 1 >= nowMinute ? 0 : second;
        }
        return date.iso() + " " + timeOfDay(minute, second);
    };
    // Master data is dated 400 days back, which is before the first sale at 365 days back, so no
    // record refers to something created later.
    const std::string stamp = day.addDays(-400).iso() + " 08:00:00";

    // --- business settings ----------------------------------------------------------------------
    json::object currency{
        {"id", 56},      {"country", "Guatemala"},    {"currency", "Quetzal"},   {"code", "GTQ"},
        {"symbol", "Q"}, {"thousand_separator", ","}, {"decimal_separator", "."}};
    // The currency appears twice, as the nested object and as the flat symbol and code fields, so
    // a change has to reach both. The tax number is built by formatNit and comes out as
    // "8765432-6".
    json::object business{{"id", 1},
                          {"name", "Comercial La Ceiba"},
                          {"currency_id", 56},
                          {"currency", currency},
                          {"currency_symbol", "Q"},
                          {"currency_code", "GTQ"},
                          {"time_zone", "America/Guatemala"},
                          {"tax_label_1", "NIT"},
                          {"tax_number_1", formatNit("8765432")},
                          {"default_profit_percent", 25},
                          {"fy_start_month", 1},
                          {"accounting_method", "fifo"},
                          {"date_format", "d/m/Y"},
                          {"time_format", "24"},
                          {"sku_prefix", "VD"},
                          {"logo", nullptr},
                          {"enable_brand", 1},
                          {"enable_category", 1},
                          {"enable_sub_category", 1},
                          {"enable_price_tax", 1}};
    json::object posSettings{{"allow_overselling", 0},        {"disable_discount", 0},
                             {"disable_order_tax", 0},        {"enable_msp", 0},
                             {"is_pos_subtotal_editable", 0}, {"cash_denominations", "1,5,10,20,50,100,200"}};
    json::object fel{{"country_code", "GT"}, {"fel_enabled", true}, {"nit_lookup_enabled", true}};
    // A plain INSERT on a table whose key is the primary key, so each setting can be written once.
    // A second run on the same database would already conflict here.
    auto kv = [&](const char* k, const std::string& v) {
        db.run("INSERT INTO kv (key, value) VALUES (?, ?)", k, v);
    };
    kv("tenant", "demo");
    kv("business", json::serialize(business));
    kv("pos_settings", json::serialize(posSettings));
    kv("fel_config", json::serialize(fel));
    kv("terminals_enabled", "1");
    // Records what the data was generated from: the seed and the last day of the history.
    kv("seed", std::to_string(seed));
    kv("seeded_on", day.iso());

    // --- roles and users -----------------------------------------------------------------------
    db.run("INSERT INTO roles VALUES ('Admin#1', ?)", allPermissionsJson());
    // This role is deliberately narrow next to Admin#1: it can look at the dashboard, profit and
    // sales but holds none of the create or update permissions.
    db.run("INSERT INTO roles VALUES ('Gerente', ?)",
           std::string(R"(["dashboard.data","profit_loss_report.view","sell.view"])"));
    {
        json::array a;
        for (auto p : kCashierPermissions)
            a.emplace_back(p);
        db.run("INSERT INTO roles VALUES ('Cajero', ?)", json::serialize(a));
        db.run("INSERT INTO roles VALUES ('Vendedor', ?)", json::serialize(a));
    }
    // Plain pointers, so that nullptr can stand for a missing value: a null email is stored as
    // NULL, and a null password leaves password_hash NULL instead of hashing an empty string.
    struct U {
        const char *username, *first, *last, *email, *mobile, *role, *password, *locations;
        int active;
    };
    // The position in this list becomes the user id, starting at 1. Later code relies on that: 1
    // and 3 appear as creators, 3 and 5 as commission agents, and the fixtures entry names 6 as
    // the inactive user. New users belong at the end.
    const U users[] = {
        {"admin", "Ana", "Morales", "ana.morales@laceiba.gt", "+50255501001", "Admin#1", "admin123", "", 1},
        {"gerente", "Carlos", "Rodas", "carlos.rodas@laceiba.gt", "+50255501002", "Gerente", "gerente123", "",
         1},
        {"cajero", "María", "López", "maria.lopez@laceiba.gt", "+50255501003", "Cajero", "cajero123", "1,2",
         1},
        {"cajero2", "Luis", "Pérez", "luis.perez@gmail.com", "+50255501004", "Cajero", nullptr, "2", 1},
        {"vendedora", "Sofía", "Herrera", "sofia.herrera@gmail.com", "+50255501005", "Vendedor", nullptr, "1",
         1},
        {"bodega", "Pedro", "Castillo", nullptr, "+50255501006", "Cajero", nullptr, "3", 0},
    };
    for (const auto& u : users) {
        // The last name goes into both last_name and surname. hashPassword draws a new salt each
        // time, so these hashes differ from run to run even with the same seed.
        db.run("INSERT INTO users (username, first_name, last_name, surname, email, mobile, is_active, "
               "role_name, "
               "password_hash, location_ids) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               u.username, u.first, u.last, u.last, u.email, u.mobile, u.active, u.role,
               u.password ? std::optional<std::string>(hashPassword(u.password)) : std::nullopt, u.locations);
    }

    // Leaves one user with a first name and surname but no last_name, so that name display meets a
    // partly filled record.
    db.run("UPDATE users SET last_name = NULL WHERE username = 'cajero2'");
    // This user has no name at all, which leaves only the username to show.
    db.run("UPDATE users SET first_name = NULL, last_name = NULL, surname = NULL WHERE username = 'bodega'");

    // --- accounts, invoice formats, locations ----------------------------------------------------
    db.exec("INSERT INTO accounts VALUES (1, 'Caja general', NULL), (2, 'Banco Industrial - Monetaria', "
            "'0123456789'), (3, 'BAM - Depósitos', '3300112233'), (4, 'Liquidación POS tarjetas', NULL)");
    // Schemes 1 to 3 belong to the locations with the same ids, and 4 numbers the quotations.
    // Prefixes and digit counts are repeated in prefixOf and digitsOfScheme, so both places must
    // agree. The counts start at 0 here and are brought up to date after the sales.
    db.exec("INSERT INTO invoice_schemes VALUES (1, 'Factura FEL Central', 'A-', 1, 6, 0, 1), "
            "(2, 'Ticket Mixco', 'B-', 1, 6, 0, 0), (3, 'Serie Bodega', 'C-', 1, 5, 0, 0), "
            "(4, 'Cotizaciones', 'COT-', 1, 5, 0, 0)");
    db.exec(
        "INSERT INTO invoice_layouts VALUES (1, 'Ticket 80 mm', 'Comercial La Ceiba', '¡Gracias por su "
        "compra!', 1), "
        "(2, 'Ticket 58 mm', 'La Ceiba', 'Gracias', 0), (3, 'Factura carta', 'Comercial La Ceiba', NULL, 0)");
    // Ids 1 to 3 are used as plain loop bounds and array indexes from here on. Location 3 is the
    // warehouse: it has its own sales volume, closes on Sundays and is the source of all
    // transfers. It also has no invoice layout.
    db.exec(
        "INSERT INTO locations (id, location_id, name, landmark, city, state, country, zip_code, mobile, "
        "alternate_number, email, website, invoice_scheme_id, invoice_layout_id) VALUES "
        "(1, 'BL0001', 'Central Zona 1', '6a. Avenida 10-25, Zona 1', 'Guatemala', 'Guatemala', 'Guatemala', "
        "'01001', '+502 2230-1100', NULL, 'central@laceiba.gt', 'https://laceiba.gt', 1, 1), "
        "(2, 'BL0002', 'Sucursal Mixco', 'Calzada Roosevelt 22-43, Zona 11', 'Mixco', 'Guatemala', "
        "'Guatemala', "
        "'01057', '+502 2431-2200', NULL, 'mixco@laceiba.gt', NULL, 2, 2), "
        "(3, 'BL0003', 'Bodega Villa Nueva', 'Km 17.5 Carretera al Pacífico', 'Villa Nueva', 'Guatemala', "
        "'Guatemala', '01064', '+502 6630-3300', NULL, NULL, NULL, 3, NULL)");
    // Location 3 takes only cash and bank transfers, and location 2 takes no bank transfers. The
    // payment branches for fully paid sales in makeSale follow this table, so changing a method
    // here calls for a change there. The last column is the receiving account and stays NULL for
    // cash and vouchers.
    db.exec("INSERT INTO location_payment_methods VALUES "
            "(1, 1, 'cash', 'Efectivo', NULL), (1, 2, 'card', 'Tarjeta', 4), (1, 3, 'bank_transfer', "
            "'Transferencia bancaria', 2), (1, 4, 'cheque', 'Cheque', 2), (1, 5, 'custom_pay_1', 'Vale de "
            "regalo', NULL), "
            "(2, 1, 'cash', 'Efectivo', NULL), (2, 2, 'card', 'Tarjeta', 4), (2, 3, 'custom_pay_1', 'Vale de "
            "regalo', NULL), "
            "(3, 1, 'cash', 'Efectivo', NULL), (3, 2, 'bank_transfer', 'Transferencia bancaria', 3)");
    // The ids 1 and 2 are written directly into group_prices and chosen for customers. Group 2
    // gets the larger reduction.
    db.exec("INSERT INTO price_groups VALUES (1, 'Mayorista', 'Clientes que compran por volumen', 1), "
            "(2, 'Distribuidor', 'Tiendas y revendedores', 1)");
    // The amount is a percentage here, while kIva holds the fraction 0.12.
    db.exec("INSERT INTO taxes VALUES (1, 'IVA 12%', 12), (2, 'Exento', 0)");
    // The first five ids are repeated in unitByShort. Of the units the catalog uses, only the
    // pound allows decimals.
    db.exec(
        "INSERT INTO units VALUES (1, 'Unidad', 'Ud', 0), (2, 'Libra', 'Lb', 1), (3, 'Kilogramo', 'Kg', 1), "
        "(4, 'Litro', 'L', 1), (5, 'Galón', 'Gal', 0), (6, 'Caja', 'Cj', 0), (7, 'Metro', 'm', 1), "
        "(8, 'Docena', 'Dz', 0)");
    // Expenses draw their category from ids 1 to 7, so adding a row means widening that draw. Id
    // 2, the rent, gets larger amounts.
    db.exec("INSERT INTO expense_categories VALUES (1, 'Servicios básicos', 'SB'), (2, 'Alquiler', 'AL'), "
            "(3, 'Transporte y fletes', 'TF'), (4, 'Papelería y útiles', 'PU'), (5, 'Mantenimiento', 'MT'), "
            "(6, 'Sueldos y bonificaciones', 'SU'), (7, 'Publicidad', 'PB')");
    db.exec("INSERT INTO terminals VALUES (1, 'RT-CENTRAL-01', 'Terminal Caja 1', 'Central Zona 1', 1), "
            "(2, 'RT-CENTRAL-02', 'Terminal Caja 2', 'Central Zona 1', 1), "
            "(3, 'RT-MIXCO-01', 'Terminal Mixco', 'Sucursal Mixco', 2)");

    // --- categories -----------------------------------------------------------------------------
    std::map<std::string, int64_t> categoryByCode;
    // A std::function instead of a plain lambda, because the body has to call itself by name. The
    // parent row is inserted before its children so that they can store its id; top-level
    // categories get parent 0.
    std::function<void(const TreeNode&, int64_t)> addCategory = [&](const TreeNode& n, int64_t parent) {
        db.run(
            "INSERT INTO categories (name, parent_id, short_code, category_type) VALUES (?, ?, ?, 'product')",
            n.name, parent, n.code);
        // Read right after the insert and kept, since inserting the children moves lastId on.
        const int64_t id = db.lastId();
        categoryByCode[n.code] = id;
        for (const auto& c : n.children)
            addCategory(c, id);
    };
    for (const auto& top : categoryTree())
        addCategory(top, 0);

    std::map<std::string, int64_t> brandByName;
    // Returns the id of a brand and inserts it on first use. Only brands that some product carries
    // are created, in the order in which products need them.
    auto brandId = [&](const std::string& name) -> int64_t {
        auto it = brandByName.find(name);
        if (it != brandByName.end())
            return it->second;
        db.run("INSERT INTO brands (name) VALUES (?)", name);
        return brandByName[name] = db.lastId();
    };
    // Must match the ids in the units insert above. A unit missing here makes at() throw while
    // products are being created.
    const std::map<std::string, int> unitByShort = {{"Ud", 1}, {"Lb", 2}, {"Kg", 3}, {"L", 4}, {"Gal", 5}};

    // --- products ---------------------------------------------------------------------------------
    struct Draft {
        // A product before it has an id. Drafts are collected from the families, the services and
        // the fixtures, and get their ids from their final position in the list. An empty brand
        // means none.
        std::string name, category, unit, brand;
        // Whole cents, tax included.
        int64_t price;
        Kind kind;
        int tax;
        bool image;
    };
    std::vector<Draft> drafts;
    for (const auto& f : families()) {
        for (const char* item : f.items)
            for (const char* brand : f.brands)
                for (size_t s = 0; s < f.sizes.size(); ++s) {
                    // Later sizes cost more: factors 1, 1.9 and 2.8 for most families, but 1, 1.4
                    // and so on where the range is already wide, as with 12 to 45. A base of 6.00
                    // in the third size is 16.80, which priceCents rounds to 1675.
                    const double mult = 1.0 + double(s) * (f.hi / f.lo > 3 ? 0.4 : 0.9);
                    // Drawn anew for each size, so two sizes of one product do not stand in an
                    // exact ratio.
                    const double base = f.lo + (f.hi - f.lo) * rng.unit();
                    std::string name = std::string(item) + " " + brand + " " + f.sizes[s];
                    drafts.push_back({name, f.category, f.unit, brand, priceCents(base * mult), f.kind, f.tax,
                                      rng.chance(0.4)});
                }
    }
    // The second column is the price in cents as text, converted with stoll below. These amounts
    // skip priceCents, so they are stored exactly as written.
    const char* services[][2] = {{"Recarga Tigo Q25", "2500"},
                                 {"Recarga Tigo Q50", "5000"},
                                 {"Recarga Claro Q10", "1000"},
                                 {"Recarga Claro Q25", "2500"},
                                 {"Recarga Claro Q50", "5000"},
                                 {"Fotocopia carta", "50"},
                                 {"Fotocopia oficio", "75"},
                                 {"Impresión a color", "300"},
                                 {"Escaneo de documento", "500"},
                                 {"Bolsa plástica", "50"},
                                 {"Servicio de entrega a domicilio", "2500"},
                                 {"Armado de canasta", "1500"}};
    for (auto& s : services) {
        const std::string name = s[0];
        // The category follows from the start of the name: "Recarga" is a top-up, "Fot", "Imp" and
        // "Esc" are print services, and the rest, such as "Bolsa plástica", are other services.
        // Renaming a service can therefore move it to another category.
        const char* cat =
            name.rfind("Recarga", 0) == 0                                                           ? "SE-RE"
            : (name.rfind("Fot", 0) == 0 || name.rfind("Imp", 0) == 0 || name.rfind("Esc", 0) == 0) ? "SE-IM"
                                                                                                    : "SE-OS";
        // Services have no brand, no image and no stock, and they are taxed like ordinary goods.
        drafts.push_back({name, cat, "Ud", "", std::stoll(s[1]), Kind::Untracked, 1, false});
    }
    // Shuffle so that any page of the catalog is varied.
    for (size_t i = drafts.size(); i > 1; --i)
        std::swap(drafts[i - 1], drafts[size_t(rng.next() % i)]);

    // Well-known products first: tests and the README refer to them by id.
    const std::vector<Draft> fixtures = {
        {"Agua pura Salvavidas 600 ml", "BE-AP", "Ud", "Salvavidas", 500, Kind::Single, 1, true},
        {"Coca-Cola 600 ml", "BE-GA-CO", "Ud", "Coca-Cola", 800, Kind::Single, 1, true},
        {"Arroz blanco Gallo Dorado 1 lb", "AB-GB-AR", "Ud", "Gallo Dorado", 650, Kind::Single, 1, true},
        {"Frijol negro Ducal 400 g", "AB-GB-FR", "Ud", "Ducal", 975, Kind::Single, 1, false},
        {"Recarga Tigo Q10", "SE-RE", "Ud", "", 1000, Kind::Untracked, 1, false},
        {"Camiseta Vandoria", "RO-CA", "Ud", "Vandoria", 7500, Kind::Sizes, 1, true},
        {"Clavo de acero 2\" Truper", "FE-TO", "Lb", "Truper", 1200, Kind::Single, 1, false},
        {"Detergente en polvo Ariel 1 kg", "LI-DE-PO", "Ud", "Ariel", 3250, Kind::Single, 1, true},
    };
    // Put in front only after the shuffle, so the fixtures always receive ids 1 to 8 in the order
    // listed. Code below tests for those ids directly.
    drafts.insert(drafts.begin(), fixtures.begin(), fixtures.end());

    std::vector<Product> products;
    std::vector<VariationInfo> variations;
    // Leads from a variation id to its position in variations, so that prices and costs are found
    // without a query.
    std::map<int64_t, size_t> variationIndex;
    for (size_t i = 0; i < drafts.size(); ++i) {
        const Draft& d = drafts[i];
        // The id is set explicitly from the position. This keeps products[id - 1] true and fixes
        // the skus, so product 6 is "VD00006".
        const int64_t pid = int64_t(i) + 1;
        const std::string sku = "VD" + pad(pid, 5);
        const bool variable = d.kind == Kind::Colors || d.kind == Kind::Sizes;
        const bool tracked = d.kind != Kind::Untracked;
        const int unitId = unitByShort.at(d.unit);
        // Compares with the id of the pound, the one unit in the catalog that is sold in
        // fractions.
        const bool decimal = unitId == 2;
        // About 15% of the tracked products get no alert level, and the rest get 5 or, less often,
        // 10. Untracked products keep NULL and use no draw.
        std::optional<double> alert;
        if (tracked)
            alert =
                rng.chance(0.15) ? std::optional<double>() : std::optional<double>(rng.chance(0.7) ? 5 : 10);
        std::optional<int64_t> brand;
        if (!d.brand.empty())
            brand = brandId(d.brand);
        // Only a file name such as "product_1.png" is stored; generateDemo adds no rows to the
        // images table.
        std::optional<std::string> image;
        if (d.image)
            image = "product_" + std::to_string(pid) + ".png";
        db.run("INSERT INTO products (id, name, sku, type, unit_id, category_id, brand_id, tax_id, "
               "enable_stock, "
               "alert_quantity, image, created_by, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
               "?, ?, ?, 1, ?, ?)",
               pid, d.name, sku, variable ? "variable" : "single", unitId, categoryByCode.at(d.category),
               brand, d.tax, tracked ? 1 : 0, alert, image, stamp, stamp);
        const double rate = d.tax == 1 ? kIva : 0.0;
        db.run("INSERT INTO variation_groups (product_id, name, is_dummy) VALUES (?, ?, ?)", pid,
               variable ? (d.kind == Kind::Colors ? "Color" : "Talla") : "DUMMY", variable ? 0 : 1);
        const int64_t group = db.lastId();
        std::vector<std::string> names;
        if (d.kind == Kind::Colors)
            names = {"Blanco", "Negro", "Rojo", "Azul", "Gris"};
        else if (d.kind == Kind::Sizes)
            names = {"S", "M", "L", "XL"};
        else
            names = {"DUMMY"};
        Product p{pid, unitId, tracked, decimal, {}};
        // Products 1 to 3 always have group prices and 4 to 8 never do, so tests can count on both
        // cases. For the rest the chance is 70%. The draw is made only for tracked products above
        // 8, so changing the condition shifts every later draw.
        const bool groupPrices = tracked && (pid <= 3 || (pid > 8 && rng.chance(0.7)));
        for (size_t v = 0; v < names.size(); ++v) {
            // Only XL, at index 3, costs 5.00 more: the shirt of 7500 cents costs 8000 in that
            // size.
            const int64_t inc = d.price + (d.kind == Kind::Sizes && v == 3 ? 500 : 0);
            const int64_t excl = exclTax(inc, rate);
            // A profit between 18% and 38%, drawn for each variation. At 800 cents with tax the
            // net price is 714; a margin of 0.20 gives a cost of 595, or 666 with tax.
            const double margin = 0.18 + 0.2 * rng.unit();
            const int64_t dpp = int64_t(std::llround(double(excl) / (1.0 + margin)));
            const int64_t dppInc = int64_t(std::llround(double(dpp) * (1.0 + rate)));
            // Variations of a variable product get a numbered suffix, as in "VD00006-1" for size
            // S. A product with one variation uses its own sku.
            const std::string subSku = variable ? sku + "-" + std::to_string(v + 1) : sku;
            // The margin is stored as a percentage with two decimals, so 0.2 becomes 20.
            db.run(
                "INSERT INTO variations (product_id, group_id, name, sub_sku, default_purchase_price, "
                "dpp_inc_tax, "
                "default_sell_price, sell_price_inc_tax, profit_percent) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                pid, group, names[v], subSku, dpp, dppInc, excl, inc, std::round(margin * 10000) / 100);
            const int64_t vid = db.lastId();
            p.variations.push_back(vid);
            // Must be set before the push, while size() is still the position the new entry will
            // take.
            variationIndex[vid] = variations.size();
            variations.push_back({vid, pid, inc, dpp, tracked, decimal});
            if (groupPrices) {
                db.run("INSERT INTO group_prices VALUES (?, 1, ?)", vid,
                       priceCents(double(inc) * 0.92 / 100.0));
                db.run("INSERT INTO group_prices VALUES (?, 2, ?)", vid,
                       priceCents(double(inc) * 0.87 / 100.0));
            }
        }
        // Moved in only after its variation ids are complete.
        products.push_back(std::move(p));
    }

    // Availability and stock per location: each branch's catalog stays within one 1000-product page.
    std::map<int, std::vector<const Product*>> catalog;
    // From here on products must not grow or be reordered, because catalog keeps pointers to its
    // elements and a reallocation would leave them dangling.
    for (const auto& p : products) {
        // Index 0 is unused so that locations can serve as indexes. Fixtures are placed everywhere
        // without a draw; other products reach the three locations with chances of 86%, 60% and
        // 45%, which makes the central branch the largest.
        bool at[4] = {false, p.id <= 8 || rng.chance(0.86), p.id <= 8 || rng.chance(0.6),
                      p.id <= 8 || rng.chance(0.45)};
        if (p.id == 5)
            at[3] = false; // phone top-ups are not sold at the warehouse
        for (int loc = 1; loc <= 3; ++loc) {
            if (!at[loc])
                continue;
            db.run("INSERT INTO product_locations VALUES (?, ?)", p.id, loc);
            catalog[loc].push_back(&p);
            // Untracked products are available at the location but get no stock row.
            if (!p.tracked)
                continue;
            for (int64_t vid : p.variations) {
                double qty;
                const double r = rng.unit();
                if (r < 0.06)
                    qty = 0;
                else if (r < 0.16)
                    qty = double(rng.between(1, 5));
                else
                    qty = double(rng.between(8, loc == 3 ? 400 : 150));
                // Adds half a pound or nothing. Empty stock stays at exactly zero and uses no
                // draw.
                if (p.decimal && qty > 0)
                    qty += 0.5 * double(rng.between(0, 1));
                db.run("INSERT INTO stock VALUES (?, ?, ?, ?)", vid, loc, p.id, qty);
            }
        }
    }
    // The fixtures' stock is fixed, whatever the draw above.
    auto setStock = [&](int64_t productId, int loc, double qty) {
        // Changes every variation of the product at that location, so the shirt gets the same
        // quantity in each size. It only updates existing rows, which is why it must come after
        // the stock inserts.
        db.run("UPDATE stock SET qty = ? WHERE product_id = ? AND location_id = ?", qty, productId, loc);
    };
    setStock(1, 1, 100), setStock(1, 2, 100), setStock(1, 3, 100);
    setStock(2, 1, 50), setStock(2, 2, 40), setStock(2, 3, 200);
    // With an alert level of 5, three units at location 1 make this the low-stock fixture.
    setStock(3, 1, 3), setStock(3, 2, 20), setStock(3, 3, 60);
    // Gone at location 1 but in stock at location 2, for the out-of-stock case.
    setStock(4, 1, 0), setStock(4, 2, 15), setStock(4, 3, 0);
    setStock(6, 1, 10), setStock(6, 2, 5), setStock(6, 3, 0);
    // The half pound checks that fractional quantities survive.
    setStock(7, 1, 25.5), setStock(7, 2, 8), setStock(7, 3, 120);
    setStock(8, 1, 12), setStock(8, 2, 12), setStock(8, 3, 40);
    // Overrides the random level, which may be missing or 10. Product 5 is absent because it has
    // no stock.
    db.run("UPDATE products SET alert_quantity = 5 WHERE id IN (1, 2, 3, 4, 6, 7, 8)");
    // Holds the no_group_prices fixture to its name even if the rule for groupPrices above is
    // changed.
    db.run("DELETE FROM group_prices WHERE variation_id IN (SELECT id FROM variations WHERE product_id = 8)");

    // --- contacts and the tax register -------------------------------------------------------------
    db.run("INSERT INTO contacts (id, type, contact_type, name, first_name, contact_id, tax_number, mobile, "
           "city, "
           "is_default, created_at) VALUES (1, 'customer', 'individual', 'Consumidor Final', 'Consumidor "
           "Final', "
           "'CF', 'CF', '+50200000000', 'Guatemala', 1, ?)",
           stamp);
    // Adds an entry to the tax register, keyed by the number without a dash. OR IGNORE means that
    // the first entry for a number stays and a later duplicate is dropped silently. A taxpayer is
    // independent of contacts: customers and suppliers get one too, but others exist only here.
    auto registerTaxpayer = [&](const std::string& nit, const char* type, const std::string& taxName,
                                std::optional<std::string> first, std::optional<std::string> middle,
                                std::optional<std::string> last, std::optional<std::string> businessName,
                                std::optional<std::string> email, std::string address) {
        db.run("INSERT OR IGNORE INTO taxpayers VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", nit, type, taxName,
               first, middle, last, businessName, email, address);
    };
    std::set<std::string> usedNits;
    auto newNitBody = [&]() {
        for (;;) {
            std::string body = std::to_string(rng.between(1000000, 99999999));
            // A body is accepted only if it is new, which keeps contact_id unique. Bodies
            // beginning with 1234567 are refused so that no generated NIT joins the fixture when
            // that prefix is searched.
            if (usedNits.insert(body).second && body.rfind("1234567", 0) != 0)
                return body;
        }
    };
    const char* cities[] = {"Guatemala",         "Mixco",         "Villa Nueva",
                            "San Miguel Petapa", "Chinautla",     "Antigua Guatemala",
                            "Escuintla",         "Quetzaltenango"};

    // Every credit customer is in customers too, and contacts that both buy and supply appear in
    // customers and suppliers. The walk-in customer, id 1, is in none of these lists.
    std::vector<int64_t> customers, creditCustomers, suppliers;
    // Fixed customer 2 with a known NIT, for tests of the lookups.
    {
        const std::string body = "7654321";
        // Claimed before any random body is drawn, so no generated contact can receive this
        // number.
        usedNits.insert(body);
        const std::string nit = formatNit(body);
        db.run(
            "INSERT INTO contacts (id, type, contact_type, name, first_name, middle_name, last_name, "
            "contact_id, "
            "tax_number, mobile, email, city, pay_term_number, pay_term_type, created_at) VALUES "
            "(2, 'customer', 'individual', 'Juan Carlos Pérez López', 'Juan', 'Carlos', 'Pérez López', ?, ?, "
            "'+50255512345', 'juan.perez@gmail.com', 'Guatemala', 30, 'days', ?)",
            digitsOf(nit), nit, stamp);
        // The register key is the number without its dash. A check character K is no digit, so it
        // is added back after digitsOf.
        registerTaxpayer(digitsOf(nit) + (nit.back() == 'K' ? "K" : ""), "individual",
                         "PEREZ LOPEZ, JUAN CARLOS", "JUAN", "CARLOS", "PEREZ LOPEZ", std::nullopt,
                         "juan.perez@gmail.com", "ZONA 1, GUATEMALA");
        customers.push_back(2);
        creditCustomers.push_back(2);
    }
    for (int i = 0; i < 80; ++i) {
        const bool business = rng.chance(0.2);
        const std::string body = newNitBody();
        const std::string nit = formatNit(body);
        const std::string city = rng.pick(cities);
        std::string name, first, last, company;
        std::optional<std::string> middle;
        if (business) {
            company = std::string(rng.pick(kCompanyKinds)) + " " + rng.pick(kCompanyWords) + ", S.A.";
            name = company;
            first = company;
        } else {
            first = rng.pick(kFirstNames);
            if (rng.chance(0.5))
                middle = rng.pick(kMiddleNames);
            last = std::string(rng.pick(kSurnames)) + " " + rng.pick(kSurnames);
            name = first + (middle ? " " + *middle : "") + " " + last;
        }
        const bool credit = rng.chance(0.35);
        std::optional<int64_t> group;
        // A business always belongs to a price group, a person only one time in ten. Because of
        // the short circuit, businesses use no draw for this test.
        if (business || rng.chance(0.1))
            group = rng.chance(0.6) ? 1 : 2;
        std::optional<std::string> email;
        if (rng.chance(0.6))
            email = asciiMail(business ? std::string(rng.pick(kCompanyWords)) : first + " " + last) + "@" +
                    (business ? "empresa.gt" : "gmail.com");
        const std::string mobile = "+502" + std::to_string(rng.between(30000000, 59999999));
        // For a business the company name fills name, first_name and supplier_business_name, and
        // last_name is NULL. Customers with credit get 15 or 30 days; for the others both pay term
        // columns are NULL.
        db.run("INSERT INTO contacts (type, contact_type, name, first_name, middle_name, last_name, "
               "supplier_business_name, contact_id, tax_number, mobile, email, city, selling_price_group_id, "
               "pay_term_number, pay_term_type, created_at) VALUES ('customer', ?, ?, ?, ?, ?, ?, ?, ?, ?, "
               "?, ?, ?, ?, ?, ?)",
               business ? "business" : "individual", name, first, middle,
               business ? std::optional<std::string>() : std::optional<std::string>(last),
               business ? std::optional<std::string>(company) : std::nullopt, digitsOf(nit), nit, mobile,
               email, city, group, credit ? std::optional<int64_t>(rng.chance(0.5) ? 15 : 30) : std::nullopt,
               credit ? std::optional<std::string>("days") : std::nullopt, stamp);
        // Read before registerTaxpayer runs, since that inserts a row of its own.
        const int64_t id = db.lastId();
        customers.push_back(id);
        if (credit)
            creditCustomers.push_back(id);
        const std::string key = digitsOf(nit) + (nit.back() == 'K' ? "K" : "");
        // Registers the customer under the same number, so a lookup finds matching data. The tax
        // name of a person is written surname first, as in "PEREZ LOPEZ, JUAN CARLOS", while a
        // business repeats its company name.
        if (business)
            registerTaxpayer(key, "business", upperAscii(company), std::nullopt, std::nullopt, std::nullopt,
                             upperAscii(company), email, upperAscii(city));
        else
            registerTaxpayer(key, "individual",
                             upperAscii(last + ", " + first + (middle ? " " + *middle : "")),
                             upperAscii(first), middle ? std::optional(upperAscii(*middle)) : std::nullopt,
                             upperAscii(last), std::nullopt, email, upperAscii(city));
    }
    for (int i = 0; i < 26; ++i) {
        const std::string body = newNitBody();
        const std::string nit = formatNit(body);
        // The twelve company words repeat after the first twelve suppliers, so later ones carry
        // their index: supplier 0 is "Importadora El Sol, S.A." and supplier 12 is "Importadora El
        // Sol 12, S.A.".
        const std::string company = std::string(i % 3 == 0 ? "Importadora" : "Distribuidora") + " " +
                                    kCompanyWords[size_t(i) % std::size(kCompanyWords)] +
                                    (i >= 12 ? " " + std::to_string(i) : "") + ", S.A.";
        const std::string person = std::string(rng.pick(kFirstNames)) + " " + rng.pick(kSurnames);
        // The first two suppliers also buy, which covers contacts of type "both".
        const bool both = i < 2;
        // Here name holds the contact person and supplier_business_name the company. The mail
        // address uses the company name up to the comma, without the legal form.
        db.run(
            "INSERT INTO contacts (type, contact_type, name, first_name, supplier_business_name, contact_id, "
            "tax_number, mobile, email, city, pay_term_number, pay_term_type, created_at) VALUES "
            "(?, 'business', ?, ?, ?, ?, ?, ?, ?, ?, 30, 'days', ?)",
            both ? "both" : "supplier", person, person, company, digitsOf(nit), nit,
            "+502" + std::to_string(rng.between(22000000, 24999999)),
            asciiMail(company.substr(0, company.find(','))) + "@proveedor.gt", rng.pick(cities), stamp);
        suppliers.push_back(db.lastId());
        if (both)
            customers.push_back(db.lastId());
        registerTaxpayer(digitsOf(nit) + (nit.back() == 'K' ? "K" : ""), "business", upperAscii(company),
                         std::nullopt, std::nullopt, std::nullopt, upperAscii(company), std::nullopt,
                         "GUATEMALA");
    }
    // Taxpayers who are not yet customers: the lookup fills the new-customer form from these.
    registerTaxpayer("12345678", "individual", "LOPEZ GARCIA, ANA LUCIA", "ANA", "LUCIA", "LOPEZ GARCIA",
                     std::nullopt, "ana.lopez@example.com", "4A. CALLE 5-10 ZONA 1, GUATEMALA");
    // The computed check digit makes this "55500013". The fixtures entry builds the same value in
    // the same way.
    registerTaxpayer("5550001" + std::string(1, nitCheckDigit("5550001")), "business",
                     "COMERCIALIZADORA DEL PACIFICO, SOCIEDAD ANONIMA", std::nullopt, std::nullopt,
                     std::nullopt, "COMERCIALIZADORA DEL PACIFICO, SOCIEDAD ANONIMA", "ventas@pacifico.gt",
                     "ESCUINTLA");
    // An address made only of blanks and a missing middle name, so the form filled from the
    // register meets both.
    registerTaxpayer("2547896320101", "individual", "XICARA AJU, PEDRO", "PEDRO", std::nullopt, "XICARA AJU",
                     std::nullopt, std::nullopt, "  ");
    for (int i = 0; i < 120; ++i) {
        const std::string body = newNitBody();
        const std::string first = rng.pick(kFirstNames);
        const std::string middle = rng.pick(kMiddleNames);
        const std::string last = std::string(rng.pick(kSurnames)) + " " + rng.pick(kSurnames);
        // Written without the dash from the start, because this value is used only as a register
        // key.
        const std::string nit = body + nitCheckDigit(body);
        registerTaxpayer(nit, "individual", upperAscii(last + ", " + first + " " + middle), upperAscii(first),
                         upperAscii(middle), upperAscii(last), std::nullopt,
                         rng.chance(0.3) ? std::optional(asciiMail(first + " " + last) + "@gmail.com")
                                         : std::nullopt,
                         upperAscii(rng.pick(cities)));
        if (i % 4 == 0) // a few are known by their CUI as well
            registerTaxpayer(std::to_string(rng.between(1000000000, 3999999999)) + "0101", "individual",
                             upperAscii(last + ", " + first + " " + middle), upperAscii(first),
                             upperAscii(middle), upperAscii(last), std::nullopt, std::nullopt,
                             upperAscii(rng.pick(cities)));
    }

    // --- a year of sales ---------------------------------------------------------------------------
    std::map<std::pair<int64_t, int>, int64_t> groupPrice;
    {
        // Loaded once into memory, as every line of the many sales below looks up a price here.
        Stmt s = db.prepare("SELECT variation_id, price_group_id, price_inc_tax FROM group_prices");
        while (s.step())
            groupPrice[{s.i64(0), int(s.i64(1))}] = s.i64(2);
    }
    std::map<int64_t, std::optional<int64_t>> contactGroup;
    {
        Stmt s = db.prepare("SELECT id, selling_price_group_id FROM contacts");
        while (s.step())
            contactGroup[s.i64(0)] = s.optI64(1);
    }
    // Final sales are counted for each location separately, while quotations and proformas of all
    // locations share one counter. After the sales both go into invoice_schemes.
    std::map<int, int64_t> invoiceCount;
    int64_t quoteCount = 0;
    const int schemeOf[4] = {0, 1, 2, 3};
    // Prefixes by location, with an unused slot at 0. They repeat the invoice_schemes rows, and so
    // do the digit counts below.
    const char* prefixOf[4] = {"", "A-", "B-", "C-"};
    const int digitsOfScheme[4] = {0, 6, 6, 5};

    // Amounts are positive in both directions; is_return alone marks money handed back. The
    // reference comes from the transaction id, so transaction 42 gives "SP0000042", and all
    // payments of one transaction share it.
    auto insertPayment = [&](int64_t tx, int64_t amount, const std::string& method,
                             std::optional<int64_t> account, const std::string& when, bool isReturn) {
        db.run("INSERT INTO payments (transaction_id, amount, method, account_id, paid_on, is_return, "
               "payment_ref_no, "
               "created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?)",
               tx, amount, method, account, when, isReturn ? 1 : 0, "SP" + pad(tx, 7), when);
    };
    // Maps a payment method to the id of the account that receives the money; cash gets none. Only
    // partly paid sales use it.
    auto accountFor = [](const std::string& method) -> std::optional<int64_t> {
        if (method == "card")
            return 4;
        if (method == "bank_transfer" || method == "cheque")
            return 2;
        return std::nullopt;
    };

    // Collects the ids of notable sales in the order they are created, for the fixtures entry at
    // the end.
    struct SaleIds {
        std::vector<int64_t> suspended, due, partial, partialWithReturn, quotation, proforma, draft;
    } found;

    // Inserts one sale with its lines and payments. The kind decides status, numbering, customer
    // and payment: "paid", "credit" and "partial" become final sales, while "quotation",
    // "proforma", "draft" and "suspended" stay drafts without payments. Stock quantities are left
    // alone, so the stock rows show the present state and not the result of these sales.
    auto makeSale = [&](int loc, const LocalDate& date, int minute, const std::string& kind) {
        const auto& locCatalog = catalog[loc];
        const std::string when = dated(date, minute, int(rng.between(0, 59)));
        // The walk-in customer by default. Sales on credit need a customer with pay terms, and the
        // warehouse sells only to named customers.
        int64_t contact = 1;
        if (kind == "credit" || kind == "partial")
            contact = rng.pick(creditCustomers);
        else if (loc == 3 || rng.chance(0.3))
            contact = rng.pick(customers);
        const auto group = contactGroup[contact];
        // lines
        struct Line {
            int64_t product, variation, price, cost;
            double qty;
        };
        std::vector<Line> lines;
        const int n = int(rng.between(1, loc == 3 ? 6 : 4));
        for (int i = 0; i < n; ++i) {
            const Product* p;
            // The first eight products are the fixtures. The warehouse is excluded, since one of
            // them, the top-up, is not sold there.
            if (rng.chance(0.12) && loc != 3)
                p = &products[size_t(rng.between(0, 7))]; // the fixtures sell often
            else if (rng.chance(0.6))
                p = locCatalog[size_t(
                    rng.between(0, std::min<int64_t>(120, int64_t(locCatalog.size()) - 1)))];
            else
                p = rng.pick(locCatalog);
            const int64_t vid = p->variations[size_t(rng.next() % p->variations.size())];
            const auto& vi = variations[variationIndex[vid]];
            double qty = double(rng.between(1, loc == 3 ? 12 : 3));
            // From half a pound to four pounds in steps of a half. It replaces the whole quantity
            // drawn above.
            if (p->decimal)
                qty = 0.5 * double(rng.between(1, 8));
            int64_t price = vi.price;
            // A customer in a price group pays its price where the variation has one, and the
            // ordinary price otherwise.
            if (group) {
                auto it = groupPrice.find({vid, int(*group)});
                if (it != groupPrice.end())
                    price = it->second;
            }
            lines.push_back({p->id, vid, price, vi.cost, qty});
        }
        // Each line is rounded to a cent before it is added, so half a pound at 925 counts as 463.
        // Rounding only the sum could give another total.
        int64_t subtotal = 0;
        for (auto& l : lines)
            subtotal += int64_t(std::llround(double(l.price) * l.qty));
        std::string discountType = "fixed";
        double discount = 0;
        int64_t discountCents = 0;
        if (rng.chance(0.08)) {
            if (rng.chance(0.5)) {
                discountType = "percentage";
                // The stored discount depends on its type: here it is the percentage itself, 5 or
                // 10, and the cents are worked out separately.
                discount = rng.chance(0.5) ? 5 : 10;
                discountCents = int64_t(std::llround(double(subtotal) * discount / 100.0));
            } else {
                // A fixed discount is a tenth of the subtotal, at most 5.00. A subtotal of 3200
                // gives 320 cents, stored as 3.2 because discount_amount is in quetzales.
                discountCents = std::min<int64_t>(500, subtotal / 10);
                discount = double(discountCents) / 100.0;
            }
        }
        const int64_t finalTotal = subtotal - discountCents;
        // Prices include the tax, so it is taken out of the total, not added. For 2880 the net
        // amount is 2571 and the tax the remaining 309; taking the tax as the difference makes the
        // two add up exactly.
        const int64_t beforeTax = exclTax(finalTotal, kIva);
        std::string status = "final", subStatus;
        int isQuotation = 0, isSuspend = 0;
        std::optional<std::string> invoiceNo;
        if (kind == "quotation" || kind == "proforma") {
            status = "draft";
            subStatus = kind;
            isQuotation = kind == "quotation" ? 1 : 0;
            // The counter rises before use, so the first number is "COT-00001". Proformas draw
            // from the same series.
            invoiceNo = "COT-" + pad(++quoteCount, 5);
        } else if (kind == "draft" || kind == "suspended") {
            status = "draft";
            isSuspend = kind == "suspended" ? 1 : 0;
        } else {
            // Only final sales use up an invoice number, so the series of each location has no
            // gaps. The third one at location 3 is "C-00003". Drafts and suspended sales keep a
            // NULL number.
            invoiceNo = std::string(prefixOf[loc]) + pad(++invoiceCount[loc], digitsOfScheme[loc]);
        }
        const bool credit = kind == "credit" || kind == "partial";
        std::optional<int64_t> agent;
        // Never reached by number: placeholder
        if (rng.chance(0.15))
            agent = rng.chance(0.7) ? 5 : 3;
        std::optional<int64_t> payTerm;
        std::optional<std::string> payTermType;
        if (credit) {
            // A quarter of the credit sales run for one month, so that both pay term units occur;
            // the rest run for 15 or 30 days.
            if (rng.chance(0.25)) {
                payTerm = 1;
                payTermType = "months";
            } else {
                payTerm = rng.chance(0.5) ? 15 : 30;
                payTermType = "days";
            }
        }
        // The payment status starts as 'due' and is set by the update at the end, once the
        // payments are known. The tax id is NULL here because the lines carry it. Warehouse sales
        // are created by user 1, all others by user 3.
        db.run(
            "INSERT INTO transactions (type, status, sub_status, is_quotation, is_suspend, payment_status, "
            "location_id, contact_id, invoice_no, transaction_date, total_before_tax, tax_id, tax_amount, "
            "discount_type, discount_amount, final_total, commission_agent, selling_price_group_id, "
            "pay_term_number, pay_term_type, created_by, created_at, updated_at) VALUES "
            "('sell', ?, ?, ?, ?, 'due', ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            status, subStatus.empty() ? std::optional<std::string>() : std::optional(subStatus), isQuotation,
            isSuspend, loc, contact, invoiceNo, when, beforeTax, finalTotal - beforeTax, discountType,
            discount, finalTotal, agent, group, payTerm, payTermType, loc == 3 ? 1 : 3, when, when);
        // The lines and payments insert rows of their own, so the id must be kept now.
        const int64_t tx = db.lastId();
        for (auto& l : lines) {
            // The line mixes units: unit_price and item_tax are in quetzales with four decimals,
            // unit_price_inc_tax is in cents. A price of 800 is stored as 7.1429 net and 0.8571
            // tax.
            const double excl = double(l.price) / 100.0 / (1.0 + kIva);
            db.run("INSERT INTO sell_lines (transaction_id, product_id, variation_id, quantity, unit_price, "
                   "unit_price_inc_tax, item_tax, tax_id, unit_cost) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?)",
                   tx, l.product, l.variation, l.qty, std::round(excl * 10000) / 10000, l.price,
                   std::round((double(l.price) / 100.0 - excl) * 10000) / 10000, l.cost);
        }
        std::string paymentStatus = "due";
        int64_t changeReturn = 0;
        if (status == "final" && !credit) {
            paymentStatus = "paid";
            // One draw selects the method. Where a location does not offer the method, its
            // condition fails and the draw falls through to the next branch that fits.
            const double r = rng.unit();
            if (r < 0.62) {
                // Cash, usually with a round note and change handed back.
                const int64_t notes[] = {500, 1000, 2000, 5000, 10000, 20000};
                // Exact payment, unless a note is chosen below. Notes are tried from small to
                // large, and each is passed over with a chance of 30%, so customers sometimes hand
                // over more than the smallest note that covers the total.
                int64_t tendered = finalTotal;
                for (int64_t note : notes)
                    if (rng.chance(0.7) && note >= finalTotal) {
                        tendered = note;
                        break;
                    }
                if (tendered < finalTotal)
                    tendered = ((finalTotal + 9999) / 10000) * 10000;
                insertPayment(tx, tendered, "cash", std::nullopt, when, false);
                // Cash is booked as handed over, with the change as a second row. For a total of
                // 2880 paid with 5000 the change is 2120, and the two rows net out to the total.
                changeReturn = tendered - finalTotal;
                if (changeReturn > 0)
                    insertPayment(tx, changeReturn, "cash", std::nullopt, when, true);
            } else if (r < 0.87 && loc != 3) {
                insertPayment(tx, finalTotal, "card", 4, when, false);
            } else if (r < 0.93 && loc != 2) {
                // Location 2 offers no transfers, and the warehouse has its own account. A
                // warehouse draw of 0.70 lands here too, because cards are not taken there.
                insertPayment(tx, finalTotal, "bank_transfer", loc == 3 ? 3 : 2, when, false);
            } else if (r < 0.96 && loc != 3) {
                insertPayment(tx, finalTotal, "custom_pay_1", std::nullopt, when, false);
            } else if (loc != 3) {
                // Paid half by card and half in cash. The cash part is the difference, so an odd
                // cent is not lost: 2881 splits into 1440 and 1441.
                const int64_t card = finalTotal / 2;
                insertPayment(tx, card, "card", 4, when, false);
                insertPayment(tx, finalTotal - card, "cash", std::nullopt, when, false);
            } else {
                insertPayment(tx, finalTotal, "cash", std::nullopt, when, false);
            }
        } else if (kind == "partial") {
            // Between 20% and 70% of the total, cut down to whole cents: 35% of 10000 is 3500.
            const int64_t paid = finalTotal * rng.between(20, 70) / 100;
            const std::string method = rng.chance(0.7) ? "cash" : "bank_transfer";
            const bool withChange = rng.chance(0.3);
            // With change, 10.00 more is handed over and returned at once, so the net payment is
            // still paid. This gives partly paid sales that also have a return row.
            const int64_t handed = withChange ? paid + 1000 : paid;
            insertPayment(tx, handed, method, accountFor(method), when, false);
            if (withChange)
                insertPayment(tx, 1000, method, accountFor(method), when, true);
            paymentStatus = paid > 0 ? "partial" : "due";
            (withChange ? found.partialWithReturn : found.partial).push_back(tx);
        } else if (kind == "credit") {
            // A sale on credit gets no payment row and keeps the status 'due'.
            found.due.push_back(tx);
        }
        if (kind == "suspended")
            found.suspended.push_back(tx);
        else if (kind == "quotation")
            found.quotation.push_back(tx);
        else if (kind == "proforma")
            found.proforma.push_back(tx);
        else if (kind == "draft")
            found.draft.push_back(tx);
        if (status != "final")
            paymentStatus = "due";
        // Completes the row inserted above, now that the payments have been decided.
        db.run("UPDATE transactions SET payment_status = ?, change_return = ? WHERE id = ?", paymentStatus,
               changeReturn, tx);
    };

    // Typical number of sales a day by location; index 0 is unused.
    const int rate[4] = {0, 12, 7, 3};
    // Goes from the oldest day to the last one, so ids and invoice numbers rise with the date.
    for (int back = 365; back >= 0; --back) {
        const LocalDate date = day.addDays(-back);
        const int wd = date.weekday();
        for (int loc = 1; loc <= 3; ++loc) {
            // The daily figure varies by up to three, and Fridays and Saturdays add a third. A
            // Saturday at the central branch with a draw of 2 gives 12 + 2 + 4 = 18 sales.
            int n = rate[loc] + int(rng.between(-3, 3)) + ((wd == 5 || wd == 6) ? rate[loc] / 3 : 0);
            if (wd == 0 && loc == 3)
                n = 0; // the warehouse is closed on Sundays
            // The shops make at least two sales a day. The warehouse may have none, which also
            // keeps its Sundays empty.
            n = std::max(n, loc == 3 ? 0 : 2);
            std::vector<int> minutes;
            for (int i = 0; i < n; ++i)
                minutes.push_back(int(rng.between(8 * 60, 20 * 60 + 30)));
            // Sorted before the sales are made, so that invoice numbers follow the time of day.
            std::sort(minutes.begin(), minutes.end());
            for (int m : minutes) {
                // The limits add up: 4.5% credit, 2.5% partly paid, 2.5% quotations, 1.5%
                // proformas, 1% drafts, and the remaining 88% paid in full.
                const double r = rng.unit();
                std::string kind = "paid";
                if (r < 0.045)
                    kind = "credit";
                else if (r < 0.07)
                    kind = "partial";
                else if (r < 0.095)
                    kind = "quotation";
                else if (r < 0.11)
                    kind = "proforma";
                else if (r < 0.12)
                    kind = "draft";
                makeSale(loc, date, m, kind);
            }
        }
    }
    // Sales parked today and yesterday for another cashier to finish.
    makeSale(1, day.addDays(-1), 17 * 60 + 10, "suspended");
    makeSale(1, day, 9 * 60 + 5, "suspended");
    makeSale(1, day, 9 * 60 + 40, "suspended");
    makeSale(2, day, 10 * 60 + 15, "suspended");
    // Brings the counters level with the numbers already used, so that new invoices can continue
    // the series. This has to come after the last makeSale.
    for (int loc = 1; loc <= 3; ++loc)
        db.run("UPDATE invoice_schemes SET invoice_count = ? WHERE id = ?", invoiceCount[loc], schemeOf[loc]);
    db.run("UPDATE invoice_schemes SET invoice_count = ? WHERE id = 4", quoteCount);

    // --- purchases ------------------------------------------------------------------------------------
    int64_t purchaseSeq = 0;
    // Holds both unpaid and partly paid purchases.
    std::vector<int64_t> duePurchases;
    for (int back = 364; back >= 0; --back) {
        const LocalDate date = day.addDays(-back);
        for (int loc = 1; loc <= 3; ++loc) {
            // On a given day the warehouse buys with a chance of 45%, each shop with 28%.
            if (!rng.chance(loc == 3 ? 0.45 : 0.28))
                continue;
            const std::string when = dated(date, int(rng.between(7 * 60, 17 * 60)), 0);
            const int64_t supplier = rng.pick(suppliers);
            const double r = rng.unit();
            const std::string status = r < 0.86 ? "received" : r < 0.93 ? "pending" : "ordered";
            const int n = int(rng.between(2, 8));
            struct PL {
                int64_t product, variation, cost;
                double qty;
            };
            std::vector<PL> lines;
            for (int i = 0; i < n; ++i) {
                const Product* p = rng.pick(catalog[loc]);
                // Services cannot be purchased, so the order may end up with fewer lines than were
                // drawn.
                if (!p->tracked)
                    continue;
                const int64_t vid = p->variations[0];
                lines.push_back(
                    {p->id, vid, variations[variationIndex[vid]].cost, double(rng.between(6, 48))});
            }
            // Skipped before the sequence number rises, so references have no gaps.
            if (lines.empty())
                continue;
            int64_t subtotal = 0;
            for (auto& l : lines)
                subtotal += int64_t(std::llround(double(l.cost) * l.qty));
            // Purchase costs are without tax, so here it is added on top: 10000 carries 1200.
            // Sales do the opposite and take it out of the price.
            const int64_t tax = int64_t(std::llround(double(subtotal) * kIva));
            // From 50.00 to 300.00 in steps of 10.00, and on about a third of the orders. No tax
            // is computed on it.
            const int64_t shipping = rng.chance(0.3) ? rng.between(5, 30) * 1000 : 0;
            const int64_t total = subtotal + tax + shipping;
            const double pr = rng.unit();
            // Orders of the last 60 days are often still open: 45% paid, 20% partly paid and 35%
            // due. Of the older ones 85% are paid, so that debts gather near the present.
            const std::string payment = back < 60 ? (pr < 0.45   ? "paid"
                                                     : pr < 0.65 ? "partial"
                                                                 : "due")
                                                  : (pr < 0.85   ? "paid"
                                                     : pr < 0.92 ? "partial"
                                                                 : "due");
            const bool term = payment != "paid" || rng.chance(0.3);
            ++purchaseSeq;
            // The reference holds the year and a four-digit sequence that runs on across the turn
            // of the year instead of starting over.
            db.run("INSERT INTO transactions (type, status, payment_status, location_id, contact_id, ref_no, "
                   "transaction_date, total_before_tax, tax_id, tax_amount, discount_type, discount_amount, "
                   "shipping_charges, final_total, pay_term_number, pay_term_type, created_by, created_at, "
                   "updated_at) "
                   "VALUES ('purchase', ?, ?, ?, ?, ?, ?, ?, 1, ?, 'fixed', 0, ?, ?, ?, ?, 1, ?, ?)",
                   status, payment, loc, supplier, "OC" + std::to_string(date.y) + "/" + pad(purchaseSeq, 4),
                   when, subtotal, tax, shipping, total, term ? std::optional<int64_t>(30) : std::nullopt,
                   term ? std::optional<std::string>("days") : std::nullopt, when, when);
            const int64_t tx = db.lastId();
            // As in sell_lines, the units differ: both prices are in cents, item_tax in quetzales.
            // A cost of 595 is stored with 666 including tax and 0.71 tax.
            for (auto& l : lines)
                db.run("INSERT INTO purchase_lines (transaction_id, product_id, variation_id, quantity, "
                       "purchase_price, "
                       "purchase_price_inc_tax, item_tax) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       tx, l.product, l.variation, l.qty, l.cost,
                       int64_t(std::llround(double(l.cost) * 1.12)),
                       double(std::llround(double(l.cost) * 0.12)) / 100.0);
            if (payment == "paid")
                insertPayment(tx, total, "bank_transfer", 2, when, false);
            else if (payment == "partial")
                insertPayment(tx, total * rng.between(20, 60) / 100, "cash", std::nullopt, when, false);
            if (payment != "paid")
                duePurchases.push_back(tx);
        }
    }

    // --- expenses ---------------------------------------------------------------------------------------
    int64_t expenseSeq = 0;
    // The last entry is a null pointer and becomes a NULL note, so some expenses have no
    // description.
    const char* notes[] = {"Pago de energía eléctrica",  "Agua potable",
                           "Flete de mercadería",        "Compra de bolsas y papel",
                           "Reparación de refrigerador", "Bonificación de fin de mes",
                           "Volantes y rótulos",         nullptr};
    for (int back = 364; back >= 0; --back) {
        // An expense falls on about 40% of the days, at most one a day.
        if (!rng.chance(0.4))
            continue;
        const LocalDate date = day.addDays(-back);
        const std::string when = dated(date, int(rng.between(9 * 60, 18 * 60)), 0);
        const int loc = int(rng.between(1, 3));
        const int64_t category = rng.between(1, 7);
        // Rent, category 2, costs 3000 to 6000, everything else 50 to 1500. Half of the amounts
        // also get odd cents, so not every total is round.
        const int64_t amount = (category == 2 ? rng.between(3000, 6000) : rng.between(50, 1500)) * 100 +
                               (rng.chance(0.5) ? rng.between(0, 99) : 0);
        const double who = rng.unit();
        // expense_for: a user, none (NULL), or 0 for the empty list some platforms send.
        std::optional<int64_t> expenseFor = who < 0.4   ? std::optional<int64_t>(rng.between(1, 5))
                                            : who < 0.7 ? std::nullopt
                                                        : std::optional<int64_t>(0);
        const bool paid = rng.chance(0.85);
        const char* note = notes[size_t(rng.between(0, 7))];
        // Counts every expense, including those stored without a reference, so the visible
        // references can skip numbers.
        ++expenseSeq;
        // One expense in ten has no category, and one in ten has no reference. The amount still
        // follows the category that was drawn.
        db.run(
            "INSERT INTO transactions (type, status, payment_status, location_id, ref_no, transaction_date, "
            "final_total, total_before_tax, expense_category_id, expense_for, additional_notes, created_by, "
            "created_at, updated_at) VALUES ('expense', 'final', ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
            paid ? "paid" : "due", loc,
            rng.chance(0.9) ? std::optional("GA" + std::to_string(date.y) + "/" + pad(expenseSeq, 4))
                            : std::nullopt,
            when, amount, amount, rng.chance(0.9) ? std::optional<int64_t>(category) : std::nullopt,
            expenseFor, note ? std::optional<std::string>(note) : std::nullopt, when, when);
        // lastId still refers to the expense inserted just above, so nothing may be inserted in
        // between.
        if (paid)
            insertPayment(db.lastId(), amount, "cash", std::nullopt, when, false);
    }

    // --- stock adjustments and transfers ---------------------------------------------------------------
    int64_t adjustSeq = 0, transferSeq = 0;
    // Moves on by 5 to 14 days each time, so the adjustments are spread unevenly. The step is also
    // taken when a round is skipped for lack of lines.
    for (int back = 360; back >= 0; back -= int(rng.between(5, 14))) {
        const LocalDate date = day.addDays(-back);
        const std::string when = dated(date, int(rng.between(8 * 60, 18 * 60)), 0);
        const int loc = int(rng.between(1, 3));
        const bool normal = rng.chance(0.7);
        std::vector<std::tuple<int64_t, int64_t, double, int64_t>> lines;
        for (int i = int(rng.between(1, 3)); i > 0; --i) {
            const Product* p = rng.pick(catalog[loc]);
            if (!p->tracked)
                continue;
            const int64_t vid = p->variations[0];
            // Valued at the selling price with tax, not at cost; the total below is built from the
            // same figure.
            lines.emplace_back(p->id, vid, double(rng.between(1, 4)), variations[variationIndex[vid]].price);
        }
        if (lines.empty())
            continue;
        int64_t total = 0;
        for (auto& [p, v, q, price] : lines)
            total += int64_t(std::llround(double(price) * q));
        // One adjustment in five recovers a quarter of its value, cut down to whole cents.
        const int64_t recovered = rng.chance(0.2) ? total / 4 : 0;
        db.run("INSERT INTO transactions (type, status, location_id, ref_no, transaction_date, final_total, "
               "adjustment_type, total_amount_recovered, additional_notes, created_by, created_at, "
               "updated_at) VALUES "
               "('stock_adjustment', 'received', ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
               loc, "AJ" + std::to_string(date.y) + "/" + pad(++adjustSeq, 4), when, total,
               normal ? "normal" : "abnormal", recovered, normal ? "Conteo de inventario" : "Producto dañado",
               when, when);
        const int64_t tx = db.lastId();
        for (auto& [p, v, q, price] : lines)
            db.run("INSERT INTO adjustment_lines (transaction_id, product_id, variation_id, quantity, "
                   "unit_price) "
                   "VALUES (?, ?, ?, ?, ?)",
                   tx, p, v, q, price);
    }
    // All transfers leave the warehouse, so the products come from its catalog. Like sales, they
    // do not change the stock rows.
    for (int back = 357; back >= 0; back -= int(rng.between(4, 10))) {
        const LocalDate date = day.addDays(-back);
        const std::string when = dated(date, int(rng.between(8 * 60, 12 * 60)), 0);
        const int to = rng.chance(0.6) ? 1 : 2;
        std::vector<std::tuple<int64_t, int64_t, double, int64_t>> lines;
        for (int i = int(rng.between(2, 5)); i > 0; --i) {
            const Product* p = rng.pick(catalog[3]);
            if (!p->tracked)
                continue;
            const int64_t vid = p->variations[0];
            lines.emplace_back(p->id, vid, double(rng.between(6, 24)), variations[variationIndex[vid]].price);
        }
        if (lines.empty())
            continue;
        int64_t total = 0;
        for (auto& [p, v, q, price] : lines)
            total += int64_t(std::llround(double(price) * q));
        // Both halves of the transfer carry the same reference.
        const std::string ref = "TR" + std::to_string(date.y) + "/" + pad(++transferSeq, 4);
        // Transfers from the last four days, 0 to 3 back, are still on their way.
        const std::string status = back > 3 ? "completed" : "in_transit";
        // A transfer is two transactions: this one takes the goods out of location 3, and the next
        // brings them into the destination. They share status, date and total.
        db.run("INSERT INTO transactions (type, status, location_id, ref_no, transaction_date, final_total, "
               "created_by, created_at, updated_at) VALUES ('sell_transfer', ?, 3, ?, ?, ?, 1, ?, ?)",
               status, ref, when, total, when, when);
        // Kept because the incoming half stores it as transfer_parent_id, the link between the
        // two.
        const int64_t out = db.lastId();
        db.run("INSERT INTO transactions (type, status, location_id, ref_no, transaction_date, final_total, "
               "transfer_parent_id, created_by, created_at, updated_at) VALUES ('purchase_transfer', ?, ?, "
               "?, ?, ?, ?, 1, ?, ?)",
               status, to, ref, when, total, out, when, when);
        const int64_t in = db.lastId();
        // Every line is written twice, to sell_lines for the outgoing half and to purchase_lines
        // for the incoming one. No tax is charged on a transfer: the outgoing line has a zero
        // item_tax, and the incoming one uses the same price in both columns.
        for (auto& [p, v, q, price] : lines) {
            const double excl = double(price) / 100.0 / (1.0 + kIva);
            db.run("INSERT INTO sell_lines (transaction_id, product_id, variation_id, quantity, unit_price, "
                   "unit_price_inc_tax, item_tax, tax_id, unit_cost) VALUES (?, ?, ?, ?, ?, ?, 0, NULL, 0)",
                   out, p, v, q, std::round(excl * 10000) / 10000, price);
            db.run("INSERT INTO purchase_lines (transaction_id, product_id, variation_id, quantity, "
                   "purchase_price, "
                   "purchase_price_inc_tax) VALUES (?, ?, ?, ?, ?, ?)",
                   in, p, v, q, price, price);
        }
    }

    // Runs after all other products are in, because it continues from the highest id and counts
    // what location 1 already has. The products it adds are not in the in-memory lists, so no
    // seeded sale or purchase contains them.
    addCentralCatalog(db, seed, centralCatalog, CatalogRefs{categoryByCode, unitByShort, brandId, stamp});

    // --- well-known records, for tests and the README ----------------------------------------------
    auto ids = [](const std::vector<int64_t>& v, size_t max) {
        json::array a;
        // Takes the end of the list, which holds the entries created last: with 12 ids and a
        // maximum of 5 it starts at index 7. A shorter list is returned whole.
        for (size_t i = v.size() > max ? v.size() - max : 0; i < v.size(); ++i)
            a.emplace_back(v[i]);
        return a;
    };
    json::array variable;
    {
        // The shirt has several variations, so its ids are read as a list; the other product
        // fixtures give one id each.
        Stmt s = db.query("SELECT id FROM variations WHERE product_id = 6 ORDER BY id");
        while (s.step())
            variable.emplace_back(s.i64(0));
    }
    // Gives the first variation of a product. It works only for products made by generateDemo
    // itself, where the position is the id minus one.
    auto variationOf = [&](int64_t productId) {
        return products[size_t(productId - 1)].variations[0];
    };
    auto product = [&](int64_t id, const char* price) {
        return json::object{{"product_id", id}, {"variation_id", variationOf(id)}, {"price", price}};
    };
    // Prices are written out by hand and must match the fixtures list: 800 cents there is "8.00"
    // here. The last supplier is used because the first two are also customers. No generated NIT
    // can equal the unknown number "99999999": a seven-digit body of nines gets check digit 4, and
    // an eight-digit body gives nine characters.
    json::object fixturesJson{
        {"tenant", "demo"},
        {"locations", json::array{1, 2, 3}},
        {"large_branch", json::object{{"location_id", 1}, {"products", centralCatalog}}},
        {"users",
         json::object{{"admin", 1}, {"gerente", 2}, {"cajero", 3}, {"commission_agent", 5}, {"inactive", 6}}},
        {"walk_in_customer_id", 1},
        {"customer", json::object{{"id", 2},
                                  {"tax_number", "7654321-" + std::string(1, nitCheckDigit("7654321"))},
                                  {"contact_id", "7654321" + std::string(1, nitCheckDigit("7654321"))}}},
        {"supplier_id", suppliers.back()},
        {"price_groups", json::array{1, 2}},
        {"products",
         json::object{
             {"water", product(1, "5.00")},
             {"cola", product(2, "8.00")},
             {"low_stock", product(3, "6.50")},
             {"out_of_stock_at_1", product(4, "9.75")},
             {"untracked", product(5, "10.00")},
             {"variable", json::object{{"product_id", 6}, {"variation_ids", variable}, {"price", "75.00"}}},
             {"by_weight", product(7, "12.00")},
             {"no_group_prices", product(8, "32.50")}}},
        {"sales", json::object{{"suspended", ids(found.suspended, 10)},
                               {"due", ids(found.due, 5)},
                               {"partial", ids(found.partial, 5)},
                               {"partial_with_return", ids(found.partialWithReturn, 5)},
                               {"quotation", ids(found.quotation, 5)},
                               {"proforma", ids(found.proforma, 5)},
                               {"draft", ids(found.draft, 5)}}},
        {"purchases_due", ids(duePurchases, 5)},
        {"terminals", json::array{1, 2, 3}},
        {"declined_charge_cents", 13},
        {"taxpayers", json::object{{"exact", "12345678"},
                                   {"prefix", "1234567"},
                                   {"business", "5550001" + std::string(1, nitCheckDigit("5550001"))},
                                   {"cui", "2547896320101"},
                                   {"unknown", "99999999"}}},
    };
    // Written last, when the ids it lists exist.
    kv("fixtures", json::serialize(fixturesJson));
}

} // namespace sim
