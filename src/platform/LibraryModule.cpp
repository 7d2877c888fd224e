// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LibraryModule.h"

#include "platform/Failures.h"
#include "platform/OneFileSystem.h"
#include "platform/System.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace quillon::LibraryModule {

namespace {

// Printable characters that bash would otherwise read as syntax, quoting,
// expansion or a word break; a backslash makes each one literal.
// "*" and "~" (globbing, home folders) and "=" (a leading assignment) are
// escaped too, so nothing in a path is ever expanded.
bool needsBackslash(unsigned char c)
{
    return std::strchr("\\\"'$ <>(){}[];|?`#&*~=", c) != nullptr && c != '\0';
}

// Bytes written in bash's $'...' quoting instead of as themselves: control
// characters, DEL and "!". The escaped text may be typed into an interactive
// shell on a terminal (root commands), where a control character is a
// terminal or line-editor command and "!" is history expansion even inside
// double quotes. Written in octal, each reaches the shell as itself.
bool needsAnsiQuote(unsigned char c)
{
    return c < 0x20 || c == 0x7f || c == '!';
}

void appendAnsiQuoted(std::string& out, unsigned char c)
{
    switch (c) {
    case '\n': out += "$'\\n'"; return;
    case '\r': out += "$'\\r'"; return;
    case '\t': out += "$'\\t'"; return;
    default: {
        char octal[8];
        std::snprintf(octal, sizeof octal, "$'\\%03o'", c);
        out += octal;
    }
    }
}

// The typographic apostrophe of Mac file names ("Bob’s file"), in UTF-8.
constexpr std::string_view rightSingleQuote = "\xE2\x80\x99";

} // namespace

std::string EscapeUnixMetaCharacter(const std::string& text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (std::string_view(text).substr(i, rightSingleQuote.size()) == rightSingleQuote) {
            out += "$'\\342\\200\\231'";
            i += rightSingleQuote.size() - 1;
        } else if (needsAnsiQuote(c)) {
            appendAnsiQuoted(out, c);
        } else {
            if (needsBackslash(c))
                out += '\\';
            out += static_cast<char>(c);
        }
    }
    return out;
}

namespace {

// True when the item is gone. A mount met on the way is left alone, and so
// is every folder above it; each item that stays is noted once, where it
// failed (a folder that kept an item is told of through that item).
bool deleteWithin(const FolderItem& item, const OneFileSystem& within)
{
    if (const Status inside = within.Admits(item.PosixPath()); !inside) {
        if (inside.error == ENOENT)
            return true;
        Failures::Note(item.PosixPath(), inside.error == EXDEV
                                             ? "not deleted: another file system is mounted here; it was left alone"
                                             : "not deleted: " + std::string(std::strerror(inside.error)));
        return false;
    }
    bool emptied = true;
    // Directory() looks at the item itself, so a link is deleted as a link
    // and the walk never leaves the tree.
    if (item.Directory()) {
        const std::vector<FolderItem> children = item.Children();
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            emptied = deleteWithin(*child, within) && emptied;
            sys::DoEvents();
        }
    }
    // A failed delete (a locked item, or a folder still holding one) leaves
    // the item where it is; the caller's walk goes on.
    const Status deleted = item.Delete();
    if (deleted || deleted.error == ENOENT)
        return true;
    if (emptied)
        Failures::Note(item.PosixPath(), "not deleted: " + std::string(std::strerror(deleted.error)));
    return false;
}

} // namespace

void DeleteAnyFolderItem(const FolderItem& item)
{
    if (item.IsNone())
        return;
    // The walk keeps to the file system of the folder the item is in.
    const FolderItem parent = item.Parent();
    (void)deleteWithin(item, OneFileSystem(parent.IsNone() ? item.PosixPath() : parent.PosixPath()));
}

int GetSystemVersion()
{
    // Nothing here throws: an answer that is missing is -1.
    int packed = 0;
    if (!sys::Gestalt("sysv", packed))
        return -1;
    // "sysv" packs the digits as hexadecimal nibbles: 0x1049 is 1049.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(packed));
    const int version = std::atoi(hex);
    if (version < 1039)
        return version;
    int major = 0, minor = 0, patch = 0;
    if (!sys::Gestalt("sys1", major) || !sys::Gestalt("sys2", minor) || !sys::Gestalt("sys3", patch))
        return -1;
    return major * 1000 + minor * 100 + patch;
}

std::string CR()
{
    return std::string(1, '\r');
}

} // namespace quillon::LibraryModule

namespace quillon::Module1 {

bool IsFileBusy(const FolderItem& item)
{
    return IsFileBusy(item, item.Look());
}

bool IsFileBusy(const FolderItem& item, const ItemLook& look)
{
    if (item.IsNone() || !look.exists)
        return false;
    // Only a running program counts: a read-only executable the user may not
    // open for writing can still be moved. There is no resource fork on
    // Linux, so the data is the only fork to try. A program runs only from
    // a regular file with leave to execute, which is an application by its
    // mode alone: an item without it (whatever type its attributes claim)
    // is never busy, and its attributes need not be read.
    const mode_t mode = look.st.st_mode;
    if (!S_ISREG(mode) || (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 || item.MacType(look) != "APPL")
        return false;
    return sys::IsRunningProgram(item.PosixPath());
}

} // namespace quillon::Module1

namespace quillon::ModuleCarbonBridge {

bool GetIsAppFrontmost()
{
    return sys::IsAppFrontmost();
}

void SetAppToFrontmost()
{
    sys::SetAppFrontmost();
}

void bringallWindowsToFront()
{
    SetAppToFrontmost();
}

} // namespace quillon::ModuleCarbonBridge
