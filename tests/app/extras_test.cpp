// SPDX-License-Identifier: GPL-3.0-or-later
// The Extras, Quick Reference and About windows in this process: the number
// fields and what closing saves, the automatic-deletion and alias switches,
// the Trash statistics against du on real volumes, the per-volume buttons,
// the links of About, and the menu bar every one of them carries.
#include "DialogAnswerer.h"
#include "TestSupport.h"

#include "app/App.h"
#include "ui/MenuBar.h"
#include "app/Console.h"
#include "platform/Failures.h"
#include "maintenance/ExtrasWindow.h"
#include "maintenance/InformationWindows.h"
#include "maintenance/TrashStatistics.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "settings/PreferencesItem.h"
#include "shred/ShredWindow.h"
#include "ui/ImplicitWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <QCloseEvent>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace quillon;
using namespace quillon::test;

namespace quillon::test {

// Receives the addresses the program hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Addresses in the order the handler receives them, as QUrl::toString writes them; the About
    // test expects this list to stay empty.
    std::vector<std::string> opened;
public Q_SLOTS:
    // QDesktopServices::setUrlHandler in AboutTest calls this slot by the name "open", so the slot
    // name and that string must stay the same.
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

} // namespace quillon::test

namespace {

// Presses OK on every message box that comes, and remembers what each said.
class MessageAnswerer {
public:
    // A timer polls every 10 ms rather than waiting for a signal, because a modal box runs its own
    // event loop. The timer fires inside that nested loop, so a call that opens a box returns only
    // after this lambda has pressed OK. That is why tests can check seen right after a click.
    MessageAnswerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // m_last keeps one box from being recorded twice while it is still the active modal
            // widget on the next tick. It is a QPointer, so it turns null once that box is
            // deleted.
            if (!box || !box->isVisible() || box == m_last)
                return;
            m_last = box;
            seen.push_back(box->text().toStdString());
            // Every box in these tests must carry an OK button, because the click goes through
            // button(QMessageBox::Ok) directly.
            box->button(QMessageBox::Ok)->click();
        });
        // Polling begins at construction, so tests create the answerer just before the action that
        // raises a box and after opening the window. Only boxes from that action are counted.
        m_timer.start(10);
    }
    // Message texts in arrival order; tests assert its size to show exactly how many boxes came.
    std::vector<std::string> seen;

private:
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
};

// Lets the event loop run for a while.
void settle(int milliseconds = 100)
{
    // The loop runs on elapsed wall-clock time, not a number of rounds; each processEvents call is
    // given at most 10 ms.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Uses lstat so that a symbolic link's own time is read, matching the touch -h calls in the tests.
// If lstat fails, the zero-initialised struct makes the result 0.
std::int64_t modificationTime(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mtime;
}

// Each test gets a fresh App with known values (3 passes, 10 days, 100 percent) and a TempHome
// whose folders hold the settings file and the home Trash that tests inspect.
class ExtrasTest : public ::testing::Test {
protected:
    // Once per suite, because every widget needs the single application object to exist first.
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        app = std::make_unique<App>();
        // These values are what later checks compare against: the opening test expects the fields
        // "3", "10" and "100", and ClosingTest expects 3 and 10 to stay in the App after closing.
        app->RunFlag = true;
        app->ShredPassCount = 3;
        app->AutoDeleteDays = 10;
        app->AutoDeleteFull = 100;
        app->pref = std::make_unique<PreferencesItem>();
        // stored() loads the same name, so a test reads back exactly the file this App writes.
        app->pref->InitPrefFile("Quillon Preferences");
        // The quit timer is watched, never let to end the test program.
        app->console().byetimer.setCallback({});
        // Clears any recorded failures so that Failures::Any in a test reflects only that test's
        // actions.
        Failures::Clear();
    }

    void TearDown() override
    {
        // existing() gives null when no window of a class was made; each window that exists is
        // closed so the next test's open gets a fresh one.
        for (QWidget* window : {static_cast<QWidget*>(ImplicitWindow<ExtrasWindow1050>::existing()),
                                static_cast<QWidget*>(ImplicitWindow<ExtrasWindow1020>::existing()),
                                static_cast<QWidget*>(ImplicitWindow<WindowAbout>::existing()),
                                static_cast<QWidget*>(ImplicitWindow<introwindow>::existing())}) {
            if (window)
                window->close();
        }
        // Lets the windows finish closing while the App still exists; only then is the App
        // destroyed.
        settle(20);
        app.reset();
    }

    // A fresh window of the class, opened as the program opens it (without
    // waiting for it to close).
    template <class Window>
    Window& open()
    {
        // show() without waiting for the window to close. The 50 ms settle lets the opening work,
        // such as filling the fields and gathering figures, finish before the test reads the
        // window.
        Window& window = ImplicitWindow<Window>::get();
        window.show();
        settle(50);
        return window;
    }

    // The settings file as a fresh load reads it.
    std::unique_ptr<PreferencesItem> stored() const
    {
        // A separate object loaded from disk, so checks see what was written to the file rather
        // than the App's copy in memory.
        auto prefs = std::make_unique<PreferencesItem>();
        prefs->InitPrefFile("Quillon Preferences");
        return prefs;
    }

    // Trashes a new file of that size (bytes of 'x') from the folder.
    void trashFile(const std::string& folder, const std::string& name, std::size_t bytes = 100)
    {
        // An ASSERT in a void helper returns only from the helper: the failure is recorded, but
        // the calling test keeps running.
        writeFile(folder + "/" + name, std::string(bytes, 'x'));
        ASSERT_TRUE(MoveToTrash(FolderItem(folder + "/" + name)).ok()) << folder << "/" << name;
    }

    TempHome home;
    std::unique_ptr<App> app;
};

// ---------------------------------------------------------------------------
// Sizes as text.

TEST(SizeText, ThresholdsArePowersOfTenAndDivisorsPowersOf1024)
{
    // Each pair sits at a unit boundary. 10000 stays in Bytes; 10001 / 1024 = 9.77 gives "9.8
    // KiloBytes"; 10000000 / 1024 = 9765.6. So the unit changes above 1e4, 1e7 and 1e10, while the
    // divisors are 1024, 1024² and 1024³. GigaBytes is the largest unit, so 5e15 / 1024³ =
    // 4656612.9 stays in it.
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0 Bytes"},
        {10000, "10000 Bytes"},
        {10001, "9.8 KiloBytes"},
        {10000000, "9765.6 KiloBytes"},
        {10000001, "9.5 MegaBytes"},
        {10000000000.0, "9536.7 MegaBytes"},
        {10000000001.0, "9.3 GigaBytes"},
        {20000000000.0, "18.6 GigaBytes"},
        {5e15, "4656612.9 GigaBytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrashStatistics::SizeText(c.bytes), c.text) << c.bytes;
    // The count keeps the plural for a single item.
    EXPECT_EQ(TrashStatistics::CountText(1), "1 Items");
}

// ---------------------------------------------------------------------------
// The number fields.

struct Typing {
    const char* label;
    // An empty text stands for a key that types nothing, such as an arrow.
    std::vector<std::pair<int, QString>> keys;   // key code and its text
    // Expected text after the keys; each run starts from "12" with the cursor at its end.
    const char* after;                           // the field's text, "12" at first with the cursor at its end
};

class NumberFieldTest : public ExtrasTest, public ::testing::WithParamInterface<Typing> {};

// Each key is sent straight to the field as a QKeyEvent, so the field's own key handling decides
// what gets in; the same sequence runs on all three number fields.
TEST_P(NumberFieldTest, OnlyDigitsAndControlKeysReachTheField)
{
    ExtrasWindow& window = open<ExtrasWindow1050>();
    for (QLineEdit* field : {window.ShredPassField, window.AutoDeleteField, window.AutoFullField}) {
        SCOPED_TRACE(field->objectName().toStdString());
        // setText leaves the cursor after the last character, which the ArrowsThenDigit case
        // relies on.
        field->setText(QStringLiteral("12"));
        field->setFocus();
        for (const auto& [key, text] : GetParam().keys) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QApplication::sendEvent(field, &press);
        }
        EXPECT_EQ(field->text().toStdString(), GetParam().after);
    }
}

// Expected results: digits are appended ("1230"). Letters, signs, the point, the space and the two
// non-ASCII characters all leave "12". Backspace drops the last digit. Two Left arrows move the
// cursor before "1", so 9 gives "912".
INSTANTIATE_TEST_SUITE_P(
    Keys, NumberFieldTest,
    ::testing::Values(
        Typing{"Digits", {{Qt::Key_3, "3"}, {Qt::Key_0, "0"}}, "1230"},
        Typing{"Letters", {{Qt::Key_A, "a"}, {Qt::Key_Z, "Z"}, {Qt::Key_E, "e"}}, "12"},
        Typing{"MinusPointPlusSpace",
               {{Qt::Key_Minus, "-"}, {Qt::Key_Period, "."}, {Qt::Key_Plus, "+"}, {Qt::Key_Space, " "}}, "12"},
        Typing{"NonAsciiDigitAndLetter", {{Qt::Key_unknown, QString::fromUtf8("\xd9\xa3")}, {Qt::Key_unknown, QString::fromUtf8("\xc3\xa9")}}, "12"},
        Typing{"Backspace", {{Qt::Key_Backspace, "\b"}}, "1"},
        Typing{"ArrowsThenDigit", {{Qt::Key_Left, ""}, {Qt::Key_Left, ""}, {Qt::Key_9, "9"}}, "912"}),
    [](const auto& info) { return std::string(info.param.label); });

// insert() bypasses key events, so this checks the field's own rule on edited text. Replacing the
// selected "7" with "4x" would bring in a letter, and the whole edit is refused, leaving "7".
TEST_F(ExtrasTest, PastedTextKeepsOnlyDigitFields)
{
    ExtrasWindow& window = open<ExtrasWindow1050>();
    window.ShredPassField->setText(QStringLiteral("7"));
    window.ShredPassField->selectAll();
    window.ShredPassField->insert(QStringLiteral("4x"));
    EXPECT_EQ(window.ShredPassField->text().toStdString(), "7");
}

// ---------------------------------------------------------------------------
// Closing saves.

struct Closing {
    const char* label;
    const char* passes;
    const char* days;
    const char* full;
    int savedPasses, savedDays, savedFull;
};

class ClosingTest : public ExtrasTest, public ::testing::WithParamInterface<Closing> {};

// The fields are set, the auto-delete box is checked and the window is closed; then the file is
// read fresh.
TEST_P(ClosingTest, SavesTheClampedValues)
{
    const Closing& c = GetParam();
    ExtrasWindow& window = open<ExtrasWindow1050>();
    window.ShredPassField->setText(QString::fromUtf8(c.passes));
    window.AutoDeleteField->setText(QString::fromUtf8(c.days));
    window.AutoFullField->setText(QString::fromUtf8(c.full));
    // Checked so that AutoDeleteFlag must be saved true; the alias box is left as opened
    // (unchecked), so AutoAliasFlag must be saved false.
    window.AutoDeleteBox->setChecked(true);
    window.close();

    auto prefs = stored();
    // A default of -1 tells a missing key from a saved value.
    EXPECT_EQ(prefs->GetPrefNumber("ShredPassCount", -1), c.savedPasses);
    EXPECT_EQ(prefs->GetPrefNumber("AutoDeleteDays", -1), c.savedDays);
    EXPECT_EQ(prefs->GetPrefNumber("AutoDeleteFull", -1), c.savedFull);
    EXPECT_TRUE(prefs->GetPrefBoolean("AutoDeleteFlag", false));
    EXPECT_FALSE(prefs->GetPrefBoolean("AutoAliasFlag", true));
    // The values take effect at the next launch.
    EXPECT_EQ(app->ShredPassCount, 3);
    EXPECT_EQ(app->AutoDeleteDays, 10);
    EXPECT_FALSE(Failures::Any());
}

// Traced: an empty passes field saves 1. 300, 150 and 250 clamp to 255, 99 and 100. A 0 in the
// passes field becomes 1, while 0 days and 0 percent stay 0. Twenty nines, too many for an int,
// still save the limits.
INSTANTIATE_TEST_SUITE_P(Fields, ClosingTest,
                         ::testing::Values(Closing{"AsTyped", "7", "30", "90", 7, 30, 90},
                                           // An empty days or fullness field keeps the 10 days and
                                           // 100 percent held; only a typed 0 means 0.
                                           Closing{"EmptyFields", "", "", "", 1, 10, 100},
                                           Closing{"EmptyDaysAlone", "7", "", "90", 7, 10, 90},
                                           Closing{"AboveTheLimits", "300", "150", "250", 255, 99, 100},
                                           Closing{"AtTheLimits", "255", "99", "100", 255, 99, 100},
                                           Closing{"ZeroPasses", "0", "0", "0", 1, 0, 0},
                                           Closing{"TooManyDigitsForAnInteger", "99999999999999999999",
                                                   "99999999999999999999", "99999999999999999999", 255, 99, 100}),
                         [](const auto& info) { return std::string(info.param.label); });

// The three launch-key flags are set before opening, to show that opening clears them.
TEST_F(ExtrasTest, OpeningFillsTheFieldsAndClearsTheLaunchKeys)
{
    app->AutoDeleteFlag = true;
    app->AutoAliasFlag = true;
    app->KeyCommandDown = app->KeyShiftDown = app->KeyOptionDown = true;
    ExtrasWindow& window = open<ExtrasWindow1050>();
    EXPECT_EQ(window.ShredPassField->text().toStdString(), "3");
    EXPECT_EQ(window.AutoDeleteField->text().toStdString(), "10");
    EXPECT_EQ(window.AutoFullField->text().toStdString(), "100");
    EXPECT_TRUE(window.AutoDeleteBox->isChecked());
    EXPECT_TRUE(window.AutoAliasBox->isChecked());
    EXPECT_FALSE(app->KeyCommandDown || app->KeyShiftDown || app->KeyOptionDown);
    EXPECT_EQ(window.windowTitle().toStdString(), "Extras");
    // The content area has a fixed size; WindowsDrawAtTheirSize checks the same 268 by 472.
    EXPECT_EQ(window.centralWidget()->size(), QSize(268, 472));
}

// Changing the days counts every item's expiry anew; keeping them (or
// emptying the field, which keeps them) does not.
TEST_F(ExtrasTest, ChangingTheDaysResetsTheRecordsDates)
{
    // Three rounds reuse one trashed item: "10" equals the held value, "" keeps it, and only "11"
    // changes it.
    const std::string folder = home.path() + "/work";
    run("mkdir -p " + quote(folder));
    trashFile(folder, "old");
    // The record sits in info/ under the item's name with a .trashinfo suffix, as the
    // freedesktop.org Trash layout has it.
    const std::string record = home.homeTrash() + "/info/old.trashinfo";
    for (const char* days : {"10", "", "11"}) {
        SCOPED_TRACE(days);
        // Before each round, the record's time is set far into the past, so a reset shows as a
        // jump of more than an hour.
        run("touch -h -d '2020-01-01' " + quote(record));
        const std::int64_t before = modificationTime(record);
        ExtrasWindow& window = open<ExtrasWindow1050>();
        window.AutoDeleteField->setText(QString::fromUtf8(days));
        window.close();
        // Gives the close handling time to touch the record before its time is read.
        settle(20);
        if (std::string(days) != "11")
            EXPECT_EQ(modificationTime(record), before);
        else
            EXPECT_GT(modificationTime(record), before + 3600);
    }
    // Resetting dates changes only the record; the trashed file's 100 bytes stay intact.
    EXPECT_EQ(readFile(home.homeTrash() + "/files/old"), std::string(100, 'x'));
}

// The button resets the dates even though the days field is unchanged, and it announces this with
// exactly one box.
TEST_F(ExtrasTest, ResetButtonResetsTheDatesAndSaysSo)
{
    const std::string folder = home.path() + "/work";
    run("mkdir -p " + quote(folder));
    trashFile(folder, "kept");
    const std::string record = home.homeTrash() + "/info/kept.trashinfo";
    run("touch -h -d '2020-01-01' " + quote(record));
    const std::int64_t before = modificationTime(record);
    ExtrasWindow& window = open<ExtrasWindow1050>();
    // Created after open, so only boxes from the click are counted.
    MessageAnswerer answers;
    window.ResetButton->click();
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0], "The expiration dates in the trash have been reset.");
    EXPECT_GT(modificationTime(record), before + 3600);
}

TEST_F(ExtrasTest, SettingsThatCannotBeWrittenAreToldAndNoted)
{
    ExtrasWindow& window = open<ExtrasWindow1050>();
    window.ShredPassField->setText(QStringLiteral("9"));
    // Something that is no settings file now stands in its place: the store
    // writes nothing over it.
    const std::string file = home.configHome() + "/Quillon Preferences";
    // A directory now has the file's name, so writing the settings fails. The test expects one
    // box, a recorded failure, and that the directory is still there.
    run("rm -f " + quote(file) + " && mkdir " + quote(file));
    MessageAnswerer answers;
    window.close();
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0], "The settings could not be saved.");
    EXPECT_TRUE(Failures::Any());
    EXPECT_TRUE(FolderItem(file).Directory());
}

// ---------------------------------------------------------------------------
// The switches.

TEST_F(ExtrasTest, AutoDeleteBoxEnablesSixControlsButNotReset)
{
    // The flag is off, yet all six controls start enabled; only clicks on the box switch them.
    app->AutoDeleteFlag = false;
    ExtrasWindow& window = open<ExtrasWindow1050>();
    const std::vector<QWidget*> six = {window.AutoText1, window.AutoText2, window.AutoDeleteField,
                                       window.AutoText3, window.AutoText4, window.AutoFullField};
    for (QWidget* control : six)
        EXPECT_TRUE(control->isEnabled()) << "at opening: " << control->objectName().toStdString();
    // Expected checked state after each click, starting from unchecked: on, off, on, with the six
    // controls following the box.
    for (bool on : {true, false, true}) {
        window.AutoDeleteBox->click();
        EXPECT_EQ(window.AutoDeleteBox->isChecked(), on);
        for (QWidget* control : six)
            EXPECT_EQ(control->isEnabled(), on) << control->objectName().toStdString();
        // Reset stays enabled whatever the box shows.
        EXPECT_TRUE(window.ResetButton->isEnabled());
    }
}

// Shared by both window variants. Real press and release events are sent at a point 5 pixels in
// and vertically centred, so the box's own mouse handling runs as it would for a user's click.
template <class Window>
void aliasWarningOnce(const std::string& expected)
{
    Window& window = ImplicitWindow<Window>::get();
    window.show();
    settle(50);
    MessageAnswerer answers;
    const QPoint inside(5, window.AutoAliasBox->height() / 2);
    for (int click = 0; click < 2; ++click) {
        QMouseEvent press(QEvent::MouseButtonPress, inside, window.AutoAliasBox->mapToGlobal(inside), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.AutoAliasBox, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, inside, window.AutoAliasBox->mapToGlobal(inside),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window.AutoAliasBox, &release);
        // The settle between clicks lets the answerer press OK on the warning before the second
        // click.
        settle(30);
    }
    // The first click warns and checks the box; the second unchecks it silently.
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0], expected);
    EXPECT_FALSE(window.AutoAliasBox->isChecked());
    // The box's tooltip must equal the window's AliasHelpTag text.
    EXPECT_EQ(window.AutoAliasBox->toolTip().toStdString(), window.AliasHelpTag());
    // Closed here so that each variant's run leaves no open window behind.
    window.close();
}

// The two variants warn with different wording; each must show its text exactly once.
TEST_F(ExtrasTest, AliasWarningComesOnceBeforeTheBoxIsChecked)
{
    aliasWarningOnce<ExtrasWindow1050>(
        "Checking this box automatically resolves links.  This means originals and not links will be deleted.  "
        "Only check this box if you are getting excessive error messages.");
    aliasWarningOnce<ExtrasWindow1020>(
        "Checking this box automatically resolves links in a manner similar to the original versions of Quillon.  "
        "This means originals and not links will be deleted.  Only check this box if you are getting excessive "
        "error messages.");
}

// The Classic Mac OS trash does not exist here: its row is not shown, and a
// folder called "Trash" at the top of a disk is the user's own and is never
// touched.
TEST_F(ExtrasTest, EmptyClassicTrashCannotTouchAFolderCalledTrash)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    run("mkdir -p " + quote(volume.mountPoint() + "/Trash") + " && echo mine > " +
        quote(volume.mountPoint() + "/Trash/letter"));
    ExtrasWindow& window = open<ExtrasWindow1050>();
    // Disabled and hidden; calling its action directly below still must leave the user's folder
    // alone.
    EXPECT_FALSE(window.PushButton1->isEnabled());
    EXPECT_FALSE(window.PushButton1->isVisibleTo(&window));
    EXPECT_FALSE(window.StaticText2->isVisibleTo(&window));
    window.PushButton1_Action();
    EXPECT_EQ(readFile(volume.mountPoint() + "/Trash/letter"), "mine\n");
}

// ---------------------------------------------------------------------------
// Statistics on real volumes, against du.

// du's own figure for a folder, in bytes.
double duBytes(const std::string& folder)
{
    // du -sk prints kibibytes, then a tab and the path; cut keeps the number. Example: "12\t/path"
    // gives 12 × 1024 = 12288 bytes.
    return std::atof(run("du -sk " + quote(folder) + " | cut -f1").output.c_str()) * 1024;
}

// The space every non-folder below the folder takes, in bytes, by find.
double blocksBelow(const std::string& folder)
{
    // %b prints each entry's 512-byte blocks. -mindepth 1 leaves out the folder itself and ! -type
    // d leaves out every folder below it, so unlike du this counts no folder blocks. awk sums and
    // multiplies by 512.
    return std::atof(
        run("find " + quote(folder) + " -mindepth 1 ! -type d -printf '%b\\n' | awk '{ s += $1 } END { print s * 512 }'")
            .output.c_str());
}

// Menu row i + 1 for volume i, because row 0 is "All Volumes"; -1 when no volume has that mount
// point.
int rowOf(const ExtrasWindow& window, const std::string& mountPoint)
{
    for (int i = 0; i < VolumeCount(); ++i)
        if (Volume(i).PosixPath() == mountPoint)
            return i + 1;
    (void)window;
    return -1;
}

TEST_F(ExtrasTest, StatisticsMatchDuAndTheItemCount)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    // Three loop volumes: one that gets Trash items, a bare ext4 one with no Trash folder, and one
    // mounted read-only.
    LoopVolume volume(32);
    LoopVolume bare(16, "ext4", "", "BARE");
    LoopVolume readOnly(16, "ext4", "ro", "LOCKED");
    const std::string folder = home.path() + "/work";
    run("mkdir -p " + quote(folder));
    // Home Trash gets a, b, the folder "many" and the link, 4 items. The volume gets "total", the
    // odd name and "total dir", 3 items. That makes 7 in all.
    trashFile(folder, "a", 5000);
    trashFile(folder, "b", 300000);
    // One folder of 500 files is one item.
    run("mkdir -p " + quote(folder + "/many") + " && cd " + quote(folder + "/many") +
        " && for i in $(seq 500); do echo $i > f$i; done");
    ASSERT_TRUE(MoveToTrash(FolderItem(folder + "/many")).ok());
    // Names that a shell or du's listing could misread.
    trashFile(volume.mountPoint(), "total", 70000);
    trashFile(volume.mountPoint(), "odd $name `x` *\n\xff", 20000);
    run("mkdir -p " + quote(volume.mountPoint() + "/total dir") + " && head -c 40000 /dev/zero > " +
        quote(volume.mountPoint() + "/total dir/f"));
    ASSERT_TRUE(MoveToTrash(FolderItem(volume.mountPoint() + "/total dir")).ok());
    // A link to a large file is measured as the link.
    run("head -c 3000000 /dev/zero > " + quote(folder + "/big") + " && ln -s " + quote(folder + "/big") + " " +
        quote(folder + "/link"));
    ASSERT_TRUE(MoveToTrash(FolderItem(folder + "/link")).ok());

    const std::string homeFiles = home.homeTrash() + "/files";
    const std::string volumeFiles = TrashDirectoryFor(FolderItem(volume.mountPoint()), false).files.PosixPath();

    ExtrasWindow& window = open<ExtrasWindow1050>();
    window.ResetVolumeMenu();
    // One row per volume plus "All Volumes" on top.
    ASSERT_EQ(window.VolumeMenu->count(), VolumeCount() + 1);
    EXPECT_EQ(window.VolumeMenu->itemText(0).toStdString(), "All Volumes");
    EXPECT_EQ(window.CountText->text().toStdString(), "7 Items");
    // The all-volumes size is the sum of du's figures for both files folders.
    EXPECT_EQ(window.SizeText->text().toStdString(),
              TrashStatistics::SizeText(duBytes(homeFiles) + duBytes(volumeFiles)));

    const struct {
        const char* label;
        int row;
        std::string count;
        std::string size;
    } rows[] = {
        {"home", 1, "4 Items", TrashStatistics::SizeText(duBytes(homeFiles))},
        {"volume", rowOf(window, volume.mountPoint()), "3 Items", TrashStatistics::SizeText(duBytes(volumeFiles))},
        {"no trash", rowOf(window, bare.mountPoint()), "----", "----"},
        {"read-only", rowOf(window, readOnly.mountPoint()), "----", "----"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        ASSERT_GT(r.row, 0);
        // VolumeMenu_Change is called directly after the index change, so the check does not
        // depend on the menu's signal.
        window.VolumeMenu->setCurrentIndex(r.row);
        window.VolumeMenu_Change();
        EXPECT_EQ(window.CountText->text().toStdString(), r.count);
        EXPECT_EQ(window.SizeText->text().toStdString(), r.size);
    }
    // Looking creates no Trash.
    EXPECT_FALSE(exists(bare.mountPoint() + "/.Trash-" + std::to_string(::getuid())));

    // The walking variant measures the same folders file by file.
    window.close();
    // The other variant's figures must match the find-based sum of file blocks, not du.
    ExtrasWindow& walking = open<ExtrasWindow1020>();
    walking.ResetVolumeMenu();
    EXPECT_EQ(walking.CountText->text().toStdString(), "7 Items");
    EXPECT_EQ(walking.SizeText->text().toStdString(),
              TrashStatistics::SizeText(blocksBelow(homeFiles) + blocksBelow(volumeFiles)));
    EXPECT_EQ(App::GetAnyFolderSize(FolderItem(homeFiles)), blocksBelow(homeFiles));
}

// A disk mounted inside a trashed folder is not part of the Trash.
TEST_F(ExtrasTest, DiskMountedInsideTheTrashIsNotCounted)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    // A volume with 8 MB of random data is bind-mounted onto an empty folder inside a trashed
    // item.
    LoopVolume inside(32);
    run("head -c 8000000 /dev/urandom > " + quote(inside.mountPoint() + "/big") + " && sync");
    const std::string work = home.path() + "/work";
    run("mkdir -p " + quote(work + "/holder/mnt") + " && echo x > " + quote(work + "/holder/small"));
    ASSERT_TRUE(MoveToTrash(FolderItem(work + "/holder")).ok());
    const std::string files = home.homeTrash() + "/files";
    // Both measures are taken before mounting, for comparison.
    const double before = TrashStatistics::DuSize(FolderItem(files));
    const double walkedBefore = App::GetAnyFolderSize(FolderItem(files));
    // The bind mount needs privileges; the ASSERT stops the test if it fails.
    ASSERT_EQ(run("mount --bind " + quote(inside.mountPoint()) + " " + quote(files + "/holder/mnt")).status, 0);
    const double during = TrashStatistics::DuSize(FolderItem(files));
    const double walkedDuring = App::GetAnyFolderSize(FolderItem(files));
    // Unmounted as soon as the measures are taken, before any check.
    run("umount " + quote(files + "/holder/mnt"));
    // The 8 MB on the mounted disk stay out; du leaves out the mount
    // point's own entry as well.
    EXPECT_LT(before, 1000000);
    EXPECT_LE(during, before);
    // The file walk gives exactly its earlier figure with the disk mounted.
    EXPECT_EQ(walkedDuring, walkedBefore);
}

TEST_F(ExtrasTest, EmptyTrashEverywhereShowsNothing)
{
    // The home is fresh, so no items exist anywhere.
    ExtrasWindow& window = open<ExtrasWindow1050>();
    window.ResetVolumeMenu();
    // The home Trash may not exist yet: nothing counted, nothing created.
    EXPECT_EQ(window.CountText->text().toStdString(), "0 Items");
    EXPECT_EQ(window.SizeText->text().toStdString(), "0 Bytes");
}

// A volume picked in the menu and then unmounted: the row now names another
// volume or none, and nothing breaks.
TEST_F(ExtrasTest, VolumeThatVanishesGivesNoCrash)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    // Held by pointer so that release() can take the volume away while the window still points at
    // its row.
    auto volume = std::make_unique<LoopVolume>();
    trashFile(volume->mountPoint(), "gone soon");
    ExtrasWindow& window = open<ExtrasWindow1050>();
    window.ResetVolumeMenu();
    const int row = rowOf(window, volume->mountPoint());
    ASSERT_GT(row, 0);
    // The row is picked; then the volume goes away before the menu is read.
    window.VolumeMenu->setCurrentIndex(row);
    volume->release();
    MessageAnswerer answers;
    // Change, Empty and the size gathering all run against the stale row; the answerer takes any
    // box Empty raises.
    window.VolumeMenu_Change();
    window.EmptyButton_Action();
    window.Gettrashsize();
    EXPECT_NE(window.CountText->text().toStdString(), "");
    // The folder of a vanished volume is measured as nothing.
    EXPECT_EQ(TrashStatistics::DuSize(FolderItem(volume->mountPoint() + "/.Trash-0/files")), 0);
    EXPECT_EQ(App::GetAnyFolderSize(FolderItem(volume->mountPoint() + "/.Trash-0/files")), 0);
}

// ---------------------------------------------------------------------------
// Per-volume buttons.

struct VolumeButton {
    const char* label;
    const char* button;   // "Empty" or "Shred"
    bool allVolumes;      // "All Volumes" picked, else the loop volume
};

class VolumeButtonTest : public ExtrasTest, public ::testing::WithParamInterface<VolumeButton> {};

// Each case trashes one home item and two volume items, picks a row, presses a button and checks
// which Trash was cleared.
TEST_P(VolumeButtonTest, ActsOnThePickedVolumeOrAll)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    const VolumeButton& c = GetParam();
    LoopVolume volume;
    const std::string folder = home.path() + "/work";
    run("mkdir -p " + quote(folder));
    trashFile(folder, "home item");
    trashFile(volume.mountPoint(), "volume item");
    run("mkdir -p " + quote(volume.mountPoint() + "/folder/sub") + " && echo x > " +
        quote(volume.mountPoint() + "/folder/sub/deep"));
    ASSERT_TRUE(MoveToTrash(FolderItem(volume.mountPoint() + "/folder")).ok());
    const std::string volumeFiles = TrashDirectoryFor(FolderItem(volume.mountPoint()), false).files.PosixPath();
    // One pass keeps shredding short.
    app->ShredPassCount = 1;

    ExtrasWindow& window = open<ExtrasWindow1050>();
    window.ResetVolumeMenu();
    // Row 0 is "All Volumes".
    window.VolumeMenu->setCurrentIndex(c.allVolumes ? 0 : rowOf(window, volume.mountPoint()));
    MessageAnswerer answers;
    const std::string which = c.button;
    if (which == "Empty")
        window.EmptyButton->click();
    else
        window.ShredButton->click();
    settle(50);

    // The volume's files folder is empty in all four cases; the home item survives only when one
    // volume was picked.
    EXPECT_EQ(FolderItem(volumeFiles).Count(), 0);
    EXPECT_EQ(exists(home.homeTrash() + "/files/home item"), !c.allVolumes);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0], which == "Empty" ? "The Trash has been emptied." : "The Trash has been shredded.");
    // The figures are gathered again and show all volumes.
    EXPECT_EQ(window.VolumeMenu->currentIndex(), 0);
    // Afterwards the menu is back on all volumes, so a one-volume action still counts the home
    // item: "1 Items".
    EXPECT_EQ(window.CountText->text().toStdString(), c.allVolumes ? "0 Items" : "1 Items");
    // Shredding from this window opens no Shred window.
    EXPECT_EQ(ImplicitWindow<ShredWindow>::existing(), nullptr);
    EXPECT_FALSE(Failures::Any());
}

INSTANTIATE_TEST_SUITE_P(Buttons, VolumeButtonTest,
                         ::testing::Values(VolumeButton{"EmptyOneVolume", "Empty", false},
                                           VolumeButton{"ShredOneVolume", "Shred", false},
                                           VolumeButton{"EmptyAllVolumes", "Empty", true},
                                           VolumeButton{"ShredAllVolumes", "Shred", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// An item the Empty button cannot delete stays, the user hears of it, and
// the launch's status says so.
TEST_F(ExtrasTest, EmptyThatLeavesAnItemSaysSo)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    trashFile(volume.mountPoint(), "stuck");
    const std::string volumeFiles = TrashDirectoryFor(FolderItem(volume.mountPoint()), false).files.PosixPath();
    // Making the file immutable is what stops the delete; where chattr fails, the test is skipped.
    if (run("chattr +i " + quote(volumeFiles + "/stuck")).status != 0)
        GTEST_SKIP() << "no immutable attribute here";
    ExtrasWindow& window = open<ExtrasWindow1050>();
    window.ResetVolumeMenu();
    window.VolumeMenu->setCurrentIndex(rowOf(window, volume.mountPoint()));
    MessageAnswerer answers;
    window.EmptyButton->click();
    // The attribute is cleared right after the click, so the loop volume can be removed even when
    // checks below fail.
    run("chattr -i " + quote(volumeFiles + "/stuck"));
    ASSERT_EQ(answers.seen.size(), 1u);
    // The count stays in the message with the plural wording: "1 items".
    EXPECT_EQ(answers.seen[0], "1 items could not be deleted and are still in the trash.");
    EXPECT_TRUE(Failures::Any());
    EXPECT_TRUE(exists(volumeFiles + "/stuck"));
}

// ---------------------------------------------------------------------------
// The menu bar of every window.

std::vector<std::string> itemNames(QMenuBar* bar)
{
    // Flattens the bar into "menuName:title", then one "itemName:text:shortcut" per item, in
    // order. Comparing two lists checks names, order, texts and shortcuts together.
    std::vector<std::string> names;
    for (QAction* menu : bar->actions()) {
        names.push_back(menu->menu()->objectName().toStdString() + ":" + menu->text().toStdString());
        for (QAction* item : menu->menu()->actions())
            names.push_back(item->objectName().toStdString() + ":" + item->text().toStdString() + ":" +
                            item->shortcut().toString().toStdString());
    }
    return names;
}

template <class Window>
void carriesTheMenuBar([[maybe_unused]] App& app)
{
    Window& window = ImplicitWindow<Window>::get();
    window.show();
    settle(30);
    SCOPED_TRACE(window.windowTitle().toStdString());
    QMainWindow plain;
    // A plain window given the same call is the reference each window's bar must equal.
    AddApplicationMenus(plain.menuBar());
    EXPECT_EQ(itemNames(window.menuBar()), itemNames(plain.menuBar()));
    // Showing the menus enables Close and About, as the program's own
    // enabling does.
    for (QAction* menu : window.menuBar()->actions())
        Q_EMIT menu->menu()->aboutToShow();
    for (const char* name : {"FileClose", "About", "EditPreferences", "HelpQuillonHelp"})
        EXPECT_TRUE(window.menuBar()->template findChild<QAction*>(QLatin1String(name))->isEnabled()) << name;
    for (const char* name : {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear"})
        EXPECT_FALSE(window.menuBar()->template findChild<QAction*>(QLatin1String(name))->isEnabled()) << name;
    // A QPointer because Close may delete the window, which leaves it null.
    QPointer<Window> alive(&window);
    window.menuBar()->template findChild<QAction*>(QStringLiteral("FileClose"))->trigger();
    settle(30);
    EXPECT_TRUE(!alive || !alive->isVisible()) << "Close did not close the window";
}

TEST_F(ExtrasTest, EveryWindowCarriesTheMenuBar)
{
    // Three window classes in turn; each is left closed or deleted by its own Close item.
    carriesTheMenuBar<ExtrasWindow1050>(*app);
    carriesTheMenuBar<WindowAbout>(*app);
    carriesTheMenuBar<introwindow>(*app);
}

// Help and About from a window's menu: the program stays while one is open,
// and takes its way out once the last one closes.
TEST_F(ExtrasTest, HelpAndAboutKeepTheProgramWhileOpen)
{
    const struct {
        const char* item;
        const char* title;
    } cases[] = {{"HelpQuillonHelp", "Quick Reference"}, {"About", "About this Application"}};
    // The menus of any of the program's windows.
    QMainWindow menus;
    // The actions are found by object name in the menus of a plain window.
    AddApplicationMenus(menus.menuBar());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // The timer is started first so the test can see whether opening the window stops it.
        app->console().byetimer.start();
        menus.findChild<QAction*>(QLatin1String(c.item))->trigger();
        settle(30);
        QWidget* shown = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->windowTitle() == QLatin1String(c.title))
                shown = window;
        ASSERT_NE(shown, nullptr);
        // Only the Quick Reference case checks that opening stopped the timer.
        if (std::string(c.item) == "HelpQuillonHelp") {
            EXPECT_FALSE(app->console().byetimer.isActive());
        }
        // Stopped by hand before closing, so an active timer afterwards proves that closing
        // started it.
        app->console().byetimer.stop();
        shown->close();
        settle(30);
        EXPECT_TRUE(app->console().byetimer.isActive()) << "the program stayed without a window";
    }
}

// Fails the test program when the program under test quits: quitting closes
// every window, this hidden one too.
class QuitGuard : public QWidget {
protected:
    // _exit ends the process at once with status 1, running no destructors or exit handlers, so no
    // later test can hide the quit.
    void closeEvent(QCloseEvent*) override
    {
        std::fprintf(stderr, "\nFAILED: the program quit while one of its windows was open\n");
        std::fflush(stderr);
        ::_exit(1);
    }
};

// The quit timer may fire while a window of the program is open (a launch
// handed over meanwhile armed it): the program stays.
TEST_F(ExtrasTest, QuitWaitsWhileAWindowIsOpen)
{
    QuitGuard guard;
    // bye is called while About, then Quick Reference, is open; the guard above ends the test
    // program if either call quits.
    open<WindowAbout>();
    app->bye();
    ImplicitWindow<WindowAbout>::existing()->close();
    settle(30);
    open<introwindow>();
    app->bye();
    ImplicitWindow<introwindow>::existing()->close();
    settle(30);
    // Reaching this line means neither call quit.
    SUCCEED();
}

// ---------------------------------------------------------------------------
// Quick Reference.

TEST_F(ExtrasTest, QuickReferenceTextGrowsWithTheWindow)
{
    introwindow& window = open<introwindow>();
    EXPECT_EQ(window.windowTitle().toStdString(), "Quick Reference");
    const std::string text = introwindow::Instructions();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Instructions() holds no line breaks, so the field lays out the paragraphs: 9 paragraphs with
    // an empty line between each pair give 8 × 2 = 16 newlines.
    EXPECT_EQ(window.EditField1->toPlainText().count(QLatin1Char('\n')), 16) << "nine paragraphs, empty lines between";
    EXPECT_TRUE(window.EditField1->isReadOnly());
    EXPECT_EQ(window.EditField1->geometry(), QRect(20, 133, 560, 318));
    const QRect title = window.StaticText1->geometry();
    // The window grows by 100 by 50; the field must grow by the same amount (560 to 660, 318 to
    // 368) while the title keeps its place.
    window.resize(window.width() + 100, window.height() + 50);
    settle(30);
    EXPECT_EQ(window.EditField1->geometry(), QRect(20, 133, 660, 368));
    EXPECT_EQ(window.StaticText1->geometry(), title);
}

TEST_F(ExtrasTest, FirstRunShowsTheQuickReferenceAfterWritingTheSettings)
{
    // The fixture's settings object is dropped before firstrun is called.
    app->pref.reset();
    // The first run shows the window and goes on at once: the launch's own
    // action does not wait for the user to close it (a window that held the
    // run is closed after a while, so the test ends).
    QTimer::singleShot(5000, [] {
        if (introwindow* window = ImplicitWindow<introwindow>::existing())
            window->close();
    });
    app->firstrun();
    introwindow* shown = ImplicitWindow<introwindow>::existing();
    ASSERT_TRUE(shown && shown->isVisible()) << "the first run showed no Quick Reference";
    EXPECT_FALSE(shown->isModal());
    // The written file must hold the version key and its value, with carriage returns between
    // them.
    EXPECT_NE(readFile(home.configHome() + "/Quillon Preferences").find("version\r1905\r"), std::string::npos);
    shown->close();
    settle(30);
    // A later start finds its version and shows nothing.
    auto later = std::make_unique<App>();
    bool shownAgain = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (introwindow* window = ImplicitWindow<introwindow>::existing(); window && window->isVisible()) {
            shownAgain = true;
            window->close();
        }
    });
    watcher.start(20);
    app.reset();
    later->firstrun();
    // About three watcher ticks fit into the 60 ms.
    settle(60);
    EXPECT_FALSE(shownAgain);
    // The later App becomes the fixture's, so TearDown destroys it; its quit callback is cleared
    // as in SetUp.
    app = std::move(later);
    app->console().byetimer.setCallback({});
}

// ---------------------------------------------------------------------------
// About.

class AboutTest : public ExtrasTest {
protected:
    void SetUp() override
    {
        ExtrasTest::SetUp();
        // https and mailto addresses go to the catcher instead of the desktop, so no real browser
        // or mail program opens.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    }
    void TearDown() override
    {
        // Handlers are removed before the base TearDown closes the windows.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        ExtrasTest::TearDown();
    }
    static void clickAt(WindowAbout& window, QWidget* where)
    {
        // Only a press is sent, 3 pixels in from the widget's corner.
        const QPointF at(3, 3);
        QMouseEvent press(QEvent::MouseButtonPress, at, where->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(where, &press);
        (void)window;
    }
    UrlCatcher catcher;
};

// About shows the build's own version, and no link: the program has no home
// page or mail address that a link could lead to.
TEST_F(AboutTest, ShowsTheProjectVersionAndNoLinkThatLeadsNowhere)
{
    WindowAbout& about = open<WindowAbout>();
    EXPECT_EQ(about.windowTitle().toStdString(), "About this Application");
    EXPECT_EQ(about.StaticText8->text().toStdString(), "A Desktop Trashcan for Linux");
    EXPECT_EQ(about.StaticText9->text().toStdString(), QUILLON_PROJECT_VERSION);
    for (QLabel* label : {about.StaticText2, about.StaticText5, about.webtext, about.mailtext})
        EXPECT_FALSE(label->isVisible()) << label->objectName().toStdString();
    // Clicks on the title label and on the content area must open no address.
    for (QWidget* where : {static_cast<QWidget*>(about.StaticText1), about.centralWidget()})
        clickAt(about, where);
    EXPECT_TRUE(catcher.opened.empty());
}

// ---------------------------------------------------------------------------
// Pictures for the documentation: QUILLON_SCREENSHOT_DIR names the folder
// (docs/); run on a real X server.

TEST_F(ExtrasTest, WindowsDrawAtTheirSize)
{
    // Without the variable, the pictures are still checked but not saved.
    const char* folder = std::getenv("QUILLON_SCREENSHOT_DIR");
    const std::string work = home.path() + "/work";
    run("mkdir -p " + quote(work));
    trashFile(work, "Quarterly report.pdf", 180000);
    trashFile(work, "old notes.txt", 4000);
    // Shows the window, waits 700 ms for it to draw, grabs it and checks the content size. It then
    // samples every second pixel in both directions, a quarter of them, and requires more than
    // four distinct colours.
    const auto shoot = [folder](QWidget& window, QSize area, const char* name) {
        window.show();
        settle(700);
        const QPixmap shot = window.grab();
        // Every window passed here is treated as a QMainWindow.
        EXPECT_EQ(static_cast<QMainWindow&>(window).centralWidget()->size(), area) << name;
        const QImage image = shot.toImage();
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 4u) << name << " drew next to nothing";
        if (folder) {
            EXPECT_TRUE(shot.save(QString::fromUtf8(folder) + QLatin1Char('/') + QLatin1String(name)));
        }
    };
    ExtrasWindow& extras = ImplicitWindow<ExtrasWindow1050>::get();
    // Checked before the shot so the picture shows automatic deletion on.
    extras.AutoDeleteBox->setChecked(true);
    shoot(extras, QSize(268, 472), "extras.png");
    // Two files were trashed above, so "2 Items" shows that showing the window gathered the
    // figures.
    EXPECT_EQ(extras.CountText->text().toStdString(), "2 Items") << "the figures were not gathered on opening";
    shoot(ImplicitWindow<introwindow>::get(), QSize(600, 470), "quickreference.png");
    shoot(ImplicitWindow<WindowAbout>::get(), QSize(250, 325), "about.png");
}

} // namespace

#include "extras_test.moc"
