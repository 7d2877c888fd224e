// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation that runs one command line as root: su to the
// administrator, then sudo in that administrator's interactive shell.
#include "auth/Authorize.h"
#include "auth/Polling.h"

#include "platform/LibraryModule.h"
#include "platform/Text.h"
#include "ui/ShownText.h"
#include "platform/Keyboard.h"
#include "platform/Shell.h"
#include "platform/System.h"

#include <QLineEdit>
#include <QProgressDialog>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <ctime>
#include <string.h>
#include <sys/random.h>
#include <thread>
#include <unistd.h>

namespace quillon {

namespace {

using auth::wholeSeconds;
using auth::yieldOnce;

constexpr int32_t suReadyLimitSeconds = 30;
// su asks for the password at once; an administrator whose password is
// empty is let in without a question.
constexpr int32_t suPromptLimitSeconds = 20;
constexpr int32_t emptyPasswordPromptSeconds = 2;
// After the password su answers at once: the shell's prompt, a refusal, or
// the demand for a new password.
constexpr int32_t suAnswerLimitSeconds = 5;
// The administrator's shell starts a typed line at once; how long the root
// command then runs is not limited by this.
constexpr int32_t shellStartLimitSeconds = 20;
// sudo asks at once, in the words it was given; a question in other words
// (a PAM module of its own) or none at all is not waited for longer. Once
// root runs the line, it runs as long as it needs.
constexpr int32_t sudoPromptLimitSeconds = 20;

// Case-blind search for an ASCII needle, as the framework's searches are.
size_t findCaseless(const std::string& text, const std::string& needle, size_t from = 0)
{
    if (needle.empty() || text.size() < needle.size())
        return std::string::npos;
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (strncasecmp(text.data() + i, needle.data(), needle.size()) == 0)
            return i;
    }
    return std::string::npos;
}

std::string randomNonce()
{
    unsigned char bytes[8] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof bytes) {
        // getrandom cannot fail for 8 bytes on a running system; be safe anyway.
        const auto t = std::chrono::high_resolution_clock::now().time_since_epoch().count();
        std::memcpy(bytes, &t, sizeof bytes);
    }
    static const char digits[] = "0123456789abcdef";
    std::string text = "Q";
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Names under which the command and the conversation's markers reach the
// administrator's shell through its environment (su keeps it): the typed line
// names them as "$NAME", which every Bourne-style shell (bash, dash as
// /bin/sh, zsh, ksh) expands to the exact bytes, so that neither the line
// editor, nor history expansion, nor a quoting that only bash knows touches
// them; the command itself travels as printable ASCII, which fish hands on
// unchanged too. The echo of the typed line never shows their text, and no other user
// can read a process's environment. sudo's prompt travels the same way, as
// SUDO_PROMPT: on sudo's command line every user could read it and make the
// command print it.
constexpr const char* commandVariable = "QUILLON_ROOT_COMMAND";
constexpr const char* readyVariable = "QUILLON_READY_MARK";
constexpr const char* statusVariable = "QUILLON_STATUS_MARK";
constexpr const char* startVariable = "QUILLON_START_MARK";
// The administrator's own start-up files may set SUDO_PROMPT: the line
// gives sudo ours again, from a name of our own.
constexpr const char* promptVariable = "QUILLON_SUDO_PROMPT";

// The command as printable ASCII for printf's %b: fish hands on the bytes of
// the variables it exports in its own decoding (in the C locale, a byte
// above 127 comes out as two), so every byte that is not printable ASCII,
// and the backslash, is written as \0 and three octal digits, and /bin/sh
// turns them back into the exact bytes.
std::string printfEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out += c;
            continue;
        }
        out += "\\0";
        out += static_cast<char>('0' + (byte >> 6));
        out += static_cast<char>('0' + ((byte >> 3) & 7));
        out += static_cast<char>('0' + (byte & 7));
    }
    return out;
}

// Terminal control sequences the interactive shell adds (bracketed paste,
// window title) are no output of the command.
std::string withoutTerminalControls(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x1b') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '[') {
            size_t j = i + 2;
            while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e))
                ++j;
            i = j;
        } else if (i + 1 < text.size() && text[i + 1] == ']') {
            size_t j = i + 2;
            while (j < text.size() && text[j] != '\x07' && !(text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\'))
                ++j;
            i = (j < text.size() && text[j] == '\x1b') ? j + 1 : j;
        } else {
            ++i;
        }
    }
    return out;
}

// Terminal line ends as line feeds. Output relayed through a second
// terminal (sudo's own) ends its lines with two carriage returns and a line
// feed: that too is one line end. A carriage return alone is one as well.
std::string withLineFeeds(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        size_t j = i;
        while (j < text.size() && text[j] == '\r')
            ++j;
        if (j < text.size() && text[j] == '\n') {
            out += '\n';
            i = j;
        } else {
            out.append(j - i, '\n');
            i = j - 1;
        }
    }
    return out;
}

} // namespace

bool Authorize::SaysPasswordExpired(const std::string& output)
{
    return Text::Contains(output, "password has expired") || Text::Contains(output, "required to change your password") ||
           Text::Contains(output, "Current password:");
}

bool Authorize::DoSudo(const std::string& command, int32_t timeout)
{
    return RunAsRoot(command, timeout).Succeeded();
}

RootRun Authorize::RunAsRoot(const std::string& command, int32_t timeout)
{
    return concluded(runAsRoot(command, timeout, 3000));
}

RootRun Authorize::RunAsRootWithStop(const std::string& command, const std::string& caption)
{
    return concluded(runAsRoot(command, 0, 3000, caption));
}

bool Authorize::DoFastSudo(const std::string& command, int32_t timeout, int32_t checkSpacing)
{
    const int32_t spacing = std::clamp(checkSpacing, -20, 20);
    return concluded(runAsRoot(command, timeout, 20000 + 1000 * spacing)).Succeeded();
}

RootRun Authorize::concluded(RootRun run)
{
    using End = RootRun::End;
    // Without a login the driver leaves SudoResult as the window left it.
    if (run.end != End::Cancelled && run.end != End::NotLoggedIn && run.end != End::LoginRefused) {
        SudoResult = run.SudoResultText();
        m_loginRefused = false;
    }
    return run;
}

RootRun Authorize::runAsRoot(const std::string& command, int32_t timeout, int32_t checkEvery,
                             const std::string& workCaption)
{
    using End = RootRun::End;
    const auto ended = [](End end) { return RootRun{end, -1, {}, {}}; };
    const std::string CR = LibraryModule::CR();
    stopResetTimer();
    AppEventTimer = 0;
    AbortFlag = false;
    DetailsCommand = command;
    if (::geteuid() == 0) {
        // su asks root for no password, and root needs no sudo: the command
        // runs here and now.
        if (command.find('\0') != std::string::npos)
            return ended(End::CommandHasNul);
        Shell shell;
        shell.WorkingFolder = "/";
        shell.Execute(command);
        const int status = shell.ErrorCode;
        lWritetoConsole((status == 0 ? "root " : "root failed (" + std::to_string(status) + "): ") + command);
        SetResetTimer();
        if (!shell.Started)
            return RootRun{End::ShellNotStarted, -1, {}, shell.Started};
        return RootRun{End::Ran, status, shell.Result, {}};
    }
    const unsigned cancels = m_cancels;
    if (!Ready)
        GetLogin();
    if (!Ready)
        return ended(cancels != m_cancels ? End::Cancelled : m_loginRefused ? End::LoginRefused : End::NotLoggedIn);
    stopResetTimer();

    const auto finish = [this](Shell& shell, RootRun run) {
        shell.Close();
        SetResetTimer();
        m_running = false;
        return run;
    };
    m_running = true;
    // Root's work shown while it lasts, with Stop; not before the login is held.
    std::unique_ptr<QProgressDialog> progress;
    if (!workCaption.empty()) {
        progress = std::make_unique<QProgressDialog>(Text::display(workCaption), QStringLiteral("Stop"), 0, 0);
        progress->setWindowTitle(QStringLiteral("Quillon"));
        progress->setWindowModality(Qt::ApplicationModal);
        progress->setAutoClose(false);
        progress->setMinimumDuration(500);
        // The window's own timer starts with its first value, not before.
        progress->setValue(0);
        QObject::connect(progress.get(), &QProgressDialog::canceled, this, [this] { AbortFlag = true; });
    }

    Shell shell;
    shell.WorkingFolder = "/";   // our own folder may be gone
    shell.Mode = 2;
    if (command.find('\0') != std::string::npos)
        return finish(shell, ended(End::CommandHasNul));
    AppendRawData("Trying User:  " + LoginName + CR);
    AppendRawData("Trying Command:  " + command + CR);
    std::string buffer;

    int64_t deadline = wholeSeconds() + timeout;
    int64_t now = 0;
    const auto refreshDeadline = [&] { deadline = wholeSeconds() + timeout; };

    // sudo is given a prompt of our own that no output of the command can
    // show, so the password answers sudo and nothing else; the shell's
    // readiness and the command's status are marked with codes of their own.
    // sudo writes into it whose password it asks for (%p): the
    // administrator's, or root's or the target's under rootpw or targetpw.
    const std::string promptCode = randomNonce();
    const std::string promptEnd = "] Password:";
    const std::string readyMarker = randomNonce() + "ready";
    const std::string statusMarker = randomNonce() + "status:";
    const std::string startMarker = randomNonce() + "start";
    // Root's bash says so first: from then on the line runs, and nothing is
    // asked any more.
    const std::string rootMarker = randomNonce() + "root";
    const std::string rootLine = "printf '%s\\n' " + rootMarker + " ; " + command;
    shell.CleanEnvironment = true;
    const std::string sudoPrompt = promptCode + "[%p" + promptEnd;
    shell.Environment = {"SUDO_PROMPT=" + sudoPrompt, std::string(promptVariable) + "=" + sudoPrompt,
                         std::string(commandVariable) + "=" + printfEscaped(rootLine),
                         std::string(readyVariable) + "=" + readyMarker,
                         std::string(statusVariable) + "=" + statusMarker,
                         std::string(startVariable) + "=" + startMarker};

    // The su stage: log in as the administrator. Any other question than
    // su's password prompt (another PAM module, a fingerprint reader) is not
    // ours to answer: it ends the wait as a failure. su is given no -f: it
    // would hand it on to the administrator's shell, which each shell reads
    // differently (fish takes it for an option that needs a value, and
    // ends).
    shell.Execute("/usr/bin/su " + LoginName);
    if (!shell.Started)
        return finish(shell, RootRun{End::ShellNotStarted, -1, {}, shell.Started});
    const int64_t promptUntil =
        wholeSeconds() + (Password.empty() ? emptyPasswordPromptSeconds : suPromptLimitSeconds);
    while (shell.IsRunning() && now <= deadline && !Text::Contains(buffer, "su:") &&
           !Text::Contains(buffer, "Password:") && !AbortFlag && wholeSeconds() <= promptUntil) {
        const std::string read = shell.ReadAll();
        buffer += read;
        AppendRawData(read);
        if (!read.empty())
            refreshDeadline();
        if (timeout != 0)
            now = wholeSeconds();
        yieldOnce();
    }
    const bool asked = Text::Contains(buffer, "Password:");
    if (asked)
        shell.WriteLine(Password);
    {
        const std::string read = shell.ReadAll();
        buffer += read;
        AppendRawData(read);
    }
    if (deadline < now)
        return finish(shell, ended(End::TimedOut));
    if (AbortFlag) {
        AbortFlag = false;
        return finish(shell, ended(End::Aborted));
    }
    if (!asked && !Password.empty() && !Text::Contains(buffer, "su:"))
        return finish(shell, ended(End::PasswordNotAsked));
    // Nothing is typed before su has answered the password: a demand for a
    // new one would take the next line typed as the current password.
    if (asked) {
        const size_t from = buffer.size();
        const int64_t answerUntil = wholeSeconds() + suAnswerLimitSeconds;
        while (shell.IsRunning() && !AbortFlag && wholeSeconds() <= answerUntil &&
               buffer.find_first_not_of(" \r\n", from) == std::string::npos) {
            const std::string read = shell.ReadAll();
            buffer += read;
            AppendRawData(read);
            yieldOnce();
        }
    }
    if (SaysPasswordExpired(buffer))
        return finish(shell, ended(End::PasswordExpired));

    // A line typed before the administrator's interactive shell reads its
    // first line is thrown away, so ask until it answers. The echo of the
    // typed line never holds the answer.
    {
        const int64_t readyUntil = wholeSeconds() + suReadyLimitSeconds;
        auto nextProbe = std::chrono::steady_clock::now();
        // What the administrator's start-up files print may hold any words
        // ("su:" too): su's refusal is su ending before the shell answers.
        while (shell.IsRunning() && !Text::Contains(buffer, readyMarker) && !AbortFlag &&
               wholeSeconds() <= readyUntil) {
            if (std::chrono::steady_clock::now() >= nextProbe) {
                // A leading space and no history file: none of this goes to
                // the administrator's shell history (fish has no unset and
                // says so, but keeps no line that starts with a space).
                shell.WriteLine(std::string(" unset HISTFILE; printf '%s\\n' \"$") + readyVariable + "\"");
                nextProbe = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            }
            const std::string read = shell.ReadAll();
            buffer += read;
            AppendRawData(read);
            yieldOnce();
        }
        const std::string read = shell.ReadAll();
        buffer += read;
        AppendRawData(read);
    }
    if (AbortFlag) {
        AbortFlag = false;
        return finish(shell, ended(End::Aborted));
    }
    if (!Text::Contains(buffer, readyMarker))
        return finish(shell, shell.IsRunning() ? ended(End::TimedOut) : RootRun{End::SuRefused, -1, buffer, {}});

    // The sudo stage. The status line tells whether the command line itself
    // succeeded.
    buffer.clear();
    MyPID = std::to_string(shell.PID());
    // Root's shell reads nothing from the terminal: nothing typed here is
    // ever input to the command, and a tool that would ask a question there
    // (rm of a protected file) does not wait for an answer that never comes.
    // sudo asks on the terminal itself.
    // sudo -k: no cached login is used, and none is made that could
    // outlive the run (with one ticket for all terminals, the administrator
    // could use it without a password).
    // The line runs in /bin/sh whatever the administrator's shell is: its
    // only words for that shell are a command, one single-quoted word and
    // "exit", which bash, zsh, dash and fish read alike ($? is no status in
    // fish). /bin/sh first says the line has started: a shell that never
    // runs it ends the wait, a running root command does not.
    // The x keeps the command's own line ends at its end from the command
    // substitution.
    shell.WriteLine(std::string(" /bin/sh -c 'printf \"%s\\n\" \"$") + startVariable + "\" ; c=$(printf \"%bx\" \"$" +
                    commandVariable + "\") ; SUDO_PROMPT=\"$" + promptVariable +
                    "\" /usr/bin/sudo -k /bin/bash -c \"${c%x}\" </dev/null ; printf \"%s%d\\n\" \"$" +
                    statusVariable + "\" $?' ; exit ; exit");
    refreshDeadline();
    now = 0;
    const int64_t startUntil = wholeSeconds() + shellStartLimitSeconds;
    bool started = false;
    bool neverStarted = false;
    std::string heldBack;
    // The password is typed once. sudo asking again means it wants another
    // password than the administrator's (rootpw, targetpw): guessing is not
    // ours to do, and a line typed now could reach the running command.
    bool passwordTyped = false;
    bool askedAgain = false;
    bool rootRuns = false;
    bool promptUnknown = false;
    int64_t sudoAsksUntil = 0;
    while (shell.IsRunning() && now <= deadline && !AbortFlag) {
        ++AppEventTimer;
        // Carriage returns at the end wait for what follows them: a line
        // end the terminal hands over in two pieces is one.
        std::string read = heldBack + shell.ReadAll();
        const size_t kept = read.find_last_not_of('\r');
        heldBack = read.substr(kept == std::string::npos ? 0 : kept + 1);
        read.resize(read.size() - heldBack.size());
        read = withLineFeeds(read);
        buffer += read;
        AppendRawData(read);
        if (!read.empty() && read != "\n")
            TalkToMe = read;
        if (!read.empty())
            refreshDeadline();
        if (timeout != 0)
            now = wholeSeconds();
        if (!started && Text::Contains(withoutTerminalControls(buffer), startMarker)) {
            started = true;
            sudoAsksUntil = wholeSeconds() + sudoPromptLimitSeconds;
        } else if (!started && wholeSeconds() > startUntil) {
            neverStarted = true;
            break;
        }
        if (started && !rootRuns)
            rootRuns = Text::Contains(buffer, rootMarker);
        if (started && !rootRuns && !passwordTyped && wholeSeconds() > sudoAsksUntil) {
            promptUnknown = true;
            break;
        }
        const size_t promptAt = buffer.find(promptCode + "[");
        const size_t promptClose = promptAt == std::string::npos ? promptAt : buffer.find(promptEnd, promptAt);
        if (promptClose != std::string::npos) {
            const size_t nameAt = promptAt + promptCode.size() + 1;
            const std::string whose = buffer.substr(nameAt, promptClose - nameAt);
            buffer.erase(promptAt, promptClose + promptEnd.size() - promptAt);
            if (passwordTyped || whose != LoginName) {
                askedAgain = true;
                break;
            }
            shell.WriteLine(Password);
            passwordTyped = true;
        }
        if (AppEventTimer > checkEvery) {
            const bool interrupted = interruptRequested();
            AppEventTimer = 0;
            if (interrupted)
                now = deadline + 1;
        }
        yieldOnce();
    }
    {
        const std::string read = withLineFeeds(heldBack + shell.ReadAll());
        buffer += read;
        AppendRawData(read);
    }

    if (AbortFlag) {
        TalkToMe.clear();
        AbortFlag = false;
        return finish(shell, ended(End::Aborted));
    }
    AbortFlag = false;
    if (neverStarted) {
        TalkToMe.clear();
        return finish(shell, ended(End::ShellDidNotRun));
    }
    if (askedAgain) {
        TalkToMe.clear();
        return finish(shell, ended(End::OtherPasswordAsked));
    }
    if (promptUnknown) {
        TalkToMe.clear();
        lWritetoConsole("sudo asked an unknown question, nothing run: " + command);
        return finish(shell, ended(End::PromptUnknown));
    }
    if (deadline < now) {
        TalkToMe.clear();
        return finish(shell, ended(End::TimedOut));
    }

    // The transcript without the shell's terminal controls and our status line.
    std::string transcript = withoutTerminalControls(buffer);
    int status = -1;
    // The last status line is the shell's own: what the command printed comes before it.
    if (const size_t at = transcript.rfind(statusMarker); at != std::string::npos) {
        size_t end = at + statusMarker.size();
        std::string digits;
        while (end < transcript.size() && std::isdigit(static_cast<unsigned char>(transcript[end])))
            digits += transcript[end++];
        if (!digits.empty() && digits.size() < 5)
            status = std::stoi(digits);
        while (end < transcript.size() && (transcript[end] == '\r' || transcript[end] == '\n'))
            ++end;
        transcript.erase(at, end - at);
    }
    for (const std::string& marker : {startMarker, rootMarker}) {
        if (const size_t at = transcript.find(marker); at != std::string::npos) {
            size_t end = at + marker.size();
            while (end < transcript.size() && (transcript[end] == '\r' || transcript[end] == '\n'))
                ++end;
            transcript.erase(at, end - at);
        }
    }
    // Between the typed line and the output come only line ends: the
    // shell's own after reading the line, and sudo's after the password.
    // One is kept, so that a command that printed nothing reads "Done".
    static const std::string typedLineEnd = "; exit ; exit";
    if (const size_t at = transcript.find(typedLineEnd); at != std::string::npos) {
        const size_t from = at + typedLineEnd.size();
        const size_t to = transcript.find_first_not_of('\n', from);
        transcript.replace(from, (to == std::string::npos ? transcript.size() : to) - from, "\n");
    }
    lWritetoConsole(status == 0 ? "sudo " + command
                                : "sudo failed (" + (status < 0 ? std::string("no status") : std::to_string(status)) +
                                      "): " + command);
    return finish(shell, RootRun{End::Ran, status, transcript, {}});
}

bool Authorize::interruptRequested() const
{
    return keyboard::AsyncCommandKey() && keyboard::AsyncKeyDown(0x2F) && ModuleCarbonBridge::GetIsAppFrontmost();
}

std::string Authorize::GetSudoResult() const
{
    // Fields separated by "exit", in any case.
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t at = findCaseless(SudoResult, "exit"); at != std::string::npos;
         at = findCaseless(SudoResult, "exit", start)) {
        fields.push_back(SudoResult.substr(start, at - start));
        start = at + 4;
    }
    fields.push_back(SudoResult.substr(start));
    if (fields.size() < 2)
        return SudoResult;
    const std::string& field = fields[fields.size() - 2];
    // Nothing but line ends: the terminal may hand them over in more pieces
    // than one when the machine is busy.
    if (!field.empty() && field.find_first_not_of("\r\n") == std::string::npos)
        return "Done";
    return field;
}

bool Authorize::SetSudo(const std::string& command)
{
    DetailsCommand = command;
    if (!Ready)
        GetLogin();
    return Ready;
}

bool Authorize::DoLogin(const std::string& name, const std::string& password, bool showWindowOnFailure)
{
    keepPasswordsFromOtherProcesses();
    DeAuthorize();
    RawData.clear();
    DetailsCommand = "/bin/sh";
    if (static_cast<LoginCheck>(ValidatePassword(name, password)) == LoginCheck::Valid) {
        Ready = true;
        Password = password;
        LoginName = name;
        SetResetTimer();
    } else {
        Ready = false;
        if (showWindowOnFailure)
            GetLogin();
    }
    return Ready;
}

void Authorize::DeAuthorize()
{
    // Only a login that was made has a sudo ticket to drop; asking su for
    // "*" would only add a failed login to the system's records.
    if (Ready && !LoginName.empty() && LoginName != "*") {
        Shell shell;
        shell.WorkingFolder = "/";   // our own folder may be gone
        shell.Mode = 2;
        shell.CleanEnvironment = true;
        shell.Execute("/usr/bin/su " + LoginName + " -c '/usr/bin/sudo -K' ; exit");
        std::string buffer;
        const int64_t until = wholeSeconds() + suReadyLimitSeconds;
        bool answered = false;
        while (shell.IsRunning() && wholeSeconds() <= until && !Text::Contains(buffer, "su:")) {
            buffer += shell.ReadAll();
            if (!answered && Text::Contains(buffer, "Password:")) {
                shell.WriteLine(Password);
                answered = true;
            }
            yieldOnce();
        }
        // Closing the shell would end su before sudo could drop the ticket,
        // so it was let run to its end above (the loop is bounded).
    }
    ::explicit_bzero(Password.data(), Password.size());
    LoginName = "*";
    Password = "*";
    Ready = false;
    if (Namefield)
        Namefield->clear();
    if (PasswordField)
        PasswordField->clear();
    SudoResult.clear();
    m_loginRefused = false;
    stopResetTimer();
    MyPID.clear();
    if (DisclosureTriangle1 && DisclosureTriangle1->isChecked())
        DisclosureTriangle1->setChecked(false);
}

void Authorize::AppendRawData(const std::string& text)
{
    if (Debugmode)
        RawData += text;
}

void Authorize::lWritetoConsole(const std::string& text)
{
    char stamp[64] = {};
    const std::time_t t = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&t, &local);
    std::strftime(stamp, sizeof stamp, "%b %e, %Y %H:%M", &local);
    std::string line = std::string(stamp) + ":  " + text;
    if (line.size() > 255)
        line.resize(255);
    sys::DebugLog(line);
}

std::string Authorize::EscapeMetaCharacters(const std::string& text)
{
    std::string out;
    out.reserve(text.size() * 2);
    static const std::string backslashed = "\"'$ <>(){}[];|?`#&";
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (backslashed.find(c) != std::string::npos)
            out += std::string("\\") + c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

std::string Authorize::lGetMyApplicationName()
{
    return sys::ProcessName();
}

int32_t Authorize::lGetMyApplicationPID()
{
    return static_cast<int32_t>(sys::ProcessID());
}

} // namespace quillon
