// SPDX-License-Identifier: GPL-3.0-or-later
// Which account the user means, and whether its password and group make it
// an administrator. The user database (getent) stands in for the
// directory services of the account lookup; su and id are the real tools.
#include "auth/Authorize.h"
#include "auth/Polling.h"

#include "platform/LibraryModule.h"
#include "platform/Text.h"
#include "ui/ShownText.h"
#include "platform/Shell.h"
#include "platform/System.h"

#include <QLineEdit>
#include <QMessageBox>
#include <chrono>
#include <grp.h>
#include <thread>
#include <utility>

namespace quillon {

namespace {

using auth::wholeSeconds;
using auth::yieldOnce;

std::string withoutLineEnds(std::string text)
{
    std::erase(text, '\r');
    std::erase(text, '\n');
    return text;
}

std::string leftTrimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Lines of a tool's listing. Linux tools end lines with LF alone; the text
// after the last line end is not a line.
std::vector<std::string> listingLines(const std::string& listing)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < listing.size(); ++i) {
        if (listing[i] == '\n' || listing[i] == '\r') {
            lines.push_back(listing.substr(start, i - start));
            if (listing[i] == '\r' && i + 1 < listing.size() && listing[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    return lines;
}

// One account of the user database: its login name and its full name (the
// first comma field of the GECOS field).
std::pair<std::string, std::string> passwdEntry(const std::string& line)
{
    const size_t nameEnd = line.find(':');
    if (nameEnd == std::string::npos)
        return {};
    size_t field = nameEnd;
    for (int i = 0; i < 3 && field != std::string::npos; ++i)
        field = line.find(':', field + 1);
    if (field == std::string::npos)
        return {line.substr(0, nameEnd), ""};
    const size_t gecosEnd = line.find(':', field + 1);
    std::string gecos = line.substr(field + 1, gecosEnd == std::string::npos ? std::string::npos : gecosEnd - field - 1);
    return {line.substr(0, nameEnd), gecos.substr(0, gecos.find(','))};
}

// The 189 letters that are folded, each with its plain spelling.
const std::vector<std::pair<const char*, const char*>>& foldingTable()
{
    static const std::vector<std::pair<const char*, const char*>> table = {
        {"A", "ÀÁÂÃÄÅĀĄĂ"}, {"AE", "Æ"},       {"C", "ÇĆČĈĊ"},      {"D", "ĎĐ"},         {"E", "ÈÉÊËĒĘĚĔĖ"},
        {"G", "ĜĞĠĢ"},      {"H", "ĤĦ"},       {"I", "ÌÍÎÏĪĨĬĮİ"}, {"IJ", "Ĳ"},         {"J", "Ĵ"},
        {"K", "Ķ"},         {"L", "ŁĽĹĻĿ"},    {"N", "ÑŃŇŅ"},       {"NJ", "Ŋ"},         {"O", "ÒÓÔÕÖØŌŐŎ"},
        {"OE", "Œ"},        {"R", "ŔŘŖ"},      {"S", "ŚŠŞŜȘ"},      {"T", "ŤŢŦȚ"},       {"U", "ÙÚÛÜŪŮŰŬŨŲ"},
        {"W", "Ŵ"},         {"Y", "ÝŶŸ"},      {"Z", "ŹŽŻ"},
        {"a", "àáâãäåāąă"}, {"ae", "æ"},       {"c", "çćčĉċ"},      {"d", "ďđ"},         {"e", "èéêëēęěĕė"},
        {"f", "ƒ"},         {"g", "ĝğġģ"},     {"h", "ĥħ"},         {"i", "ìíîïīĩĭįı"}, {"ij", "ĳ"},
        {"j", "ĵ"},         {"k", "ķĸ"},       {"l", "łľĺļŀ"},      {"n", "ñńňņŉŋ"},     {"o", "òóôõöøōőŏ"},
        {"oe", "œ"},        {"r", "ŕřŗ"},      {"s", "śšşŝș"},      {"t", "ťţŧț"},       {"u", "ùúûüūůűŭũų"},
        {"w", "ŵ"},         {"y", "ýÿŷ"},      {"z", "žżź"},
    };
    return table;
}

size_t utf8Length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    return 4;
}

} // namespace

std::string AdministratorsGroup(const std::vector<std::string>& existingGroups)
{
    for (const char* candidate : {"sudo", "wheel", "admin"}) {
        for (const auto& group : existingGroups) {
            if (group == candidate)
                return group;
        }
    }
    return {};
}

std::string AdministratorsGroup()
{
    std::vector<std::string> existing;
    for (const char* candidate : {"sudo", "wheel", "admin"}) {
        if (::getgrnam(candidate))
            existing.emplace_back(candidate);
    }
    return AdministratorsGroup(existing);
}

std::string AdministratorsIdMarker()
{
    const std::string name = AdministratorsGroup();
    if (name.empty())
        return {};
    const group* entry = ::getgrnam(name.c_str());
    if (!entry)
        return {};
    return std::to_string(entry->gr_gid) + "(" + name + ")";
}

std::string Authorize::RemoveInternationalCharacters(const std::string& text)
{
    std::string out = text;
    for (const auto& [plain, letters] : foldingTable()) {
        const std::string all = letters;
        for (size_t i = 0; i < all.size();) {
            const size_t length = utf8Length(static_cast<unsigned char>(all[i]));
            const std::string letter = all.substr(i, length);
            i += length;
            for (size_t at = out.find(letter); at != std::string::npos; at = out.find(letter, at))
                out.replace(at, letter.size(), plain);
        }
    }
    return out;
}

void Authorize::Event_Activate()
{
    // Every Linux here offers the 10.5-and-later road: the user database.
    Shell shell;
    shell.WorkingFolder = "/";   // our own folder may be gone
    shell.Execute("/usr/bin/id");
    const std::string marker = AdministratorsIdMarker();
    if (!marker.empty() && shell.Result.find(marker) != std::string::npos) {
        shell.Execute("/usr/bin/getent passwd \"$(/usr/bin/whoami)\" | /usr/bin/tail -n 1");
        std::string name = passwdEntry(withoutLineEnds(shell.Result)).second;
        name = leftTrimmed(name);
        if (name != RemoveInternationalCharacters(name)) {
            shell.Execute("/usr/bin/whoami");
            Namefield->setText(Text::display(withoutLineEnds(shell.Result)));
        } else {
            Namefield->setText(Text::display(name));
        }
        PasswordField->setFocus();
    }
    PasswordField->clear();
}

std::string Authorize::lGetShortname()
{
    const QByteArray typedBytes = Namefield->text().toUtf8();
    const std::string typed(typedBytes.constData(), static_cast<size_t>(typedBytes.size()));
    const std::string CR = LibraryModule::CR();
    Shell shell;
    shell.WorkingFolder = "/";   // our own folder may be gone

    // NetInfo is not part of Linux; the test keeps the road for a system that has it.
    shell.Execute("/bin/ls /usr/bin/niutil");
    if (!Text::Contains(shell.Result, "ls:")) {
        shell.Execute("/usr/bin/niutil -list . /users");
        const std::string listing = shell.Result;
        AppendRawData("NameField:  " + typed + CR);
        AppendRawData(listing + CR);
        for (const std::string& line : listingLines(listing)) {
            const size_t space = line.find(' ');
            const std::string first = line.substr(0, space);
            const std::string candidate = space == std::string::npos ? std::string() : line.substr(space + 1);
            if (first == typed)
                return candidate;
            shell.Execute("/usr/bin/niutil -readprop . /users/" + candidate + " realname");
            AppendRawData(candidate + CR + shell.Result + CR + CR);
            if (withoutLineEnds(shell.Result) == typed)
                return candidate;
            yieldOnce();
        }
    }

    // The user database: a login name, else a full name, exactly as typed.
    // Every login name is tried before any full name: an account whose full
    // name spells another's login name does not take its place.
    shell.Execute("/bin/ls /usr/bin/getent");
    if (!Text::Contains(shell.Result, "ls:")) {
        shell.Execute("/usr/bin/getent passwd");
        const std::string listing = shell.Result;
        AppendRawData("NameField:  " + typed + CR);
        AppendRawData(listing + CR);
        std::vector<std::pair<std::string, std::string>> accounts;
        for (const std::string& line : listingLines(listing)) {
            auto entry = passwdEntry(line);
            if (entry.first.empty())
                continue;
            if (entry.first == typed)
                return entry.first;
            accounts.push_back(std::move(entry));
        }
        for (const auto& [name, fullName] : accounts) {
            AppendRawData(name + CR + fullName + CR + CR);
            if (!fullName.empty() && fullName == typed)
                return name;
        }
    }

    // Home folders.
    shell.Execute("ls -1 ~/..");
    for (const std::string& line : listingLines(shell.Result)) {
        if (line == "Shared")
            continue;
        if (!line.empty() && line == typed)
            return line;
    }

    if (typed == "root")
        return "root";
    return EscapeMetaCharacters(typed);
}

int32_t Authorize::ValidatePassword(const std::string& name, const std::string& password)
{
    return static_cast<int32_t>(validate(name, password, true));
}

int32_t Authorize::ValidatePasswordAgain(const std::string& name, const std::string& password)
{
    return static_cast<int32_t>(validate(name, password, false));
}

// secondChance: a su that stays silent is given another try (ValidatePasswordAgain).
LoginCheck Authorize::validate(const std::string& nameGiven, const std::string& password, bool secondChance)
{
    // Our own copy: Cancel during the check wipes the window's name (and the password).
    const std::string name = nameGiven;
    const unsigned cancels = m_cancels;
    const auto cancelled = [&] { return cancels != m_cancels; };
    const std::string CR = LibraryModule::CR();
    Shell shell;
    shell.WorkingFolder = "/";   // our own folder may be gone
    // A shell that cannot be started is no refusal of the password.
    shell.Execute("ls /usr/bin/su");
    if (!shell.Started)
        return LoginCheck::PipeFailed;
    if (Text::Contains(shell.Result, "No such file or directory"))
        return LoginCheck::ToolsMissing;
    shell.Execute("ls /usr/bin/id");
    if (!shell.Started)
        return LoginCheck::PipeFailed;
    if (Text::Contains(shell.Result, "No such file or directory"))
        return LoginCheck::ToolsMissing;

    shell.Mode = 2;
    int64_t deadline = wholeSeconds() + 30;
    AppendRawData("Trying User:  " + name + CR);
    std::string buffer;
    // No -f: su hands it on to the account's shell, and fish ends on it.
    // Nothing of our environment (BASH_ENV, ZDOTDIR) runs in that shell.
    shell.CleanEnvironment = true;
    shell.Execute("/usr/bin/su " + name + " -c exit");
    if (!shell.Started)
        return LoginCheck::PipeFailed;
    int64_t now = 0;
    bool answered = false;
    while (shell.IsRunning() && now < deadline && !cancelled()) {
        const std::string read = shell.ReadAll();
        buffer += read;
        AppendRawData(read);
        if (!read.empty())
            deadline = wholeSeconds() + 30;
        now = wholeSeconds();
        // su asks once; a second "Password:" would be no question of su's.
        if (!answered && Text::Contains(buffer, "Password:") && !cancelled()) {
            shell.WriteLine(password);
            answered = true;
        } else if (answered && SaysPasswordExpired(buffer)) {
            // It would wait for a new password until it gives up.
            shell.Close();
            return LoginCheck::PasswordExpired;
        }
        yieldOnce();
    }
    {
        const std::string read = shell.ReadAll();
        buffer += read;
        AppendRawData(read);
    }
    if (cancelled()) {
        shell.Close();
        return LoginCheck::Cancelled;
    }
    if (deadline <= now) {
        shell.Close();
        return secondChance ? static_cast<LoginCheck>(ValidatePasswordAgain(name, password)) : LoginCheck::TimedOut;
    }
    if (Text::Contains(buffer, "su:"))
        return LoginCheck::Refused;
    // su ended without complaint but also without success (a login shell
    // that refuses, an expired account): that is no valid login either.
    if (shell.ErrorCode != 0)
        return LoginCheck::Refused;

    shell.Mode = 0;
    shell.Execute("/usr/bin/id -- " + LibraryModule::EscapeUnixMetaCharacter(name));
    if (!shell.Started)
        return LoginCheck::PipeFailed;
    AppendRawData(shell.Result);
    const std::string marker = AdministratorsIdMarker();
    if (!marker.empty() && shell.Result.find(marker) != std::string::npos)
        return LoginCheck::Valid;
    return LoginCheck::NotAdministrator;
}

void Authorize::DoBadPass(int32_t code)
{
    lWritetoConsole("Authentication Failed (" + std::to_string(code) + ")");
    const char* message = nullptr;
    switch (static_cast<LoginCheck>(code)) {
    case LoginCheck::PipeFailed: message = "Authentication Failed:  Could not open pipe."; break;
    case LoginCheck::TimedOut: message = "Authentication Failed:  Login timed out."; break;
    case LoginCheck::Refused: message = "Login incorrect."; break;
    case LoginCheck::NotAdministrator: message = "Authentication incorrect."; break;
    case LoginCheck::ToolsMissing:
        message = "Some Unix commands could not be found.  The system's command-line tools are not properly installed.";
        break;
    case LoginCheck::PasswordExpired:
        message = "The administrator's password has expired. Change it, then try again.";
        break;
    case LoginCheck::Valid:
    case LoginCheck::Cancelled: break;
    }
    if (message)
        QMessageBox::information(this, QString(), QString::fromUtf8(message));
    if (static_cast<LoginCheck>(code) == LoginCheck::ToolsMissing) {
        DeAuthorize();
        hide();
    }
    SudoResult = RootRun{RootRun::End::LoginRefused, -1, {}, {}}.SudoResultText();
    m_loginRefused = true;
}

} // namespace quillon
