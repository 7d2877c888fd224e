// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/OptionDialog.h"

#include "platform/System.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>
#include <functional>

namespace quillon {
namespace {

constexpr int designWidth = 304;
constexpr int designHeight = 99;
const QRect buttonDesignFrame(224, 69, 69, 20);
const QRect iconDesignFrame(10, 10, 42, 42);
const QRect textDesignFrame(62, 13, 229, 45);
const char* const systemFontName = "System";
constexpr int systemFontSize = 12;

QString utf8Text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

bool sameName(const std::string& name, const char* expected)
{
    return utf8Text(name).compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

QFont fontFor(const std::string& name, int size, bool bold, bool italic, bool underline)
{
    QFont font = name.empty() || sameName(name, systemFontName) ? OptionDialog::systemFont()
                                                                 : QFont(utf8Text(name));
    font.setPointSize(size);
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

// CR, LF and CR LF each end a line of a message.
QString withLineFeeds(QString message)
{
    message.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    message.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return message;
}

// Lays the text out in lines of at most width pixels, breaking between
// words where it can and anywhere where it must; returns the height used.
int layoutText(const QString& message, const QFont& font, int width,
               const std::function<void(QTextLayout&, qreal)>& draw = {})
{
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = 0;
    for (const QString& paragraph : withLineFeeds(message).split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += QFontMetrics(font).lineSpacing();
        }
        layout.endLayout();
        if (draw)
            draw(layout, y);
    }
    return static_cast<int>(std::ceil(y));
}

// A word (a run without white space) wider than this many lines of the text,
// a path thousands of bytes long, is shown with its middle left out; a path
// with a name of the longest a file system allows still shows whole.
constexpr int kLongestWordLines = 16;
constexpr QChar kEllipsis(u'\u2026');

// The message as the text of width pixels shows it, at most maxHeight
// tall: a word wider than kLongestWordLines lines loses its middle, and a
// message still too tall (a long path with spaces) its middle lines.
QString shownMessage(const QString& message, const QFont& font, int width, int maxHeight)
{
    const QFontMetrics metrics(font);
    // Half a line to spare: a word wrapped anywhere loses part of a letter's width a line.
    const int longestWord = kLongestWordLines * width - width / 2;
    QString shown;
    for (qsizetype at = 0; at < message.size();) {
        qsizetype end = at;
        const bool space = message[at].isSpace();
        while (end < message.size() && message[end].isSpace() == space)
            ++end;
        const QString run = message.mid(at, end - at);
        shown += !space && metrics.horizontalAdvance(run) > longestWord
                     ? metrics.elidedText(run, Qt::ElideMiddle, longestWord)
                     : run;
        at = end;
    }
    const int lineHeight = metrics.lineSpacing();
    if (maxHeight < 3 * lineHeight || layoutText(shown, font, width) <= maxHeight)
        return shown;
    // Where each line starts in the text as laid out (line ends as LF).
    shown = withLineFeeds(shown);
    std::vector<qsizetype> lineStarts;
    qsizetype paragraphStart = 0;
    layoutText(shown, font, width, [&](QTextLayout& layout, qreal) {
        for (int i = 0; i < layout.lineCount(); ++i)
            lineStarts.push_back(paragraphStart + layout.lineAt(i).textStart());
        paragraphStart += layout.text().size() + 1;
    });
    const int kept = maxHeight / lineHeight - 1;   // and the line of the ellipsis
    const int head = (kept + 1) / 2;
    QString before = shown.left(lineStarts[std::size_t(head)]);
    while (!before.isEmpty() && before.back().isSpace())
        before.chop(1);
    const QString after = shown.mid(lineStarts[lineStarts.size() - std::size_t(kept - head)]);
    return before + QLatin1Char('\n') + kEllipsis + QLatin1Char('\n') + after;
}

// The whole message for the tooltip of a text that left part of it out: a
// tooltip wraps only at spaces, so a long path may also wrap after each "/"
// and within a long name.
QString wholeMessageTip(const QString& message)
{
    constexpr QChar kMayBreak(u'\u200B');
    QString breakable;
    int sinceBreak = 0;
    for (const QChar c : withLineFeeds(message)) {
        breakable += c;
        sinceBreak = c.isSpace() ? 0 : sinceBreak + 1;
        if (c == QLatin1Char('/') || sinceBreak >= 40) {
            breakable += kMayBreak;
            sinceBreak = 0;
        }
    }
    return Qt::convertFromPlainText(breakable, Qt::WhiteSpaceNormal);
}

// Colour icons are looked up by number among the program's own resources;
// it ships none on this platform, so nothing is ever found.
QPixmap colourIconResource(int /*id*/) { return {}; }

int leadingNumber(const std::string& name)
{
    std::size_t end = 0;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9')
        ++end;
    return end == 0 ? 0 : utf8Text(name.substr(0, std::min<std::size_t>(end, 9))).toInt();
}

} // namespace

OptionButton::OptionButton(OptionDialog* dialog, int index)
    : QPushButton(dialog), m_index(index)
{
    setGeometry(buttonDesignFrame);
    setCaption("Whatever");
    setFont(OptionDialog::systemFont());
    // Return presses the default button whichever button has the focus.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, dialog, [dialog, this] { dialog->OptionButton_Action(this); });
}

void OptionButton::setCaption(const std::string& caption)
{
    m_caption = caption;
    // "&" would mark a shortcut letter on a button face.
    setText(utf8Text(caption).replace(QLatin1Char('&'), QLatin1String("&&")));
}

IconCanvasWidget::IconCanvasWidget(OptionDialog* dialog) : QWidget(dialog), m_dialog(dialog) {}

void IconCanvasWidget::paintEvent(QPaintEvent*)
{
    QPainter g(this);
    m_dialog->IconCanvas_Paint(this, g);
}

StaticText::StaticText(QWidget* parent) : QWidget(parent) {}

void StaticText::setText(const QString& text)
{
    m_text = text;
    update();
}

void StaticText::paintEvent(QPaintEvent*)
{
    QPainter g(this);
    // The desktop's text colour: readable on its window colour, dark or light.
    g.setPen(palette().color(QPalette::WindowText));
    layoutText(m_text, font(), width(), [&g](QTextLayout& layout, qreal) { layout.draw(&g, QPointF(0, 0)); });
}

OptionDialog::OptionDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Your Call"));
    setModal(true);
    setFixedSize(designWidth, designHeight);
    setFont(systemFont());

    m_buttons.push_back(new quillon::OptionButton(this, 0));

    m_iconCanvas = new IconCanvasWidget(this);
    m_iconCanvas->setGeometry(iconDesignFrame);

    m_messageText = new StaticText(this);
    m_messageText->setGeometry(textDesignFrame);
    m_messageText->setFont(systemFont());
    m_messageText->setText(QStringLiteral("Your message should be here."));
}

OptionDialog::~OptionDialog() = default;

QFont OptionDialog::systemFont()
{
    // The desktop's own font family, at the size the dialog's layout is made for.
    QFont font = QApplication::font();
    font.setPointSize(systemFontSize);
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    return font;
}

quillon::OptionButton* OptionDialog::OptionButton(int index) const
{
    return index >= 0 && index < OptionButtonCount() ? m_buttons[std::size_t(index)] : nullptr;
}

void OptionDialog::OptionButton_Action(quillon::OptionButton* button)
{
    ButtonPushed = button->caption();
    hide();
}

void OptionDialog::IconCanvas_Paint(QWidget* canvas, QPainter& g)
{
    QStyle::StandardPixmap kind;
    if (sameName(MyIcon, "Note"))
        kind = QStyle::SP_MessageBoxInformation;
    else if (sameName(MyIcon, "Stop"))
        kind = QStyle::SP_MessageBoxCritical;
    else if (sameName(MyIcon, "Caution"))
        kind = QStyle::SP_MessageBoxWarning;
    else if (MyIcon == "NoGot") {
        const QFont font = fontFor("Geneva", 9, true, false, false);
        const QFontMetrics metrics(font);
        g.setFont(font);
        g.setPen(canvas->palette().color(QPalette::WindowText));
        // First baseline one line height down, as the text is drawn from there.
        const QRect box(1, metrics.lineSpacing() - metrics.ascent(), 30, canvas->height());
        g.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QStringLiteral("Oops! No Icon"));
        return;
    } else {
        if (!TheIcon.isNull())
            g.drawPixmap(0, 0, TheIcon);
        return;
    }
    const int size = canvas->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, canvas);
    g.drawPixmap(0, 0, canvas->style()->standardIcon(kind, nullptr, canvas).pixmap(size, size));
}

std::string OptionDialog::Ask(const std::string& message, const std::string& icon,
                              const std::string& buttons, const std::string& title, bool sound)
{
    // A question that arrives while this one is still waiting (a later
    // launch's event in the nested loop) gets a window of its own.
    if (isVisible()) {
        auto* another = new OptionDialog();
        another->setAttribute(Qt::WA_DeleteOnClose);
        return another->Ask(message, icon, buttons, title, sound);
    }
    MyMessage = message;
    MyIcon = icon;
    MyButtons = buttons;
    setWindowTitle(utf8Text(title));

    SetupButtons();
    SetupIcon();
    SetupText();

    if (sound)
        sys::Beep();

    // exec() would delete a delete-on-close dialog before the answer is read.
    const bool deleteOnClose = testAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_DeleteOnClose, false);
    exec();
    const std::string answer = ButtonPushed;
    close();
    if (deleteOnClose)
        delete this;
    return answer;
}

void OptionDialog::SetupButtons()
{
    quillon::OptionButton* first = m_buttons.front();
    if (MyButtons.empty()) {
        first->setCaption("Error!");
        return;
    }

    std::size_t start = 0;
    for (int k = 0;; ++k) {
        const std::size_t bar = MyButtons.find('|', start);
        std::string field = MyButtons.substr(start, bar == std::string::npos ? std::string::npos : bar - start);

        quillon::OptionButton* button = first;
        if (k > 0) {
            button = new quillon::OptionButton(this, k);
            m_buttons.push_back(button);
        }
        while (field.size() >= 2 && field[1] == ':') {
            const char flag = field[0];
            if (flag == 'D' || flag == 'd') {
                if (m_defaultButton)
                    m_defaultButton->setDefault(false);
                m_defaultButton = button;
                button->setDefault(true);
            } else if (flag == 'C' || flag == 'c') {
                m_cancelButton = button;
            }
            field.erase(0, 2);
        }
        button->setCaption(field);

        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }

    int h = TextHeight(systemFontName, systemFontSize, false, false, false) + 6;
    if (first->height() > h)
        h = first->height();

    int x = width();
    for (quillon::OptionButton* button : m_buttons) {
        const int w = StringWidth(button->caption(), systemFontName, systemFontSize, false, false) + 24;
        const int buttonWidth = std::max(button->width(), w);
        const int left = x - buttonWidth - 12;
        button->setGeometry(left, height() - h - 12, buttonWidth, h);
        x = left;
    }

    if (x < 12)
        setWindowSize(width() + std::abs(x) + 12, height());
}

void OptionDialog::SetupIcon()
{
    m_iconCanvas->setGeometry(iconDesignFrame);
    if (MyIcon.empty()) {
        m_iconCanvas->hide();
        return;
    }
    m_iconCanvas->show();
    if (sameName(MyIcon, "Note") || sameName(MyIcon, "Stop") || sameName(MyIcon, "Caution"))
        return;

    TheIcon = colourIconResource(leadingNumber(MyIcon));
    if (!TheIcon.isNull())
        TheIcon.setMask(TheIcon.createMaskFromColor(Qt::white));
    else
        MyIcon = "NoGot";
}

void OptionDialog::SetupText()
{
    const int left = m_iconCanvas->isHidden() ? 10 : m_iconCanvas->x() + m_iconCanvas->width() + 10;
    const int textWidth = width() - left - 10;
    int textHeight = m_iconCanvas->height();

    const int w = StringWidth(MyMessage, systemFontName, systemFontSize, false, false);
    const QString message = utf8Text(MyMessage);
    const int lineEnds = int(message.count(QLatin1Char('\r')) + message.count(QLatin1Char('\n')) -
                             message.count(QLatin1String("\r\n")));
    const int lines = int(std::ceil(double(w) / double(textWidth))) + lineEnds;
    int needed = TextHeight(systemFontName, systemFontSize, false, false, false) * lines;
    // Wrapping between words can take a line more than the measured width
    // suggests; the whole message must show.
    needed = std::max(needed, layoutText(message, m_messageText->font(), textWidth));
    // The buttons stay on the screen whatever the message: its title bar
    // and frame aside, the window is at most as tall as the screen.
    const int frame = 2 * style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int mostText = (screen() ? screen()->availableGeometry().height() : 0) - frame -
                         m_buttons.front()->height() - 30;
    const QString shown = shownMessage(message, m_messageText->font(), textWidth, mostText);
    if (shown != message)
        needed = layoutText(shown, m_messageText->font(), textWidth);
    if (textHeight < needed)
        textHeight = needed;
    m_messageText->setGeometry(left, 10, textWidth, textHeight);

    setWindowSize(width(), textHeight + m_buttons.front()->height() + 30);
    m_messageText->setText(shown);
    m_messageText->setToolTip(shown != message ? wholeMessageTip(message) : QString());
    // A screen reader reads the question with the dialog, not only its buttons.
    m_messageText->setAccessibleName(message);
    setAccessibleDescription(message);
}

int OptionDialog::StringWidth(const std::string& str, const std::string& font, int size, bool bold,
                              bool italic) const
{
    return QFontMetrics(fontFor(font, size, bold, italic, false)).horizontalAdvance(utf8Text(str));
}

int OptionDialog::TextHeight(const std::string& font, int size, bool bold, bool italic,
                             bool underline) const
{
    return QFontMetrics(fontFor(font, size, bold, italic, underline)).lineSpacing();
}

void OptionDialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (m_defaultButton)
            m_defaultButton->click();
        return;
    }
    const bool ctrlPeriod = key == Qt::Key_Period && (event->modifiers() & Qt::ControlModifier);
    if (key == Qt::Key_Escape || ctrlPeriod) {
        if (m_cancelButton)
            m_cancelButton->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void OptionDialog::reject()
{
    if (m_cancelButton)
        m_cancelButton->click();
}

void OptionDialog::setWindowSize(int newWidth, int newHeight)
{
    const int dw = newWidth - width();
    const int dh = newHeight - height();
    setFixedSize(newWidth, newHeight);
    for (quillon::OptionButton* button : m_buttons)
        button->move(button->x() + dw, button->y() + dh);
}

} // namespace quillon
