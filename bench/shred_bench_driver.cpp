// Runs one shred or one free-space wipe through the real engine and prints
// how long it took and the process's peak memory.
//
//   shred_bench_driver file PATH PASSES     shred and delete one file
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
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s file|wipe PATH PASSES\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string path = argv[2];
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    quillon::App app;
    app.ShredPassCount = std::atoi(argv[3]);
    quillon::ShredWindow window;

    const long before = peakKiB();
    const auto start = std::chrono::steady_clock::now();
    if (mode == "file")
        window.ShredAnyFolderItem(quillon::FolderItem(path));
    else
        window.ShredFreeSpace(quillon::FolderItem(path));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("seconds=%.3f peak_kib=%ld peak_before_kib=%ld\n", took.count(), peakKiB(), before);
    std::fflush(stdout);
    std::_Exit(0);
}
