// SPDX-License-Identifier: GPL-3.0-or-later
// The Authenticate window: its controls, the modal showing, OK and Cancel,
// the details area and the idle timer that forgets the login.
#include "auth/Authorize.h"

#include "platform/LibraryModule.h"
#include "ui/Pictures.h"
#include "ui/ShownText.h"
#include "platform/Text.h"
#include "platform/Shell.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <string.h>
#include <sys/prctl.h>

namespace quillon {

namespace {

constexpr int windowWidth = 420;
constexpr int closedHeight = 176;
constexpr int openHeight = 225;

// The canvas shows the program's picture as its backdrop and draws nothing else.
class PictureCanvas : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QPixmap& picture = Pictures::Quillon32();
        if (!picture.isNull())
            painter.drawPixmap(rect(), picture);
    }
};

QLabel* label(QWidget* parent, const char* text, QRect frame, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setGeometry(frame);
    l->setAlignment(alignment | Qt::AlignVCenter);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

Authorize::Authorize()
{
    setWindowTitle(QStringLiteral("Authenticate"));
    // A movable modal dialog: a title bar, and no close, minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setFixedSize(windowWidth, closedHeight);

    StaticText1 = label(this, "An Administrator's name and password are required.", {78, 26, 321, 20});
    StaticText2 = label(this, "Name:", {35, 67, 52, 20}, Qt::AlignRight);
    Namefield = new QLineEdit(this);
    Namefield->setGeometry(99, 68, 301, 22);
    StaticText3 = label(this, "Password:", {21, 99, 66, 20}, Qt::AlignRight);
    PasswordField = new QLineEdit(this);
    PasswordField->setGeometry(99, 102, 301, 22);
    PasswordField->setEchoMode(QLineEdit::Password);
    setTabOrder(Namefield, PasswordField);
    // Each field is named by its label, for the keyboard and screen readers.
    StaticText2->setBuddy(Namefield);
    StaticText3->setBuddy(PasswordField);
    Namefield->setAccessibleName(QStringLiteral("Name"));
    PasswordField->setAccessibleName(QStringLiteral("Password"));

    OkayButton = new QPushButton(QStringLiteral("OK"), this);
    OkayButton->setGeometry(330, 141, 69, 20);
    OkayButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setGeometry(249, 141, 69, 20);
    CancelButton->setAutoDefault(false);
    connect(OkayButton, &QPushButton::clicked, this, [this] { OkayButton_Action(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Action(); });

    ResetTimer = new QTimer(this);
    ResetTimer->setInterval(1000);
    ResetTimer->setSingleShot(true);
    connect(ResetTimer, &QTimer::timeout, this, [this] { ResetTimer_Action(); });

    Canvas1 = new PictureCanvas(this);
    Canvas1->setGeometry(20, 14, 32, 32);

    StaticText4 = label(this, "Details", {46, 141, 60, 20});
    StaticText4->installEventFilter(this);
    DisclosureTriangle1 = new QToolButton(this);
    DisclosureTriangle1->setGeometry(21, 144, 12, 12);
    DisclosureTriangle1->setCheckable(true);
    DisclosureTriangle1->setAutoRaise(true);
    DisclosureTriangle1->setArrowType(Qt::RightArrow);
    DisclosureTriangle1->setFocusPolicy(Qt::NoFocus);
    connect(DisclosureTriangle1, &QToolButton::toggled, this, [this] { DisclosureTriangle1_Action(); });

    DetailsField = label(this, "*", {20, 178, 380, 40});
    DetailsField->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DetailsField->setWordWrap(true);

    // Event_Open
    PasswordTimeout = 300000;
    // Namefield_Open
    Namefield->setFocus();
}

Authorize::~Authorize()
{
    ::explicit_bzero(Password.data(), Password.size());
}

void Authorize::keepPasswordsFromOtherProcesses()
{
    // Not undone when the password is wiped: copies of what was typed (the
    // text field's own) may outlive the wiping of ours.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void Authorize::GetLogin()
{
    keepPasswordsFromOtherProcesses();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    setWindowModality(Qt::ApplicationModal);
    // Our own loop rather than exec(): exec() deletes a dialog marked to be
    // deleted on close, and this one must outlive every login.
    QPointer<Authorize> self(this);
    QEventLoop loop;
    show();
    raise();
    activateWindow();
    while (self && isVisible())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

void Authorize::OkayButton_Action()
{
    ::explicit_bzero(Password.data(), Password.size());
    QByteArray typed = PasswordField->text().toUtf8();
    Password.assign(typed.constData(), static_cast<size_t>(typed.size()));
    ::explicit_bzero(typed.data(), static_cast<size_t>(typed.size()));
    LoginName = lGetShortname();
    const unsigned cancels = m_cancels;
    const int32_t code = ValidatePassword(LoginName, Password);
    // Cancel during the check has already forgotten the login and hidden the window.
    if (static_cast<LoginCheck>(code) == LoginCheck::Cancelled || cancels != m_cancels)
        return;
    Ready = static_cast<LoginCheck>(code) == LoginCheck::Valid;
    if (Ready) {
        PasswordField->clear();
        SetResetTimer();
        Namefield->setFocus();
        hide();
        return;
    }
    DoBadPass(code);
    // The window stays for another try; the next activation refills the
    // name and empties the password. Without an activation (no window
    // manager) the password is emptied here.
    if (isVisible())
        Event_Activate();
}

void Authorize::CancelButton_Action()
{
    ++m_cancels;
    Namefield->setFocus();
    DeAuthorize();
    hide();
}

void Authorize::ResetTimer_Action()
{
    DeAuthorize();
}

void Authorize::SetTimeOut(int32_t seconds)
{
    stopResetTimer();
    PasswordTimeout = seconds * 1000;
    SetResetTimer();
}

void Authorize::SetResetTimer()
{
    MyPID.clear();
    if (PasswordTimeout > 0) {
        ResetTimer->setInterval(PasswordTimeout);
        ResetTimer->start();
    } else {
        ResetTimer->stop();
    }
}

void Authorize::stopResetTimer()
{
    if (ResetTimer)
        ResetTimer->stop();
}

bool Authorize::StaticText4_MouseDown()
{
    DisclosureTriangle1->setChecked(!DisclosureTriangle1->isChecked());
    return false;
}

void Authorize::DisclosureTriangle1_Action()
{
    if (DisclosureTriangle1->isChecked()) {
        DisclosureTriangle1->setArrowType(Qt::DownArrow);
        setFixedSize(windowWidth, openHeight);
        // Line ends of this system: the program's own CR would not break the line.
        const std::string text = std::to_string(lGetMyApplicationPID()) + "  " + lGetMyApplicationName() + "\n\n" +
                                 "/usr/bin/sudo " + DetailsCommand;
        DetailsField->setText(Text::display(text));
    } else {
        DisclosureTriangle1->setArrowType(Qt::RightArrow);
        setFixedSize(windowWidth, closedHeight);
    }
}

bool Authorize::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate) {
        const bool handled = QDialog::event(e);
        Event_Activate();
        return handled;
    }
    return QDialog::event(e);
}

bool Authorize::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == StaticText4 && e->type() == QEvent::MouseButtonPress) {
        StaticText4_MouseDown();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void Authorize::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        CancelButton->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void Authorize::closeEvent(QCloseEvent* e)
{
    Event_Close();
    if (m_running) {
        // A command of ours is still on the stack below this event: the
        // window must outlive it. Its shell was ended above, so the run
        // returns at once, as failed; the window only hides meanwhile.
        e->ignore();
        hide();
        return;
    }
    // Event_CancelClose always allows the close.
    e->accept();
}

void Authorize::Event_Close()
{
    // A sudo stage cut short by the window closing leaves no shell behind.
    if (MyPID.empty())
        return;
    Shell shell;
    shell.WorkingFolder = "/";   // our own folder may be gone
    shell.Execute("kill " + MyPID);
}

} // namespace quillon
