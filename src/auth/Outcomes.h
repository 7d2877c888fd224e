// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a root command and a password check ended, decided once where it
// happened. Callers decide on these values; the words a user reads, and the
// text Authorize::SudoResult keeps, are made from them here and nowhere else.
#include "platform/Status.h"

#include <cstdint>
#include <string>

namespace quillon {

// One command line given to root (Authorize::RunAsRoot).
struct RootRun {
    enum class End {
        Ran,                 // root's shell ran the line to its end; status is its exit status
        Cancelled,           // the user pressed Cancel in the Authenticate window: nothing ran, no failure
        NotLoggedIn,         // the window went without a login; nothing ran
        ShellNotStarted,     // no shell could be started (see cause); nothing ran
        LoginRefused,        // the window went after the system refused the login; nothing ran
        CommandHasNul,       // the line holds a NUL byte, which no shell can be given; nothing ran
        TimedOut,            // silence past the time-out, or Ctrl+period
        Aborted,             // AbortFlag was set
        SuRefused,           // su or sudo printed an error before the line was handed over (see transcript)
        PasswordNotAsked,    // su went on without asking for the administrator's password
        PasswordExpired,     // su demands a new password before anything else
        ShellDidNotRun,      // the administrator's shell never started the line
        OtherPasswordAsked,  // sudo asks for another password than the administrator's
        PromptUnknown,       // sudo neither asked in the words it was given nor ran the line in time
    };

    End end = End::NotLoggedIn;
    int status = -1;             // Ran: root's exit status, -1 when the line told none
    std::string transcript;      // Ran, SuRefused: what the conversation printed
    Status cause;                // ShellNotStarted: the system's refusal

    bool Succeeded() const { return end == End::Ran && status == 0; }
    bool Cancelled() const { return end == End::Cancelled; }

    // Why the line did not run, in the user's words ("Shell timed out.");
    // empty when it ran, when the user cancelled, when no login was given,
    // and when only the transcript tells (SuRefused).
    std::string Reason() const
    {
        switch (end) {
        case End::LoginRefused: return "Authentication Failed.";
        case End::ShellNotStarted: return "Could not open pipe: " + cause.reason() + ".";
        case End::CommandHasNul: return "The command holds a NUL byte.";
        case End::TimedOut: return "Shell timed out.";
        case End::Aborted: return "Process aborted.";
        case End::PasswordNotAsked: return "su did not ask for the password.";
        case End::PasswordExpired: return "The administrator's password has expired.";
        case End::ShellDidNotRun: return "The administrator's shell did not run the command.";
        case End::OtherPasswordAsked: return "sudo asks for another password than the administrator's.";
        case End::PromptUnknown: return "sudo asked a question that Quillon does not recognise.";
        case End::Ran:
        case End::Cancelled:
        case End::NotLoggedIn:
        case End::SuRefused: break;
        }
        return {};
    }

    // What SudoResult holds after this end: "Error:  " and the reason, else
    // the transcript.
    std::string SudoResultText() const
    {
        const std::string reason = Reason();
        return reason.empty() ? transcript : "Error:  " + reason;
    }
};

// The outcome of a password check (Authorize::ValidatePassword), by the
// numbers the check has always returned.
enum class LoginCheck : std::int32_t {
    Valid = 0,               // su took the password and the account is an administrator
    PipeFailed = 1,          // no shell could be started for the check
    TimedOut = 2,            // su stayed silent past its limit twice
    Refused = 3,             // su refused (wrong password, no such account)
    NotAdministrator = 4,    // the password is right, the account is no administrator
    ToolsMissing = 5,        // su or id is missing
    Cancelled = 6,           // Cancel was pressed during the check
    PasswordExpired = 7,     // su demands a new password
};

} // namespace quillon
