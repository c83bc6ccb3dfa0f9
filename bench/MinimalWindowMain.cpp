// The yardstick of the start-up benchmark: the least a Qt Widgets program
// does to put a main window on screen, with the same first-paint probe as
// the real program.
#include "App/FirstPaintProbe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstPaintProbe::installIfRequested();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    auto *label = new QLabel(QStringLiteral("Minimal"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(960, 640);
    window.show();
    return app.exec();
}
