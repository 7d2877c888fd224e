// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/OpticalDisc.h"

#include "platform/MountTable.h"
#include "platform/Shell.h"

#include <cerrno>
#include <sstream>
#include <sys/mount.h>

namespace quillon {
namespace {

// One level of quoting for bash: the device path reaches the tool as one word.
std::string quoted(const std::string& text)
{
    // Single quotes make bash expand nothing inside them, so only a quote in the text needs care:
    // it closes the quoting, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

bool toolInstalled(const std::string& name)
{
    Shell shell;
    // command -v exits with 0 only when the name resolves to something bash can run; all its
    // output is thrown away, so only the exit status is read.
    shell.Execute("command -v " + name + " >/dev/null 2>&1");
    return shell.ErrorCode == 0;
}

} // namespace

std::string VolumeDevice(const FolderItem& volumeRoot)
{
    if (volumeRoot.IsNone())
        return {};
    const std::string path = detail::absolutePath(volumeRoot.PosixPath());
    // The first entry whose mount path equals the absolute path decides; a source outside /dev/,
    // such as tmpfs, gives an empty result rather than a later entry.
    for (const detail::MountEntry& mount : detail::readMountTable()) {
        if (mount.mountPath == path)
            return mount.devicePath.rfind("/dev/", 0) == 0 ? mount.devicePath : std::string();
    }
    return {};
}

std::string UdevProperties(const std::string& device)
{
    // A missing udevadm gives the same empty answer as a failed query, so callers need only test
    // for empty.
    if (device.empty() || !toolInstalled("udevadm"))
        return {};
    Shell shell;
    shell.Execute("udevadm info --query=property --name=" + quoted(device) + " 2>/dev/null");
    return shell.ErrorCode == 0 ? shell.Result : std::string();
}

bool ShowsRewritableMedium(const std::string& udevProperties)
{
    static const std::string prefix = "ID_CDROM_MEDIA_";
    static const std::string suffix = "_RW";
    bool medium = false;
    bool rewritable = false;
    std::istringstream lines(udevProperties);
    std::string line;
    while (std::getline(lines, line)) {
        // A trailing carriage return is dropped, so that a value of 1 still compares equal to "1".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (value != "1")
            continue;
        // A medium key must have something between prefix and suffix: ID_CDROM_MEDIA_CD_RW is 20
        // characters, more than the 18 of the two parts, and counts; ID_CDROM_MEDIA_RW, at 17,
        // does not.
        if (key == "ID_CDROM_MEDIA")
            medium = true;
        else if (key.size() > prefix.size() + suffix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
                 key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
            rewritable = true;
    }
    // Both keys may appear in any order; each flag is only ever set, never cleared.
    return medium && rewritable;
}

Status UnmountDisc(const FolderItem& volumeRoot)
{
    const std::string path = detail::absolutePath(volumeRoot.PosixPath());
    // Flags 0 ask for neither a forced nor a lazy unmount, so a volume still in use fails here.
    if (::umount2(path.c_str(), 0) == 0)
        return Status::ok();
    // Only a lack of privilege falls back to umount(8); any other error is returned with its own
    // errno.
    if (errno != EPERM)
        return Status::fromErrno(path);
    // Not root: umount(8) unmounts what the system lets this user unmount.
    Shell shell;
    shell.Execute("umount " + quoted(path));
    // umount's exit status does not say why it failed, so every failure is reported as EBUSY.
    return shell.ErrorCode == 0 ? Status::ok() : Status::failure(EBUSY, path);
}

Status BlankRewritableDisc(const std::string& device, std::string& output)
{
    output.clear();
    if (!toolInstalled("wodim")) {
        output = "wodim is not installed";
        return Status::failure(ENOENT, device);
    }
    Shell shell;
    shell.Execute("wodim blank=fast dev=" + quoted(device));
    // The tool's output is kept whether or not it succeeded, so a failure can show what wodim
    // said.
    output = shell.Result;
    return shell.ErrorCode == 0 ? Status::ok() : Status::failure(EIO, device);
}

} // namespace quillon
