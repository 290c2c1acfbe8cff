// The floor for start-up: a bare Qt Widgets window drawing a login comparable to the program's
// (a dark brand column with a headline, a white form with a heading, two fields and a button),
// with no fonts, resources, services or storage of its own. bench_startup starts it exactly as it
// starts the program.

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("vdr-login-floor"));
    window.resize(1280, 832);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* brand = new QWidget(&window);
    brand->setAttribute(Qt::WA_StyledBackground);
    brand->setStyleSheet(QStringLiteral("background: #0B1220;"));
    auto* brandColumn = new QVBoxLayout(brand);
    brandColumn->setContentsMargins(56, 48, 56, 40);
    brandColumn->addStretch(1);
    auto* headline = new QLabel(QStringLiteral("Tu negocio, claro como nunca."), brand);
    headline->setWordWrap(true);
    headline->setStyleSheet(QStringLiteral("color: white; font-size: 40px; font-weight: 700;"));
    brandColumn->addWidget(headline);
    brandColumn->addStretch(1);
    row->addWidget(brand, 11);

    auto* form = new QWidget(&window);
    form->setAttribute(Qt::WA_StyledBackground);
    form->setStyleSheet(QStringLiteral("background: white;"));
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(80, 40, 80, 40);
    formColumn->addStretch(1);
    auto* heading = new QLabel(QStringLiteral("Bienvenido"), form);
    heading->setStyleSheet(QStringLiteral("color: #0F172A; font-size: 30px; font-weight: 700;"));
    formColumn->addWidget(heading);
    formColumn->addWidget(new QLabel(QStringLiteral("Inicia sesión para continuar."), form));
    auto* user = new QLineEdit(form);
    user->setPlaceholderText(QStringLiteral("Usuario"));
    formColumn->addWidget(user);
    auto* password = new QLineEdit(form);
    password->setPlaceholderText(QStringLiteral("Contraseña"));
    password->setEchoMode(QLineEdit::Password);
    formColumn->addWidget(password);
    formColumn->addWidget(new QPushButton(QStringLiteral("Iniciar sesión"), form));
    formColumn->addStretch(1);
    row->addWidget(form, 10);

    window.show();
    user->setFocus();
    return app.exec();
}
