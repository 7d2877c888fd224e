// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the shredding tests share: the application object, real ext4 volumes
// with a chosen block size, and a recorder that looks at the disk each time
// the engine lets pending events run.
#include "DialogAnswerer.h"
#include "TestSupport.h"

#include "app/App.h"
#include "platform/Failures.h"
#include "shred/ShredWindow.h"
#include "ui/OptionDialog.h"

#include <QCloseEvent>
#include <gtest/gtest.h>
#include <QObject>
#include <QWidget>
#include <cstdio>
#include <QTimer>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillon::test {

inline App& application()
{
    ensureApplication();
    static App* app = App::instance() ? App::instance() : new App();
    return *app;
}

// Fails the test program when the program under test quits in the middle of
// a test that expects it to go on: quitting closes every window first, this
// hidden one too. Without it such a quit would end the test program with
// status 0, as if every test had passed.
class QuitGuard : public QWidget {
protected:
    void closeEvent(QCloseEvent*) override
    {
        std::fprintf(stderr, "\nFAILED: the program quit in the middle of this test\n");
        std::fflush(stderr);
        ::_exit(1);
    }
};

// A fresh home, the guard above, no failures noted yet, questions answered,
// and a new shredding window of one pass.
class ShredWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUILLON_SKIP_WITHOUT_LOOP();
        application().ShredPassCount = 1;
        Failures::Clear();
        guard = std::make_unique<QuitGuard>();
        dialogs = std::make_unique<DialogAnswerer>(DialogAnswerer::PressDefaults{});
        window = std::make_unique<ShredWindow>();
    }
    void TearDown() override
    {
        if (window)
            window->close();
        if (!failuresExpected) {
            EXPECT_TRUE(Failures::Notes().empty()) << Failures::Notes().front();
            EXPECT_TRUE(dialogs->seen().empty()) << dialogs->seen().front().message;
        }
        Failures::Clear();
    }

    // Set by a test in which some item is to stay.
    bool failuresExpected = false;
    TempHome home;
    std::unique_ptr<QuitGuard> guard;
    std::unique_ptr<DialogAnswerer> dialogs;
    std::unique_ptr<ShredWindow> window;
};

// A loop-mounted ext4 volume with the given block size (4096 unless told).
class Ext4Volume {
public:
    explicit Ext4Volume(int sizeMiB = 16, int blockSize = 4096)
    {
        const std::string image = m_dir / "volume.img";
        m_mountPoint = m_dir / "mnt";
        const CommandResult made = run("truncate -s " + std::to_string(sizeMiB) + "M " + quote(image) +
                                       " && mkfs.ext4 -q -F -b " + std::to_string(blockSize) + " " + quote(image) +
                                       " && mkdir -p " + quote(m_mountPoint) + " && mount -o loop " +
                                       quote(image) + " " + quote(m_mountPoint));
        if (made.status != 0)
            throw std::runtime_error("ext4 volume: " + made.output);
    }
    ~Ext4Volume() { run("umount " + quote(m_mountPoint) + " || umount -l " + quote(m_mountPoint)); }
    Ext4Volume(const Ext4Volume&) = delete;
    Ext4Volume& operator=(const Ext4Volume&) = delete;
    const std::string& path() const { return m_mountPoint; }
    std::string operator/(const std::string& name) const { return m_mountPoint + "/" + name; }
    std::string image() const { return m_dir / "volume.img"; }

private:
    TempDir m_dir;
    std::string m_mountPoint;
};

// The file in /sys that holds the pool of clusters ext4 keeps from every
// write on the volume mounted at mountPoint.
inline std::string reservedPoolFile(const std::string& mountPoint)
{
    std::string source = run("findmnt -n -o SOURCE " + quote(mountPoint)).output;
    source = source.substr(0, source.find('\n'));
    return "/sys/fs/ext4/" + source.substr(source.find_last_of('/') + 1) + "/reserved_clusters";
}

inline std::string reservedPool(const std::string& mountPoint)
{
    std::string value = readFile(reservedPoolFile(mountPoint));
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

// A death test's statement runs in a fresh copy of the test program, which
// runs the test body again from the top. The volume the parent makes is
// handed to that copy through the environment, so that both look at the
// same files; only the parent sets it up and checks it afterwards.
class SharedVolume {
public:
    SharedVolume(const char* key, int sizeMiB = 16) : m_key(key)
    {
        if (const char* inherited = std::getenv(key)) {
            m_path = inherited;
            return;
        }
        m_volume = std::make_unique<Ext4Volume>(sizeMiB);
        m_path = m_volume->path();
        ::setenv(key, m_path.c_str(), 1);
    }
    ~SharedVolume()
    {
        if (m_volume)
            ::unsetenv(m_key);
    }
    // True in the process that made the volume (the parent).
    bool isParent() const { return m_volume != nullptr; }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    const char* m_key;
    std::string m_path;
    std::unique_ptr<Ext4Volume> m_volume;
};

// Calls look() every time pending events run (the engine lets them run every
// so many writes) and keeps what it returns.
template <class Snapshot>
class EventRecorder {
public:
    explicit EventRecorder(std::function<Snapshot()> look) : m_look(std::move(look))
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { snapshots.push_back(m_look()); });
        m_timer.start();
    }
    std::vector<Snapshot> snapshots;

private:
    std::function<Snapshot()> m_look;
    QTimer m_timer;
};

// The item itself is there (a dangling link counts).
inline bool allBytesAre(const std::string& bytes, unsigned char value)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) != value)
            return false;
    }
    return true;
}

} // namespace quillon::test
