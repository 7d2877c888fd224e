// SPDX-License-Identifier: GPL-3.0-or-later
// The least a Qt Widgets program spends on the X server: it makes its
// QApplication (the platform plugin, the X connection, the input set-up),
// runs one turn of the event loop and quits. The drop benchmark runs it
// beside the program's one-item drop, so the part of the program's fixed
// cost that any Qt Widgets program pays can be read off.
#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication application(argc, argv);
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    return application.exec();
}
