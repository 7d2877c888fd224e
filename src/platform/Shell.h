// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A child shell. Mode 0 runs "/bin/bash -c line" to its end and collects
// standard output and error together in Result; mode 2 runs it on a
// pseudo-terminal and talks to it while it runs. Children get LC_ALL=C and
// SUDO_PROMPT=Password:. We run bash, not /bin/sh (dash on Debian), because
// the escaping of paths writes bash's $'...' quoting.
#include "platform/Status.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace quillon {

class Shell {
public:
    Shell() = default;
    ~Shell();                          // Close()
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    int Mode = 0;                      // 0 synchronous, 2 interactive
    // Further settings for the children of the next Execute, as NAME=value
    // (they replace ours of the same name). A value reaches the child as
    // bytes, whatever shell reads it later: a line typed to another user's
    // shell can name it as "$NAME" instead of quoting the bytes its own way.
    std::vector<std::string> Environment;
    // The children of the next Execute get none of our environment but the
    // terminal's kind and the language, a system PATH, and the settings
    // above: for a shell that runs as another account.
    bool CleanEnvironment = false;
    // The folder the children of the next Execute start in; empty: ours.
    std::string WorkingFolder;
    std::string Result;                // mode 0: everything the command printed
    // Exit status (128 + signal when killed; -1 when it could not run); in
    // mode 2 known once IsRunning has returned false.
    int ErrorCode = 0;
    // Ok when the last Execute started its shell; else why it could not
    // (EAGAIN, EMFILE: no process or no terminal to be had), with ErrorCode -1.
    Status Started;

    // Mode 0: runs the line with no terminal and empty input, and waits for
    // the shell (not for background jobs it leaves). Mode 2: starts it and
    // returns; a child still running from an earlier Execute is closed first.
    void Execute(const std::string& commandLine);
    // Mode 2 only:
    bool IsRunning();
    // Reads what the child has printed so far without waiting.
    void Poll();
    // Returns and clears everything read so far (Poll first).
    std::string ReadAll();
    // Types text followed by a line end.
    void WriteLine(const std::string& text);
    pid_t PID() const { return m_pid; }
    // Ends the child and everything it started; no process is left behind.
    void Close();

private:
    pid_t m_pid = -1;
    int m_master = -1;
    std::string m_buffer;
    bool m_exited = false;
    int m_exitStatus = 0;
};

} // namespace quillon
