#pragma once

namespace sim {

// Bump when the tables or the demo business change, so cached seed templates are rebuilt.
constexpr int kSchemaVersion = 5;

// Money columns hold whole cents; quantities are REAL (units may be fractional).
constexpr const char* kSchema = R"SQL(
CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE roles (name TEXT PRIMARY KEY, permissions TEXT NOT NULL);
CREATE TABLE users (
  id INTEGER PRIMARY KEY, username TEXT UNIQUE, first_name TEXT, last_name TEXT, surname TEXT,
  email TEXT, mobile TEXT, is_active INTEGER NOT NULL DEFAULT 1, role_name TEXT,
  password_hash TEXT, location_ids TEXT NOT NULL DEFAULT '');
CREATE TABLE tokens (token_hash TEXT PRIMARY KEY, user_id INTEGER NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT NOT NULL, account_number TEXT);
CREATE TABLE invoice_schemes (id INTEGER PRIMARY KEY, name TEXT NOT NULL, prefix TEXT,
  start_number INTEGER NOT NULL DEFAULT 1, total_digits INTEGER NOT NULL DEFAULT 6,
  invoice_count INTEGER NOT NULL DEFAULT 0, is_default INTEGER NOT NULL DEFAULT 0);
CREATE TABLE invoice_layouts (id INTEGER PRIMARY KEY, name TEXT NOT NULL, header_text TEXT,
  footer_text TEXT, is_default INTEGER NOT NULL DEFAULT 0);
CREATE TABLE locations (id INTEGER PRIMARY KEY, location_id TEXT, name TEXT NOT NULL, landmark TEXT,
  city TEXT, state TEXT, country TEXT, zip_code TEXT, mobile TEXT, alternate_number TEXT, email TEXT,
  website TEXT, invoice_scheme_id INTEGER, invoice_layout_id INTEGER, selling_price_group_id INTEGER,
  is_active INTEGER NOT NULL DEFAULT 1);
CREATE TABLE location_payment_methods (location_id INTEGER NOT NULL, pos INTEGER NOT NULL,
  name TEXT NOT NULL, label TEXT NOT NULL, account_id INTEGER, PRIMARY KEY (location_id, pos));
CREATE TABLE price_groups (id INTEGER PRIMARY KEY, name TEXT NOT NULL, description TEXT,
  is_active INTEGER NOT NULL DEFAULT 1);
CREATE TABLE categories (id INTEGER PRIMARY KEY, name TEXT NOT NULL, parent_id INTEGER NOT NULL DEFAULT 0,
  short_code TEXT, description TEXT, category_type TEXT NOT NULL DEFAULT 'product');
CREATE TABLE brands (id INTEGER PRIMARY KEY, name TEXT NOT NULL, description TEXT);
CREATE TABLE units (id INTEGER PRIMARY KEY, actual_name TEXT NOT NULL, short_name TEXT NOT NULL,
  allow_decimal INTEGER NOT NULL DEFAULT 0);
CREATE TABLE taxes (id INTEGER PRIMARY KEY, name TEXT NOT NULL, amount REAL NOT NULL);
CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT NOT NULL, sku TEXT UNIQUE, type TEXT NOT NULL,
  unit_id INTEGER, category_id INTEGER, sub_category_id INTEGER, brand_id INTEGER, tax_id INTEGER,
  enable_stock INTEGER NOT NULL DEFAULT 1, alert_quantity REAL, image TEXT, product_description TEXT,
  is_inactive INTEGER NOT NULL DEFAULT 0, created_by INTEGER, created_at TEXT, updated_at TEXT);
CREATE TABLE product_locations (product_id INTEGER NOT NULL, location_id INTEGER NOT NULL,
  PRIMARY KEY (product_id, location_id)) WITHOUT ROWID;
CREATE TABLE variation_groups (id INTEGER PRIMARY KEY, product_id INTEGER NOT NULL, name TEXT NOT NULL,
  is_dummy INTEGER NOT NULL DEFAULT 1);
CREATE TABLE variations (id INTEGER PRIMARY KEY, product_id INTEGER NOT NULL, group_id INTEGER NOT NULL,
  name TEXT NOT NULL, sub_sku TEXT, default_purchase_price INTEGER NOT NULL DEFAULT 0,
  dpp_inc_tax INTEGER NOT NULL DEFAULT 0, default_sell_price INTEGER NOT NULL DEFAULT 0,
  sell_price_inc_tax INTEGER NOT NULL DEFAULT 0, profit_percent REAL NOT NULL DEFAULT 0);
CREATE TABLE group_prices (variation_id INTEGER NOT NULL, price_group_id INTEGER NOT NULL,
  price_inc_tax INTEGER NOT NULL, PRIMARY KEY (variation_id, price_group_id)) WITHOUT ROWID;
CREATE TABLE stock (variation_id INTEGER NOT NULL, location_id INTEGER NOT NULL, product_id INTEGER NOT NULL,
  qty REAL NOT NULL DEFAULT 0, PRIMARY KEY (variation_id, location_id)) WITHOUT ROWID;
CREATE TABLE images (name TEXT PRIMARY KEY, content_type TEXT NOT NULL, bytes BLOB NOT NULL);
CREATE TABLE contacts (id INTEGER PRIMARY KEY, type TEXT NOT NULL, contact_type TEXT, name TEXT NOT NULL,
  prefix TEXT, first_name TEXT, middle_name TEXT, last_name TEXT, supplier_business_name TEXT,
  contact_id TEXT UNIQUE, tax_number TEXT, mobile TEXT, email TEXT, city TEXT, address_line_1 TEXT,
  customer_group_id INTEGER, selling_price_group_id INTEGER, pay_term_number INTEGER, pay_term_type TEXT,
  credit_limit INTEGER, is_default INTEGER NOT NULL DEFAULT 0, created_at TEXT);
CREATE TABLE taxpayers (nit TEXT PRIMARY KEY, type TEXT NOT NULL, tax_name TEXT NOT NULL, first_name TEXT,
  middle_name TEXT, last_name TEXT, business_name TEXT, email TEXT, address TEXT);
CREATE TABLE transactions (id INTEGER PRIMARY KEY, type TEXT NOT NULL, status TEXT NOT NULL,
  sub_status TEXT, is_quotation INTEGER NOT NULL DEFAULT 0, is_suspend INTEGER NOT NULL DEFAULT 0,
  payment_status TEXT, location_id INTEGER NOT NULL, contact_id INTEGER, invoice_no TEXT, ref_no TEXT,
  transaction_date TEXT NOT NULL, total_before_tax INTEGER NOT NULL DEFAULT 0, tax_id INTEGER,
  tax_amount INTEGER NOT NULL DEFAULT 0, discount_type TEXT, discount_amount REAL NOT NULL DEFAULT 0,
  shipping_charges INTEGER NOT NULL DEFAULT 0, additional_expense_key_1 TEXT,
  additional_expense_value_1 INTEGER NOT NULL DEFAULT 0, final_total INTEGER NOT NULL DEFAULT 0,
  additional_notes TEXT, staff_note TEXT, commission_agent INTEGER, selling_price_group_id INTEGER,
  pay_term_number INTEGER, pay_term_type TEXT, change_return INTEGER NOT NULL DEFAULT 0,
  expense_category_id INTEGER, expense_for INTEGER, adjustment_type TEXT,
  total_amount_recovered INTEGER NOT NULL DEFAULT 0, transfer_parent_id INTEGER,
  cash_register_id INTEGER, idempotency_key TEXT UNIQUE, created_by INTEGER,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE sell_lines (id INTEGER PRIMARY KEY, transaction_id INTEGER NOT NULL, product_id INTEGER NOT NULL,
  variation_id INTEGER NOT NULL, quantity REAL NOT NULL, unit_price REAL NOT NULL,
  unit_price_inc_tax INTEGER NOT NULL, item_tax REAL NOT NULL DEFAULT 0, tax_id INTEGER,
  unit_cost INTEGER NOT NULL DEFAULT 0, sell_line_note TEXT);
CREATE TABLE purchase_lines (id INTEGER PRIMARY KEY, transaction_id INTEGER NOT NULL,
  product_id INTEGER NOT NULL, variation_id INTEGER NOT NULL, quantity REAL NOT NULL,
  purchase_price INTEGER NOT NULL, purchase_price_inc_tax INTEGER NOT NULL, item_tax REAL NOT NULL DEFAULT 0);
CREATE TABLE adjustment_lines (id INTEGER PRIMARY KEY, transaction_id INTEGER NOT NULL,
  product_id INTEGER NOT NULL, variation_id INTEGER NOT NULL, quantity REAL NOT NULL, unit_price INTEGER NOT NULL);
CREATE TABLE payments (id INTEGER PRIMARY KEY, transaction_id INTEGER NOT NULL, amount INTEGER NOT NULL,
  method TEXT NOT NULL, account_id INTEGER, paid_on TEXT NOT NULL, is_return INTEGER NOT NULL DEFAULT 0,
  payment_ref_no TEXT, note TEXT, idempotency_key TEXT UNIQUE, created_by INTEGER, created_at TEXT NOT NULL);
CREATE TABLE expense_categories (id INTEGER PRIMARY KEY, name TEXT NOT NULL, code TEXT);
CREATE TABLE cash_registers (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, location_id INTEGER NOT NULL,
  status TEXT NOT NULL, initial_amount INTEGER NOT NULL, closing_amount INTEGER, closing_note TEXT,
  created_at TEXT NOT NULL, closed_at TEXT);
CREATE TABLE terminals (id INTEGER PRIMARY KEY, terminal_id TEXT NOT NULL, name TEXT NOT NULL,
  location TEXT, location_id INTEGER);
CREATE TABLE terminal_charges (id INTEGER PRIMARY KEY, terminal_db_id INTEGER NOT NULL, amount INTEGER NOT NULL,
  currency TEXT, transaction_id INTEGER, success INTEGER NOT NULL, provider_id TEXT, message TEXT,
  created_at TEXT NOT NULL);
)SQL";

// Secondary indexes, built after the seed data is in (faster than keeping them up to date row
// by row).
constexpr const char* kIndexes = R"SQL(
CREATE INDEX variation_groups_product ON variation_groups (product_id);
CREATE INDEX variations_product ON variations (product_id);
CREATE INDEX stock_location ON stock (location_id);
CREATE INDEX transactions_type_date ON transactions (type, transaction_date);
CREATE INDEX transactions_contact ON transactions (contact_id);
CREATE INDEX sell_lines_tx ON sell_lines (transaction_id);
CREATE INDEX sell_lines_variation ON sell_lines (variation_id);
CREATE INDEX purchase_lines_tx ON purchase_lines (transaction_id);
CREATE INDEX adjustment_lines_tx ON adjustment_lines (transaction_id);
CREATE INDEX payments_tx ON payments (transaction_id);
)SQL";

} // namespace sim
