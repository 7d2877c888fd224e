// SPDX-License-Identifier: GPL-3.0-or-later
// The installed launcher and file-manager actions: valid, and the launcher
// never the program that opens files.
#include "TestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using namespace quillon::test;

namespace {

// Takes everything before the last slash of QUILLON_BINARY, so "/b/out/quillon" gives "/b/out",
// the directory handed to cmake --install.
std::string buildDirectory()
{
    const std::string binary = QUILLON_BINARY;
    return binary.substr(0, binary.rfind('/'));
}

// Each test first installs the built program into its own prefix, so the launcher and action files
// checked are the installed ones.
class InstalledLauncher : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT_EQ in SetUp ends the test before its body when the install fails; only the exit
        // status is checked, since the output is discarded.
        ASSERT_EQ(run("cmake --install " + quote(buildDirectory()) + " --prefix " + quote(prefix.path()) +
                      " >/dev/null")
                      .status,
                  0);
        // update-desktop-database writes the MIME cache for the launchers in the prefix, which is
        // how gio mime comes to know which types they declare.
        ASSERT_EQ(run("update-desktop-database " + quote(applications())).status, 0);
    }

    std::string applications() const { return prefix.path() + "/share/applications"; }

    // What GIO answers for the type with the installed program on PATH and its
    // launcher among the desktop's applications.
    std::string defaultFor(const std::string& type) const
    {
        // Puts the prefix ahead of the system's folders in PATH and XDG_DATA_DIRS, and points the
        // user's data and config at the test home, so no association from the real home sways the
        // answer; returns gio mime's printed output.
        return run("env PATH=" + quote(prefix.path() + "/bin:/usr/bin:/bin") + " XDG_DATA_DIRS=" +
                   quote(prefix.path() + "/share:/usr/share") + " XDG_DATA_HOME=" + quote(home.dataHome()) +
                   " XDG_CONFIG_HOME=" + quote(home.configHome()) + " gio mime " + quote(type))
            .output;
    }

    // Members are built before SetUp runs, so prefix.path() already names a folder when cmake
    // installs into it.
    TempDir prefix;
    TempHome home;
};

TEST_F(InstalledLauncher, IsValid)
{
    // Both the current and the earlier launcher name must pass desktop-file-validate; a failure
    // prints its report.
    for (const char* name : {"org.quillon.quillon.desktop", "quillon.desktop"}) {
        const CommandResult checked = run("desktop-file-validate " + quote(applications() + "/" + name));
        EXPECT_EQ(checked.status, 0) << name << ": " << checked.output;
    }
}

// Copies the group names in file order and frees GLib's array; the order matters because the two
// lists are compared as vectors.
std::vector<std::string> groupsOf(GKeyFile* file)
{
    std::vector<std::string> names;
    gchar** groups = g_key_file_get_groups(file, nullptr);
    for (gchar** group = groups; *group; ++group)
        names.push_back(*group);
    g_strfreev(groups);
    return names;
}

// The launcher is named after the program's AppStream id; a dock that holds
// it by its earlier name still has the same launcher, hidden from the menus
// so that they list it once.
TEST_F(InstalledLauncher, TheEarlierNameIsTheSameLauncherHiddenFromTheMenus)
{
    // Loads both installed launchers; either failing to load ends the test.
    GKeyFile* current = g_key_file_new();
    GKeyFile* earlier = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(current, (applications() + "/org.quillon.quillon.desktop").c_str(),
                                          G_KEY_FILE_NONE, nullptr));
    ASSERT_TRUE(g_key_file_load_from_file(earlier, (applications() + "/quillon.desktop").c_str(), G_KEY_FILE_NONE,
                                          nullptr));
    EXPECT_FALSE(g_key_file_get_boolean(current, "Desktop Entry", "NoDisplay", nullptr));
    EXPECT_TRUE(g_key_file_get_boolean(earlier, "Desktop Entry", "NoDisplay", nullptr));
    // With its NoDisplay key checked and then removed, the earlier launcher must match the current
    // one in every other group, key and value.
    g_key_file_remove_key(earlier, "Desktop Entry", "NoDisplay", nullptr);
    const std::vector<std::string> groups = groupsOf(current);
    EXPECT_EQ(groupsOf(earlier), groups);
    for (const std::string& group : groups) {
        gchar** keys = g_key_file_get_keys(current, group.c_str(), nullptr, nullptr);
        gchar** earlierKeys = g_key_file_get_keys(earlier, group.c_str(), nullptr, nullptr);
        // A group missing from the earlier file gives a null key list, counted as zero keys so the
        // test reports a mismatch rather than crashing.
        EXPECT_EQ(g_strv_length(keys), earlierKeys ? g_strv_length(earlierKeys) : 0u) << group;
        for (gchar** key = keys; *key; ++key) {
            gchar* value = g_key_file_get_value(current, group.c_str(), *key, nullptr);
            gchar* earlierValue = g_key_file_get_value(earlier, group.c_str(), *key, nullptr);
            // EXPECT_STREQ fails when the earlier file lacks a key, since a null value never
            // equals a string.
            EXPECT_STREQ(earlierValue, value) << group << " " << *key;
            g_free(value);
            g_free(earlierValue);
        }
        g_strfreev(keys);
        g_strfreev(earlierKeys);
    }
    g_key_file_free(current);
    g_key_file_free(earlier);
}

// A launcher that declares folders or unknown files would become their
// default opener, and a double-click in a file manager would trash them.
TEST_F(InstalledLauncher, OpensNoTypeOfFile)
{
    // A folder, a mount point, a generic binary and plain text each stand for what a double-click
    // could open; no default may name quillon.
    for (const char* type : {"inode/directory", "inode/mount-point", "application/octet-stream", "text/plain"}) {
        const std::string answer = defaultFor(type);
        EXPECT_EQ(answer.find("quillon"), std::string::npos) << type << ": " << answer;
    }
}

} // namespace

namespace {

// Returns an empty string both when the file cannot be loaded and when the key is absent; only a
// failed load sets why, to GLib's message.
std::string keyFileValue(const std::string& path, const char* group, const char* key, std::string& why)
{
    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    std::string value;
    if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &error)) {
        why = error->message;
        g_error_free(error);
    } else if (gchar* text = g_key_file_get_string(file, group, key, nullptr)) {
        value = text;
        g_free(text);
    }
    g_key_file_free(file);
    return value;
}

// Every installed action file holds what its file manager requires, and runs
// the one command of a Ctrl-drop of the selection.
struct ActionFileCase {
    const char* label;
    const char* file;
    const char* group;
    std::vector<std::pair<const char*, const char*>> entries;
};

// Inherits InstalledLauncher's SetUp, so every action case reads a freshly installed tree under
// prefix.
class InstalledActionFile : public InstalledLauncher, public ::testing::WithParamInterface<ActionFileCase> {};

TEST_P(InstalledActionFile, HoldsWhatItsFileManagerNeeds)
{
    const ActionFileCase& c = GetParam();
    // Each case's file is given relative to the prefix's share folder.
    const std::string path = prefix.path() + "/share/" + c.file;
    for (const auto& [key, expected] : c.entries) {
        std::string why;
        // why is empty unless the file failed to load, so the message says whether the file or the
        // key is at fault.
        EXPECT_EQ(keyFileValue(path, c.group, key, why), expected) << c.file << " [" << c.group << "] " << key << why;
    }
}

const char* const deleteName = "Delete, shred or force-delete with Quillon…";
const char* const volumeName = "Volume actions with Quillon…";
// The options come before "--" so that every %U item after it stays an item even when it looks
// like an option, as the parser's own tests require.
const char* const byURI = "quillon --launch-keys=ctrl --selection --uris -- %U";
// The volume actions take mounted volumes only.
const char* const volumesByURI = "quillon --launch-keys=ctrl --selection --volumes --uris -- %U";

// Each case names one installed file, one group and the exact value each listed key must hold;
// keys not listed are not checked.
INSTANTIATE_TEST_SUITE_P(
    Files, InstalledActionFile,
    ::testing::Values(
        ActionFileCase{"DolphinDelete", "kio/servicemenus/quillon.desktop", "Desktop Entry",
                       {{"Type", "Service"}, {"MimeType", "all/all;"}, {"X-KDE-Protocols", "file"},
                        {"Actions", "delete-shred-force-delete;"}}},
        ActionFileCase{"DolphinDeleteAction", "kio/servicemenus/quillon.desktop",
                       "Desktop Action delete-shred-force-delete", {{"Name", deleteName}, {"Exec", byURI}}},
        ActionFileCase{"DolphinVolume", "kio/servicemenus/quillon-volume.desktop", "Desktop Entry",
                       {{"Type", "Service"}, {"MimeType", "inode/directory;"}, {"X-KDE-Protocols", "file"},
                        {"Actions", "volume-actions;"}}},
        ActionFileCase{"DolphinVolumeAction", "kio/servicemenus/quillon-volume.desktop",
                       "Desktop Action volume-actions", {{"Name", volumeName}, {"Exec", volumesByURI}}},
        ActionFileCase{"NemoDelete", "nemo/actions/quillon.nemo_action", "Nemo Action",
                       {{"Name", deleteName}, {"Exec", byURI}, {"Selection", "notnone"}, {"Extensions", "any;"},
                        {"Quote", "double"}}},
        ActionFileCase{"NemoVolume", "nemo/actions/quillon-volume.nemo_action", "Nemo Action",
                       {{"Name", volumeName}, {"Exec", volumesByURI}, {"Selection", "notnone"}, {"Extensions", "dir;"},
                        {"Quote", "double"}}},
        ActionFileCase{"LauncherOpenTrash", "applications/org.quillon.quillon.desktop", "Desktop Action open-trash",
                       {{"Name", "Open Trash"}, {"Exec", "quillon --launch-keys=none --"}}},
        ActionFileCase{"LauncherEmptyTrash", "applications/org.quillon.quillon.desktop", "Desktop Action empty-trash",
                       {{"Name", "Empty Trash…"}, {"Exec", "quillon --launch-keys=ctrl --"}}},
        ActionFileCase{"LauncherExtras", "applications/org.quillon.quillon.desktop", "Desktop Action extras",
                       {{"Name", "Extras…"}, {"Exec", "quillon --launch-keys=ctrl+shift --"}}},
        ActionFileCase{"LauncherAbout", "applications/org.quillon.quillon.desktop", "Desktop Action about",
                       {{"Name", "About Quillon"}, {"Exec", "quillon --launch-keys=ctrl+alt --"}}}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
