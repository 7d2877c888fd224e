// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Authenticate window and the runner of root commands. One instance,
// reached as ImplicitWindow<Authorize>::get() (made hidden on first use),
// holds an administrator's short name and password between commands until
// its idle timer or Cancel drops them.
//
// A caller that needs root builds a complete command line with every path
// escaped by LibraryModule::EscapeUnixMetaCharacter and calls
//     ImplicitWindow<Authorize>::get().DoSudo(line, timeoutSeconds)
// which asks for a login when none is held, runs the line as root through
// su and sudo, and returns true only when the line ran and ended with
// status 0. A caller that decides on how it ended (the user's Cancel, root's
// exit status, the reason it could not run) calls RunAsRoot instead and gets
// a RootRun; the caller tells the user in its own words.
#include "auth/Outcomes.h"

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quillon {

class Shell;

// The administrators' group: the first of "sudo", "wheel", "admin" among the
// groups that exist; empty when none does.
std::string AdministratorsGroup(const std::vector<std::string>& existingGroups);
// The same, asked of the group database.
std::string AdministratorsGroup();
// The text `id` prints for membership of the administrators' group,
// "GID(name)"; empty when there is no such group.
std::string AdministratorsIdMarker();

class Authorize : public QDialog {
    Q_OBJECT
public:
    Authorize();
    ~Authorize() override;

    // Credentials and the state of the last command (see DoSudo).
    std::string LoginName;             // "*" after DeAuthorize
    std::string Password;              // "*" after DeAuthorize; wiped before it is replaced
    int32_t PasswordTimeout = 0;       // idle time in ms before the credentials go
    bool Ready = false;                // LoginName/Password passed validation
    std::string SudoResult;            // transcript or "Error:  ..." of the last command
    std::string RawData;               // transcript of every conversation, only when Debugmode
    bool Debugmode = false;
    std::string MyPID;                 // the child shell's pid while a sudo stage runs
    std::string DetailsCommand;        // shown after "/usr/bin/sudo " in the details
    int32_t AppEventTimer = 0;         // polling passes since the last Ctrl+period check
    bool AbortFlag = false;            // set to abandon the running command
    std::string TalkToMe;              // the latest output of the running command

    // -- Running commands as root ------------------------------------------
    // Runs command (a bash command line) as root. timeout: seconds of silence
    // after which the run is given up, 0 for no limit. Shows the window first
    // when no login is held. True only when the command line was run by root's
    // bash and its status was 0.
    bool DoSudo(const std::string& command, int32_t timeout);
    // DoSudo, telling how the run ended: the user's Cancel, the reason it
    // could not run, or root's exit status. SudoResult is kept as DoSudo keeps it.
    RootRun RunAsRoot(const std::string& command, int32_t timeout);
    // RunAsRoot with no time limit for root's own work, which may take long
    // (a big rm -r): once the login is held, a window says caption and
    // offers Stop, which ends the run as Aborted.
    RootRun RunAsRootWithStop(const std::string& command, const std::string& caption);
    // DoSudo with a sparser Ctrl+period check (checkSpacing -20..20).
    bool DoFastSudo(const std::string& command, int32_t timeout, int32_t checkSpacing);
    // The command's output as cut from SudoResult ("Done" when it printed nothing).
    std::string GetSudoResult() const;
    std::string GetSudoPID() const { return MyPID; }
    // Sets the details command and asks for a login when none is held; runs nothing.
    bool SetSudo(const std::string& command);
    // Logs in without the window (the window only on failure when asked).
    bool DoLogin(const std::string& name, const std::string& password, bool showWindowOnFailure);
    // Forgets the credentials (the password is wiped from memory) and drops
    // sudo's cached ticket for them.
    void DeAuthorize();
    void AppendRawData(const std::string& text);
    // One time-stamped line to the system log (debug level). Never give it a password.
    void lWritetoConsole(const std::string& text);
    // Backslash-escapes shell metacharacters (LibraryModule's escaping
    // without its typographic-quote step).
    static std::string EscapeMetaCharacters(const std::string& text);
    // su's words for a password that must be changed before anything else.
    static bool SaysPasswordExpired(const std::string& output);
    static std::string lGetMyApplicationName();
    static int32_t lGetMyApplicationPID();

    // -- Account lookup and password check ---------------------------------
    // Fills the name field for an administrator, empties the password field.
    void Event_Activate();
    // The account short name for what the name field holds.
    std::string lGetShortname();
    // Folds the 189 accented letters of the table to plain ones (bytes compared).
    static std::string RemoveInternationalCharacters(const std::string& text);
    // A LoginCheck as its number: 0 valid administrator, 2 su timed out
    // twice, 3 su refused, 4 not an administrator, 5 su or id missing, 6 Cancel
    // was pressed during the check, 7 the password has expired (su demands a new one).
    int32_t ValidatePassword(const std::string& name, const std::string& password);
    int32_t ValidatePasswordAgain(const std::string& name, const std::string& password);
    // Tells the user why a login failed (message box) and logs the code.
    void DoBadPass(int32_t code);

    // -- The window ----------------------------------------------------------
    // Shows the window modally; returns when it is hidden again.
    void GetLogin();
    bool IsReady() const { return Ready; }
    std::string GetUser() const { return LoginName; }
    std::string GetPassword() const { return Password; }
    void SetTimeOut(int32_t seconds);
    void SetResetTimer();

    // -- The keychain (Secret Service) ---------------------------------------
    // 1 when logged in (from the keychain, or through the window, after
    // which the login is stored under itemName), 0 when not.
    int32_t SetKeychainSudo(const std::string& command, const std::string& itemName);
    // 1 when logged in from the keychain alone; never asks, never stores.
    int32_t SetKeychainSudoQuietly(const std::string& command, const std::string& itemName);
    bool KeyChainItemGet(const std::string& itemName);
    bool KeyChainRetrieveCredentials(const std::string& itemName);
    void KeyChainSaveCredentials(const std::string& itemName);
    static std::string zDoEncryptCredentials(const std::string& text);
    static std::string zDoDecryptCredentials(const std::string& text);

    // Controls, named as the window's design names them.
    QLabel* StaticText1 = nullptr;                // the window's request: an administrator's name and password
    QLabel* StaticText2 = nullptr;                // "Name:", Namefield's label
    QLineEdit* Namefield = nullptr;
    QLabel* StaticText3 = nullptr;                // "Password:", PasswordField's label
    QLineEdit* PasswordField = nullptr;
    QPushButton* OkayButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QTimer* ResetTimer = nullptr;
    QWidget* Canvas1 = nullptr;                   // the program's 32-pixel icon
    QLabel* StaticText4 = nullptr;                // "Details": a click opens or closes them, as the triangle does
    QToolButton* DisclosureTriangle1 = nullptr;   // shows or hides DetailsField
    QLabel* DetailsField = nullptr;

    void OkayButton_Action();
    void CancelButton_Action();
    void ResetTimer_Action();
    void DisclosureTriangle1_Action();
    bool StaticText4_MouseDown();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // workCaption: when not empty, root's work is shown under it with Stop (RunAsRootWithStop).
    RootRun runAsRoot(const std::string& command, int32_t timeout, int32_t checkEvery,
                      const std::string& workCaption = {});
    // Keeps the run's end in SudoResult, as DoSudo's callers read it, and returns the run.
    RootRun concluded(RootRun run);
    LoginCheck validate(const std::string& name, const std::string& password, bool secondChance);
    bool interruptRequested() const;
    void Event_Close();
    void stopResetTimer();
    // From the first password on, no other process of the user (a debugger,
    // gcore) may read this one's memory, and it leaves no core dump.
    static void keepPasswordsFromOtherProcesses();

    bool m_running = false;
    unsigned m_cancels = 0;            // Cancel presses so far
    // SudoResult holds DoBadPass's refusal: a run that then finds no login
    // ends as LoginRefused, as SudoResult says.
    bool m_loginRefused = false;
};

} // namespace quillon
