// SPDX-License-Identifier: GPL-3.0-or-later
// The Authenticate window, the account lookup and the texts the conversation
// relies on. Runs as root: root's su asks no password, so the window's OK
// here checks only the account's group.
#include "AuthTestUsers.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <set>

namespace quillon::test {
namespace {

// The first call to AuthUsers::get registers the environment, so the accounts are made before any
// test runs.
const AuthUsers& users = AuthUsers::get();

// ---------------------------------------------------------------------------
// Texts

struct EscapeCase {
    // name labels the case in test names and in printed parameters.
    const char* name;
    std::string text;
    std::string escaped;
};

// Prints only the case name, so failure output does not dump texts that hold control characters.
void PrintTo(const EscapeCase& c, std::ostream* os)
{
    *os << c.name;
}


class EscapeMeta : public ::testing::TestWithParam<EscapeCase> {};

// Each metacharacter gets a backslash in front of it, and a control character becomes a backslash
// and a letter. For example, backslash-dollar becomes backslash-backslash-backslash-dollar.
TEST_P(EscapeMeta, BackslashesEveryMetacharacter)
{
    EXPECT_EQ(Authorize::EscapeMetaCharacters(GetParam().text), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeMeta,
    ::testing::Values(EscapeCase{"TwoWords", "John Smith", "John\\ Smith"},
                      EscapeCase{"BackslashDollar", "\\$", "\\\\\\$"},
                      EscapeCase{"Quotes", "a\"b'c", "a\\\"b\\'c"},
                      EscapeCase{"Brackets", "<>(){}[]", "\\<\\>\\(\\)\\{\\}\\[\\]"},
                      EscapeCase{"Punctuation", ";|?`#&", "\\;\\|\\?\\`\\#\\&"},
                      EscapeCase{"ControlCharacters", "a\nb\rc\td", "a\\nb\\rc\\td"},
                      // Only the typographic quote step of the path escaping is left out.
                      EscapeCase{"TypographicQuoteUntouched", "it\xe2\x80\x99s", "it\xe2\x80\x99s"},
                      EscapeCase{"Plain", "admin_1.x-y", "admin_1.x-y"}),
    [](const auto& info) { return std::string(info.param.name); });

// Æ and Œ fold to two letters (AE, OE), and Ĳ folds to IJ, so the folded strings are longer than
// the letter counts.
TEST(RemoveInternationalCharacters, FoldsExactlyTheLettersOfTheTable)
{
    const std::string upper = "ÀÁÂÃÄÅĀĄĂÆÇĆČĈĊĎĐÈÉÊËĒĘĚĔĖĜĞĠĢĤĦÌÍÎÏĪĨĬĮİĲĴĶŁĽĹĻĿÑŃŇŅŊÒÓÔÕÖØŌŐŎŒŔŘŖŚŠŞŜȘŤŢŦȚÙÚÛÜŪŮŰŬŨŲŴÝŶŸŹŽŻ";
    const std::string lower = "àáâãäåāąăæçćčĉċďđèéêëēęěĕėƒĝğġģĥħìíîïīĩĭįıĳĵķĸłľĺļŀñńňņŉŋòóôõöøōőŏœŕřŗśšşŝșťţŧțùúûüūůűŭũųŵýÿŷžżź";
    EXPECT_EQ(Authorize::RemoveInternationalCharacters(upper),
              "AAAAAAAAAAECCCCCDDEEEEEEEEEGGGGHHIIIIIIIIIIJJKLLLLLNNNNNJOOOOOOOOOOERRRSSSSSTTTTUUUUUUUUUUWYYYZZZ");
    EXPECT_EQ(Authorize::RemoveInternationalCharacters(lower),
              "aaaaaaaaaaecccccddeeeeeeeeefgggghhiiiiiiiiiijjkklllllnnnnnnooooooooooerrrsssssttttuuuuuuuuuuwyyyzzz");
    // 189 letters, each folded on its own.
    const QString all = QString::fromUtf8(upper + lower);
    // Every letter here fits in one UTF-16 unit, so iterating over the QChars visits each letter
    // exactly once.
    EXPECT_EQ(all.size(), 189);
    for (const QChar letter : all) {
        // Checking each letter alone catches a letter left unfolded that the whole-string
        // comparison could miss.
        const std::string one = QString(letter).toStdString();
        EXPECT_NE(Authorize::RemoveInternationalCharacters(one), one) << one;
    }
}

TEST(RemoveInternationalCharacters, LeavesEverythingElse)
{
    // Letters outside the table, non-Latin script and invalid UTF-8 bytes all come back unchanged.
    for (const char* text : {"ß", "ð", "Ð", "þ", "Þ", "ſ", "plain ASCII 123", "日本", "\xff\xfe"})
        EXPECT_EQ(Authorize::RemoveInternationalCharacters(text), std::string(text));
    EXPECT_EQ(Authorize::RemoveInternationalCharacters("René Straße"), "Rene Straße");
}

struct GroupCase {
    const char* name;
    std::vector<std::string> existing;
    std::string chosen;
};

void PrintTo(const GroupCase& c, std::ostream* os)
{
    *os << c.name;
}


class AdministratorsGroupChoice : public ::testing::TestWithParam<GroupCase> {};

// The order of the list does not matter: sudo is taken before wheel, and wheel before admin. Names
// must match exactly, and none found gives an empty name.
TEST_P(AdministratorsGroupChoice, TakesTheFirstOfSudoWheelAdmin)
{
    EXPECT_EQ(AdministratorsGroup(GetParam().existing), GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdministratorsGroupChoice,
    ::testing::Values(GroupCase{"AllThree", {"admin", "wheel", "sudo"}, "sudo"},
                      GroupCase{"WheelAndAdmin", {"admin", "wheel"}, "wheel"},
                      GroupCase{"AdminOnly", {"users", "admin"}, "admin"},
                      GroupCase{"None", {"users", "staff"}, ""},
                      GroupCase{"CaseMatters", {"Sudo", "WHEEL"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The argument-free forms read the machine's own groups. The marker has the gid(name) form that id
// prints.
TEST(AdministratorsGroupChoice, HereItIsSudo)
{
    if (!::getgrnam("sudo"))
        GTEST_SKIP() << "no group sudo";
    EXPECT_EQ(AdministratorsGroup(), "sudo");
    EXPECT_EQ(AdministratorsIdMarker(), std::to_string(::getgrnam("sudo")->gr_gid) + "(sudo)");
}

struct ResultCase {
    const char* name;
    std::string transcript;
    std::string result;
};

void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.name;
}


class SudoResultText : public ::testing::TestWithParam<ResultCase> {};

// The transcript is split at each "exit", in any case, and the next-to-last piece is taken. For
// example, "cmd ; exit ; exit\nhello\nexit\n" gives "\nhello\n". A piece that is only a line feed
// or return becomes "Done", and text without "exit" comes back whole.
TEST_P(SudoResultText, IsTheNextToLastExitField)
{
    // Authorize is a widget, so it needs a QApplication first.
    ensureApplication();
    Authorize auth;
    auth.SudoResult = GetParam().transcript;
    EXPECT_EQ(auth.GetSudoResult(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SudoResultText,
    ::testing::Values(ResultCase{"NoExit", "Error:  Shell timed out.", "Error:  Shell timed out."},
                      ResultCase{"LoneLineFeed", "cmd ; exit ; exit\nexit\n", "Done"},
                      ResultCase{"MiddleField", "a exit b exit c", " b "},
                      ResultCase{"Done", "cmd ; exit\nexit", "Done"},
                      ResultCase{"DoneWithReturn", "cmd ; exit\rexit", "Done"},
                      ResultCase{"Output", "cmd ; exit ; exit\nhello\nexit\n", "\nhello\n"},
                      ResultCase{"AnyCase", "cmd ; EXIT\nhi\nExit", "\nhi\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ciphers, DecipherToExactlyTheInputAndAreDeterministic)
{
    for (const std::string& text : {std::string(), std::string("a"), std::string("admin"),
                                   std::string("12345678"), std::string("Adm 'pw\" $HOME 1 ünïcödé"),
                                   std::string("nul\0inside\xff", 11), std::string(300, 'x')}) {
        // For each text, the test checks that deciphering gives it back exactly, that ciphering
        // the same text again gives the same output, and that the output is a single line of
        // Base64.
        const std::string sealed = Authorize::zDoEncryptCredentials(text);
        EXPECT_EQ(Authorize::zDoDecryptCredentials(sealed), text);
        EXPECT_EQ(Authorize::zDoEncryptCredentials(text), sealed);
        EXPECT_EQ(sealed.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos)
            << "one line of Base64";
        // Skipped for the empty text, because find of an empty string always succeeds.
        if (!text.empty()) {
            EXPECT_EQ(sealed.find(text), std::string::npos);
        }
    }
    EXPECT_NE(Authorize::zDoEncryptCredentials("admin"), Authorize::zDoEncryptCredentials("admim"));
    // Text that is not our cipher text deciphers to nothing, never to garbage that crashes.
    for (const char* bad : {"", "not base64 !!", "AAAA", "QUJDREVGR0g="})
        EXPECT_EQ(Authorize::zDoDecryptCredentials(bad), "");
}

// ---------------------------------------------------------------------------
// Account lookup, with real accounts

class AccountLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the accounts there is nothing to look up. The application is needed for the
        // Authorize widget.
        QUILLON_SKIP_WITHOUT_ACCOUNTS();
        ensureApplication();
    }
    // Types the text into a fresh window's name field and returns what lGetShortname makes of it.
    std::string shortNameFor(const std::string& typed)
    {
        Authorize auth;
        auth.Namefield->setText(QString::fromStdString(typed));
        return auth.lGetShortname();
    }
};

// A login name or a full name (given to useradd with ",,," appended) both map to the login name. A
// name matching no account comes back escaped as EscapeMetaCharacters does it, and case counts.
TEST_F(AccountLookup, TurnsWhatWasTypedIntoAShortName)
{
    const AuthAccount& admin = users.admin;
    EXPECT_EQ(shortNameFor(admin.name), admin.name);
    EXPECT_EQ(shortNameFor(admin.fullName), admin.name);
    EXPECT_EQ(shortNameFor(users.ordinary.fullName), users.ordinary.name);
    EXPECT_EQ(shortNameFor("root"), "root");
    // Names are compared exactly: another case is no match and goes on as typed.
    std::string shouted = admin.name;
    for (char& c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(shortNameFor(shouted), shouted);
    EXPECT_EQ(shortNameFor("Nobody Known $x"), "Nobody\\ Known\\ \\$x");
}

// An account listed earlier whose full name spells a later account's login
// name: typing that login name still means the later account.
TEST_F(AccountLookup, LoginNameWinsOverAnEarlierFullNameThatSpellsIt)
{
    // The test depends on the administrator being listed before the ordinary account in getent
    // passwd, which the assertion checks first.
    const AuthAccount& earlier = users.admin;
    const AuthAccount& later = users.ordinary;
    const std::string listing = "\n" + run("getent passwd").output;
    ASSERT_LT(listing.find("\n" + earlier.name + ":"), listing.find("\n" + later.name + ":"))
        << "the accounts are listed in another order";
    // Sets the earlier account's full name to the later one's login name. The guard puts the
    // original back when the test returns, also when an assertion below ends it early.
    ASSERT_EQ(run("usermod -c " + quote(later.name + ",,,") + " " + quote(earlier.name)).status, 0);
    struct FullNameBack {
        const AuthAccount& account;
        ~FullNameBack() { run("usermod -c " + quote(account.fullName + ",,,") + " " + quote(account.name)); }
    } back{earlier};

    EXPECT_EQ(shortNameFor(later.name), later.name);
    EXPECT_EQ(shortNameFor(later.fullName), later.name);
}

// ---------------------------------------------------------------------------
// The window

class AuthenticateWindow : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
};

TEST_F(AuthenticateWindow, HasItsControlsWhereTheyBelong)
{
    Authorize auth;
    EXPECT_EQ(auth.windowTitle(), "Authenticate");
    // The window starts hidden, with no close, minimise or maximise buttons, and a password
    // timeout of 300000 ms.
    EXPECT_EQ(auth.size(), QSize(420, 176));
    EXPECT_FALSE(auth.isVisible());
    EXPECT_FALSE(auth.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(auth.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(auth.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(auth.PasswordTimeout, 300000);

    struct Control {
        QWidget* widget;
        QRect frame;
        QString text;
    };
    // DetailsField starts at y 178, below the closed height of 176, so it shows only once the
    // window grows to 225 with its details open.
    const std::vector<Control> controls = {
        {auth.StaticText1, {78, 26, 321, 20}, "An Administrator's name and password are required."},
        {auth.StaticText2, {35, 67, 52, 20}, "Name:"},
        {auth.Namefield, {99, 68, 301, 22}, ""},
        {auth.StaticText3, {21, 99, 66, 20}, "Password:"},
        {auth.PasswordField, {99, 102, 301, 22}, ""},
        {auth.OkayButton, {330, 141, 69, 20}, "OK"},
        {auth.CancelButton, {249, 141, 69, 20}, "Cancel"},
        {auth.Canvas1, {20, 14, 32, 32}, ""},
        {auth.StaticText4, {46, 141, 60, 20}, "Details"},
        {auth.DisclosureTriangle1, {21, 144, 12, 12}, ""},
        {auth.DetailsField, {20, 178, 380, 40}, "*"},
    };
    // Text is read by widget type. The canvas and the triangle have no text, so they compare as
    // empty.
    for (const auto& control : controls) {
        EXPECT_EQ(control.widget->geometry(), control.frame) << control.widget->metaObject()->className();
        QString text;
        if (auto* label = qobject_cast<QLabel*>(control.widget))
            text = label->text();
        else if (auto* field = qobject_cast<QLineEdit*>(control.widget))
            text = field->text();
        else if (auto* button = qobject_cast<QPushButton*>(control.widget))
            text = button->text();
        EXPECT_EQ(text, control.text);
    }
    EXPECT_EQ(auth.PasswordField->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(auth.OkayButton->isDefault());
    EXPECT_EQ(auth.StaticText2->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(auth.StaticText3->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_FALSE(auth.DisclosureTriangle1->isChecked());
    EXPECT_FALSE(auth.ResetTimer->isActive());
}

TEST_F(AuthenticateWindow, DetailsShowTheProgramAndTheCommand)
{
    Authorize auth;
    auth.DetailsCommand = "rm -r /tmp/a\\ b <b>not bold</b>";
    auth.DisclosureTriangle1->setChecked(true);
    // The details text is the pid, two spaces, the application name, a blank line, then
    // /usr/bin/sudo and the command. Plain-text format shows <b> literally.
    EXPECT_EQ(auth.height(), 225);
    EXPECT_EQ(auth.DetailsField->text().toStdString(),
              std::to_string(::getpid()) + "  " + Authorize::lGetMyApplicationName() +
                  "\n\n/usr/bin/sudo rm -r /tmp/a\\ b <b>not bold</b>");
    EXPECT_EQ(auth.DetailsField->textFormat(), Qt::PlainText);
    auth.DisclosureTriangle1->setChecked(false);
    EXPECT_EQ(auth.height(), 176);

    // A click on "Details" works the triangle.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(auth.StaticText4, &press);
    EXPECT_TRUE(auth.DisclosureTriangle1->isChecked());
    EXPECT_EQ(auth.height(), 225);
    // Logging out closes it.
    auth.DeAuthorize();
    EXPECT_FALSE(auth.DisclosureTriangle1->isChecked());
    EXPECT_EQ(auth.height(), 176);
}

TEST_F(AuthenticateWindow, SetTimeOutStartsTheIdleTimer)
{
    Authorize auth;
    // The argument is in seconds: 7 becomes a 7000 ms single-shot timer, and 0 stops the timer.
    auth.SetTimeOut(7);
    EXPECT_EQ(auth.PasswordTimeout, 7000);
    EXPECT_TRUE(auth.ResetTimer->isActive());
    EXPECT_EQ(auth.ResetTimer->interval(), 7000);
    EXPECT_TRUE(auth.ResetTimer->isSingleShot());
    auth.SetTimeOut(0);
    EXPECT_FALSE(auth.ResetTimer->isActive());
}

// Delivers a press and a release directly to the widget, without going through the window system.
void pressKey(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

TEST_F(AuthenticateWindow, ReturnLogsInAndEscapeCancels)
{
    QUILLON_SKIP_WITHOUT_ACCOUNTS();
    Authorize& auth = ImplicitWindow<Authorize>::get();
    bool returnWorked = false;
    // GetLogin returns only once the window has been answered, so the typing is scheduled
    // beforehand on a timer. As root, su asks for no password, so any password text works.
    QTimer::singleShot(100, [&] {
        auth.Namefield->setText(QString::fromStdString(users.admin.name));
        auth.PasswordField->setText("whatever root types");
        pressKey(auth.PasswordField, Qt::Key_Return);
        returnWorked = true;
    });
    auth.GetLogin();
    EXPECT_TRUE(returnWorked);
    EXPECT_FALSE(auth.isVisible());
    EXPECT_TRUE(auth.Ready) << "root's su asks nothing; the administrator is in sudo";
    EXPECT_EQ(auth.LoginName, users.admin.name);
    // After a login, the password field is cleared and the idle timer is running.
    EXPECT_TRUE(auth.PasswordField->text().isEmpty());
    EXPECT_TRUE(auth.ResetTimer->isActive());

    // Escape cancels: Ready is off and the login name is reset to "*".
    QTimer::singleShot(100, [&] { pressKey(auth.PasswordField, Qt::Key_Escape); });
    auth.GetLogin();
    EXPECT_FALSE(auth.isVisible());
    EXPECT_FALSE(auth.Ready);
    EXPECT_EQ(auth.LoginName, "*");
    // The window from ImplicitWindow outlives this test, so it is closed here.
    auth.close();
}

// A picture of the window with its details open, for the documentation:
// QUILLON_AUTH_SCREENSHOT names the file; run on a real X server.
// The window with its details open draws at its full size. With
// QUILLON_AUTH_SCREENSHOT set, the picture is also kept there (docs/).
TEST_F(AuthenticateWindow, Screenshot)
{
    const char* file = std::getenv("QUILLON_AUTH_SCREENSHOT");
    Authorize auth;
    auth.DetailsCommand = "rm -r /home/ann/Old\\ Projects/build\\ \\(copy\\)";
    auth.Namefield->setText("Ann Example");
    auth.PasswordField->setText("secret");
    auth.DisclosureTriangle1->setChecked(true);
    auth.show();
    QElapsedTimer timer;
    timer.start();
    // Handles events for 1.5 seconds so that the window is shown and painted before it is grabbed.
    while (timer.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QPixmap shot = auth.grab();
    // Dividing by the device pixel ratio compares logical sizes, so a scaled screen still matches
    // 420×225.
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(420, 225));
    EXPECT_FALSE(shot.toImage().allGray()) << "the window drew nothing but grey";
    // The picture is saved only when QUILLON_AUTH_SCREENSHOT names a file.
    if (file) {
        EXPECT_TRUE(shot.save(QString::fromUtf8(file)));
    }
    auth.hide();
}

} // namespace
} // namespace quillon::test
