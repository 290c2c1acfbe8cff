/*
 * Creates the Qt application and returns runApplication's result as exit code.
 */
#include "app/bootstrap.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    return vdr::runApplication(application);
}
