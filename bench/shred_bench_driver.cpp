// SPDX-License-Identifier: GPL-3.0-or-later
// The shredding window of the real program, started as the program starts
// (Qt on the X server of $DISPLAY, the application object, the window), then
// one shred, then the program's own quit (its tidying on the way out
// included). The time from outside covers all of it; the driver prints the
// shred's own time and the process's peak memory before quitting.
//
//   shred_bench_driver file PATH PASSES     shred and delete one file
//   shred_bench_driver trash PASSES         shred every trash (the Trash)
//   shred_bench_driver wipe VOLUME PASSES   wipe the free space of a volume
#include "app/App.h"
#include "platform/FolderItem.h"
#include "shred/ShredWindow.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const int wanted = mode == "trash" ? 3 : 4;
    if (argc != wanted || (mode != "file" && mode != "trash" && mode != "wipe")) {
        std::fprintf(stderr, "usage: %s file|wipe PATH PASSES | trash PASSES\n", argv[0]);
        return 2;
    }
    const std::string path = mode == "trash" ? "" : argv[2];
    int qtArgc = 1;
    QApplication qt(qtArgc, argv);
    quillon::App app;
    app.ShredPassCount = std::atoi(argv[argc - 1]);
    auto* window = new quillon::ShredWindow;

    const long before = peakKiB();
    const auto start = std::chrono::steady_clock::now();
    if (mode == "file")
        window->ShredAnyFolderItem(quillon::FolderItem(path));
    else if (mode == "trash")
        window->ShredQuillon();
    else
        window->ShredFreeSpace(quillon::FolderItem(path));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("seconds=%.3f peak_kib=%ld peak_before_kib=%ld\n", took.count(), peakKiB(), before);
    std::fflush(stdout);
    // The program's own way out: the quit's tidying, then the exit status.
    app.bye();
    return 0;
}
