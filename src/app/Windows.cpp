// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Windows.h"

#include "app/App.h"
#include "platform/Failures.h"
#include "platform/System.h"
#include "platform/Version.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace quillon {
namespace {

// The file name looked for directly beside the program, then in the folder that
// QUILLON_WINDOWS_FROM_PROGRAM names relative to the program's folder.
const char* const libraryName = "quillon-windows.so";

// Set by TheWindows from the starter; stays nullptr until then, which is what WindowsIfUp hands
// back.
Windows* s_windows = nullptr;

// The folder of the running program, from the link the kernel keeps.
std::string programFolder()
{
    std::vector<char> path(4096);
    // readlink adds no ending zero byte, so the string is built from the length returned; a
    // failure or empty link gives an empty folder.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    std::string program(path.data(), static_cast<std::size_t>(length));
    // For example, "/usr/bin/quillon" gives "/usr/bin"; a path without a slash gives an empty
    // folder.
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

// The windows' library beside the program (a build) or where it is
// installed, loaded with every symbol bound now: a library that does not fit
// this program fails here, not in the middle of a question.
Windows* loadWindowsLibrary(std::string& whyNot)
{
    const std::string folder = programFolder();
    for (const std::string& candidate : {folder + "/" + libraryName,
                                         folder + "/" + QUILLON_WINDOWS_FROM_PROGRAM + "/" + libraryName}) {
        // An empty folder skips both candidates, so the search ends with the "not installed"
        // reason.
        if (folder.empty() || ::access(candidate.c_str(), F_OK) != 0)
            continue;
        void* library = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* error = ::dlerror();
            // dlerror's own text is preferred; the candidate's path is named only when it gives
            // none.
            whyNot = error ? error : candidate + " could not be loaded";
            return nullptr;
        }
        using Start = Windows* (*)(std::string*);
        auto start = reinterpret_cast<Start>(::dlsym(library, "quillon_start_windows"));
        if (!start) {
            // A library that exists but does not fit ends the search: the second candidate is not
            // tried.
            whyNot = candidate + " is not this program's windows library";
            return nullptr;
        }
        return start(&whyNot);
    }
    whyNot = std::string("its windows library (") + libraryName + ") is not installed";
    return nullptr;
}

WindowsStarter& starter()
{
    // Kept in a function-local static so SetWindowsStarter can replace the loader before the first
    // TheWindows call.
    static WindowsStarter current = loadWindowsLibrary;
    return current;
}

ToolkitRunning& toolkitRunning()
{
    // Empty until SetToolkitRunning gives a function, so ToolkitRuns is false by default.
    static ToolkitRunning running;
    return running;
}

} // namespace

Windows& TheWindows()
{
    if (s_windows)
        return *s_windows;
    std::string whyNot;
    // Only the first successful call starts the windows; later calls return the same object.
    s_windows = starter()(whyNot);
    if (!s_windows) {
        const std::string why = "the windows could not be brought up: " + (whyNot.empty() ? "no reason given" : whyNot);
        Failures::Note(sys::ProcessName(), why);
        std::fprintf(stderr, "quillon: %s\n", why.c_str());
        App::QuitNow(1);
    }
    // Attach runs only on this first bring-up, and only when an application object exists then.
    if (App* app = App::instance())
        s_windows->Attach(app);
    return *s_windows;
}

Windows* WindowsIfUp() { return s_windows; }

void SetWindowsStarter(WindowsStarter next) { starter() = std::move(next); }

void SetToolkitRunning(ToolkitRunning running) { toolkitRunning() = std::move(running); }

// The function is tested before it is called, since an empty std::function cannot be called.
bool ToolkitRuns() { return toolkitRunning() && toolkitRunning()(); }

} // namespace quillon
