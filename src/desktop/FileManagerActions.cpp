// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/FileManagerActions.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quillon::desktop {

const char* const DeleteActionName = "Delete, shred or force-delete with Quillon…";
const char* const VolumeActionName = "Volume actions with Quillon…";

namespace {

const std::string scriptMarker = "#!/bin/sh\n# quillon-file-manager-action\n";
const QString idPrefix = QStringLiteral("quillon-");

std::string environmentOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : fallback;
}

std::string errorText(int error) { return std::strerror(error); }

// Makes the folder and the folders above it, each as this user's own.
bool makeFolders(const std::string& folder, std::string& why)
{
    std::string path;
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = folder.find('/', at + 1);
        path = folder.substr(0, at);
        if (path.empty())
            continue;
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            why = path + ": " + errorText(errno);
            return false;
        }
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = folder + ": not a folder";
        return false;
    }
    return true;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Writes the file whole or not at all: a new file beside it, flushed, then
// renamed over it.
bool writeWhole(const std::string& path, const std::string& bytes, mode_t mode, std::string& why)
{
    std::string temporary = path + ".quillon-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        why = path + ": " + errorText(errno);
        return false;
    }
    bool written = ::fchmod(fd, mode) == 0;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        if (written)
            done += static_cast<std::size_t>(n);
    }
    written = written && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        why = path + ": " + errorText(written ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The whole file; false when it cannot be read (absent included, errno says).
bool readWhole(const std::string& path, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bytes.clear();
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// Where an existing file's content lives: the file, or the file its link
// names, so that a settings file kept elsewhere stays where it is kept.
std::string contentPath(const std::string& path)
{
    char resolved[PATH_MAX];
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

void refuse(Outcome& outcome, const std::string& line)
{
    outcome.ok = false;
    outcome.lines.push_back(line);
}

void installScript(const std::string& folder, const std::string& name, bool volumes, Outcome& outcome)
{
    const std::string path = folder + "/" + name;
    std::string why;
    if (!makeFolders(folder, why))
        return refuse(outcome, "not installed: " + why);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        std::string text;
        if (!S_ISREG(st.st_mode) || !readWhole(path, text) || !IsQuillonScript(text))
            return refuse(outcome, "not installed: " + path + " is someone else's; it was left as it is");
    }
    if (!writeWhole(path, ScriptText(volumes), 0755, why))
        return refuse(outcome, "not installed: " + why);
    outcome.lines.push_back("installed " + path);
}

void removeScript(const std::string& folder, const std::string& name, Outcome& outcome)
{
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    std::string text;
    if (!S_ISREG(st.st_mode) || !readWhole(path, text) || !IsQuillonScript(text))
        return refuse(outcome, "not removed: " + path + " is not Quillon's script; it was left as it is");
    if (::unlink(path.c_str()) != 0)
        return refuse(outcome, "not removed: " + path + ": " + errorText(errno));
    outcome.lines.push_back("removed " + path);
}

std::optional<QString> decoded(const std::string& bytes)
{
    auto toUtf16 = QStringDecoder(QStringDecoder::Utf8);
    QString text = toUtf16(QByteArray::fromStdString(bytes));
    if (toUtf16.hasError())
        return std::nullopt;
    return text;
}

// Rewrites Thunar's file with edit; a missing file starts from the system's
// default actions, which Thunar shows only while the user has no file. With
// neither (Thunar not installed yet) the file is left for Thunar to make:
// one holding Quillon's actions alone would hide Thunar's own for good.
void editThunarActions(const ActionPlaces& places, bool install, Outcome& outcome)
{
    const std::string path = contentPath(places.thunarActions);
    std::string bytes;
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return refuse(outcome, "not changed: " + path + " is not a file");
        if (!readWhole(path, bytes))
            return refuse(outcome, "not changed: " + path + ": " + errorText(errno));
        mode = st.st_mode & 07777;
    } else if (!install) {
        return;
    } else {
        bool found = false;
        for (const std::string& defaults : places.thunarDefaults) {
            found = readWhole(defaults, bytes);
            if (found)
                break;
        }
        if (!found) {
            outcome.lines.push_back("left " + path + " for Thunar to make: Thunar's own actions are not there yet; "
                                    "run install again once Thunar is installed");
            return;
        }
    }
    const std::optional<QString> text = decoded(bytes);
    const std::optional<QString> edited =
        text ? (install ? WithQuillonActions(*text) : WithoutQuillonActions(*text)) : std::nullopt;
    if (!edited)
        return refuse(outcome, "not changed: " + path + " is not a Thunar actions file Quillon can read; it was left as it is");
    if (*edited == *text)
        return;
    std::string why;
    if (!makeFolders(folderOf(path), why) || !writeWhole(path, edited->toStdString(), mode, why))
        return refuse(outcome, "not changed: " + why);
    outcome.lines.push_back((install ? "added Quillon's actions to " : "removed Quillon's actions from ") + path);
}

// Thunar also offers its actions in the menu of a folder's background, with
// the folder shown as the one item and as the folder the line runs in (for
// selected items it runs in the folder that holds them). Nothing was selected
// there, so the delete action then gives Quillon no item: the user never
// named the folder. A selected item is told apart by its place, never by
// where it leads: its folder is the one the line runs in (a link to the
// folder shown leads there too, yet is an item of it). The volume action
// keeps the folder: on a volume's own folder it acts on the volume being
// looked at. Thunar reads "%%" as "%".
const QString thunarDeleteCommand = QStringLiteral(
    "item=%f; if [ \"$item\" = / ] || ! [ \"${item%%/*}/\" -ef . ]; "
    "then exec quillon --launch-keys=ctrl --selection --; fi; "
    "exec quillon --launch-keys=ctrl --selection -- %F");
const QString thunarVolumeCommand = QStringLiteral("quillon --launch-keys=ctrl --selection --volumes -- %F");

QString thunarAction(const QString& id, const char* name, const char* description, bool volumes)
{
    QString block = QStringLiteral("<action>\n\t<icon>quillon</icon>\n\t<name>") + QString::fromUtf8(name) +
                    QStringLiteral("</name>\n\t<submenu></submenu>\n\t<unique-id>") + id +
                    QStringLiteral("</unique-id>\n\t<command>") +
                    (volumes ? thunarVolumeCommand : thunarDeleteCommand) +
                    QStringLiteral("</command>\n\t<description>") +
                    QString::fromUtf8(description) +
                    QStringLiteral("</description>\n\t<range></range>\n\t<patterns>*</patterns>\n\t<directories/>\n");
    if (!volumes)
        block += QStringLiteral("\t<audio-files/>\n\t<image-files/>\n\t<other-files/>\n\t<text-files/>\n\t<video-files/>\n");
    return block + QStringLiteral("</action>\n");
}

// Where each action of this program lies in the text, with the line's
// leading white space; none when the text is not a well-formed actions file.
std::optional<std::vector<std::pair<qsizetype, qsizetype>>> quillonActionSpans(const QString& text)
{
    QXmlStreamReader reader(text);
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    qsizetype actionStart = -1;
    bool ours = false;
    bool rootSeen = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token != QXmlStreamReader::StartElement && token != QXmlStreamReader::EndElement)
            continue;
        // The reader may have looked a character ahead; a tag holds no "<"
        // of its own, so the tag's ends are found in the text itself.
        const qsizetype after = text.lastIndexOf(u'>', reader.characterOffset() - 1) + 1;
        const QStringView name = reader.name();
        if (token == QXmlStreamReader::StartElement) {
            if (!rootSeen) {
                if (name != QLatin1String("actions"))
                    return std::nullopt;
                rootSeen = true;
            } else if (name == QLatin1String("action") && actionStart < 0) {
                actionStart = text.lastIndexOf(u'<', after - 1);
                ours = false;
            } else if (name == QLatin1String("unique-id") && actionStart >= 0) {
                ours = reader.readElementText().startsWith(idPrefix);
            }
        } else if (name == QLatin1String("action") && actionStart >= 0) {
            if (ours) {
                qsizetype start = actionStart;
                while (start > 0 && (text[start - 1] == u' ' || text[start - 1] == u'\t'))
                    --start;
                qsizetype end = after;
                if (end < text.size() && text[end] == u'\n')
                    ++end;
                spans.emplace_back(start, end);
            }
            actionStart = -1;
        }
    }
    if (reader.hasError() || !rootSeen)
        return std::nullopt;
    return spans;
}

} // namespace

ActionPlaces ActionPlaces::FromEnvironment()
{
    const std::string home = environmentOr("HOME", "");
    const std::string data = environmentOr("XDG_DATA_HOME", home + "/.local/share");
    const std::string config = environmentOr("XDG_CONFIG_HOME", home + "/.config");
    ActionPlaces places;
    places.nautilusScripts = data + "/nautilus/scripts";
    places.cajaScripts = config + "/caja/scripts";
    places.thunarActions = config + "/Thunar/uca.xml";
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs && *dirs ? dirs : "/etc/xdg";
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t colon = list.find(':', start);
        const std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && dir[0] == '/')
            places.thunarDefaults.push_back(dir + "/Thunar/uca.xml");
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return places;
}

std::string ScriptText(bool volumes)
{
    const std::string options = volumes ? "--launch-keys=ctrl --selection --volumes" : "--launch-keys=ctrl --selection";
    return scriptMarker + R"(# Runs the selected items through Quillon as dropping them on it with Ctrl
# held would. Put here by "quillon-file-manager-actions install", taken away
# by "quillon-file-manager-actions remove".
#
# The selection comes as arguments: names in the folder the script runs in,
# or URIs where that folder is no local one. Only without arguments are the
# newline-separated paths of the environment read, since a name may hold a
# newline itself.
set -f
if [ "$#" -eq 0 ]; then
    IFS='
'
    set -- ${NAUTILUS_SCRIPT_SELECTED_FILE_PATHS:-$CAJA_SCRIPT_SELECTED_FILE_PATHS}
fi
case "${1-}" in
/*) ;;
*://*) exec quillon )" + options + R"( --uris -- "$@" ;;
esac
exec quillon )" + options + R"( -- "$@"
)";
}

bool IsQuillonScript(const std::string& text) { return text.compare(0, scriptMarker.size(), scriptMarker) == 0; }

std::optional<QString> WithoutQuillonActions(const QString& actions)
{
    const auto spans = quillonActionSpans(actions);
    if (!spans)
        return std::nullopt;
    QString text = actions;
    for (auto span = spans->rbegin(); span != spans->rend(); ++span)
        text.remove(span->first, span->second - span->first);
    return text;
}

std::optional<QString> WithQuillonActions(const QString& actions)
{
    std::optional<QString> text = WithoutQuillonActions(actions);
    if (!text)
        return std::nullopt;
    const qsizetype end = text->lastIndexOf(QLatin1String("</actions>"));
    if (end < 0)
        return std::nullopt;
    QString ours = thunarAction(idPrefix + QStringLiteral("delete"), DeleteActionName,
                         "Deletes, shreds or force-deletes the selected items, as dropping them on Quillon with Ctrl "
                         "held does",
                         false);
    ours += thunarAction(idPrefix + QStringLiteral("volume"), VolumeActionName,
                         "Empties, shreds, wipes or erases the selected mounted volume, as dropping it on Quillon "
                         "with Ctrl held does",
                         true);
    text->insert(end, ours);
    if (!quillonActionSpans(*text))
        return std::nullopt;
    return text;
}

Outcome InstallFileManagerActions(const ActionPlaces& places)
{
    Outcome outcome;
    for (const std::string& folder : {places.nautilusScripts, places.cajaScripts}) {
        installScript(folder, DeleteActionName, false, outcome);
        installScript(folder, VolumeActionName, true, outcome);
    }
    editThunarActions(places, true, outcome);
    return outcome;
}

Outcome RemoveFileManagerActions(const ActionPlaces& places)
{
    Outcome outcome;
    for (const std::string& folder : {places.nautilusScripts, places.cajaScripts}) {
        removeScript(folder, DeleteActionName, outcome);
        removeScript(folder, VolumeActionName, outcome);
    }
    editThunarActions(places, false, outcome);
    return outcome;
}

} // namespace quillon::desktop
