// The installed launcher: valid, and never the program that opens files.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <string>

using namespace quillon::test;

namespace {

std::string buildDirectory()
{
    const std::string binary = QUILLON_BINARY;
    return binary.substr(0, binary.rfind('/'));
}

class InstalledLauncher : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(run("cmake --install " + quote(buildDirectory()) + " --prefix " + quote(prefix.path()) +
                      " >/dev/null")
                      .status,
                  0);
        ASSERT_EQ(run("update-desktop-database " + quote(applications())).status, 0);
    }

    std::string applications() const { return prefix.path() + "/share/applications"; }

    // What GIO answers for the type with the installed program on PATH and its
    // launcher among the desktop's applications.
    std::string defaultFor(const std::string& type) const
    {
        return run("env PATH=" + quote(prefix.path() + "/bin:/usr/bin:/bin") + " XDG_DATA_DIRS=" +
                   quote(prefix.path() + "/share:/usr/share") + " XDG_DATA_HOME=" + quote(home.dataHome()) +
                   " XDG_CONFIG_HOME=" + quote(home.configHome()) + " gio mime " + quote(type))
            .output;
    }

    TempDir prefix;
    TempHome home;
};

TEST_F(InstalledLauncher, IsValid)
{
    const CommandResult checked = run("desktop-file-validate " + quote(applications() + "/quillon.desktop"));
    EXPECT_EQ(checked.status, 0) << checked.output;
}

// A launcher that declares folders or unknown files would become their
// default opener, and a double-click in a file manager would trash them.
TEST_F(InstalledLauncher, OpensNoTypeOfFile)
{
    for (const char* type : {"inode/directory", "inode/mount-point", "application/octet-stream", "text/plain"}) {
        const std::string answer = defaultFor(type);
        EXPECT_EQ(answer.find("quillon"), std::string::npos) << type << ": " << answer;
    }
}

} // namespace
