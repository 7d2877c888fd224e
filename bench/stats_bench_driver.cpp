// SPDX-License-Identifier: GPL-3.0-or-later
// Gathers the Trash statistics as the Extras window does, once, and prints
// the time it took by its own clock (start-up not included), the figures it
// showed, and the peak memory of the process.
//
//   stats_bench_driver du|walk
#include "app/App.h"
#include "maintenance/ExtrasWindow.h"

#include <QApplication>
#include <QLabel>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "du") != 0 && std::strcmp(argv[1], "walk") != 0)) {
        std::fprintf(stderr, "usage: %s du|walk\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    quillon::App app;
    quillon::ExtrasWindow* window = std::strcmp(argv[1], "du") == 0
        ? static_cast<quillon::ExtrasWindow*>(new quillon::ExtrasWindow1050())
        : static_cast<quillon::ExtrasWindow*>(new quillon::ExtrasWindow1020());
    const auto start = std::chrono::steady_clock::now();
    window->Gettrashsize();
    const auto end = std::chrono::steady_clock::now();
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("ms=%.2f count=\"%s\" size=\"%s\" peak_kib=%ld\n",
                std::chrono::duration<double, std::milli>(end - start).count(),
                window->CountText->text().toUtf8().constData(), window->SizeText->text().toUtf8().constData(),
                usage.ru_maxrss);
    delete window;
    return 0;
}
