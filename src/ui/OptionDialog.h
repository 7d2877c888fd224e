// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's one confirmation and alert box. Ask lays the dialog out to
// fit the message and the buttons, runs it modally and returns the caption
// of the button pressed. Reach it through its one instance, which Ask
// closes, so that every question starts from a fresh window:
//     ImplicitWindow<OptionDialog>::get().Ask(message, "Stop", "D:Cancel|Delete", "Quillon Alert", true)
//
// The button string is a list of fields separated by "|". Each field
// may start with flags, each a letter and a colon: "D:" marks the default
// button (Return and Enter press it), "C:" the cancel button (Escape and
// Ctrl+period press it); either case, either order, other letters are
// dropped. The rest is the caption, exactly as written. The first field is
// the rightmost button.
#include <QDialog>
#include <QPixmap>
#include <QPushButton>
#include <QFont>
#include <string>
#include <vector>


namespace quillon {

class OptionDialog;

// One button of the dialog's button array; it reports its press to the
// dialog's OptionButton_Action.
class OptionButton : public QPushButton {
    Q_OBJECT
public:
    OptionButton(OptionDialog* dialog, int index);
    int index() const { return m_index; }
    // The caption exactly as given ("&" included); the face shows it as is.
    const std::string& caption() const { return m_caption; }
    void setCaption(const std::string& caption);

private:
    int m_index;
    std::string m_caption;
};

// The icon canvas: its painting is the dialog's IconCanvas_Paint.
class IconCanvasWidget : public QWidget {
    Q_OBJECT
public:
    explicit IconCanvasWidget(OptionDialog* dialog);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OptionDialog* m_dialog;
};

// Multi-line static text. It wraps between words, and inside a word that is
// wider than a line (long file names), so that no part of the message is
// cut off; CR, LF and CR LF each end a line.
class StaticText : public QWidget {
    Q_OBJECT
public:
    explicit StaticText(QWidget* parent);
    void setText(const QString& text);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

class OptionDialog : public QDialog {
    Q_OBJECT
public:
    explicit OptionDialog(QWidget* parent = nullptr);
    ~OptionDialog() override;

    std::string MyMessage;
    std::string MyIcon;
    std::string MyButtons;
    // Caption of the button that closed the dialog; empty until then.
    std::string ButtonPushed;
    // The colour icon loaded for a numeric icon name; null when none.
    QPixmap TheIcon;

    // Controls.
    quillon::OptionButton* OptionButton(int index) const;
    int OptionButtonCount() const { return static_cast<int>(m_buttons.size()); }
    QWidget* IconCanvas() const { return m_iconCanvas; }
    StaticText* MessageText() const { return m_messageText; }
    // The buttons that Return and Enter, and Escape and Ctrl+period, press;
    // nullptr when the button string names none.
    QPushButton* defaultButton() const { return m_defaultButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

    void OptionButton_Action(quillon::OptionButton* button);
    void IconCanvas_Paint(QWidget* canvas, QPainter& g);

    // Runs the dialog and returns the caption of the pressed button, without
    // its flags. Closes the window before returning (which ends this object
    // when it is the shared instance).
    std::string Ask(const std::string& message, const std::string& icon,
                    const std::string& buttons, const std::string& title, bool sound);
    void SetupButtons();
    void SetupText();
    // Width in pixels of the text in that font ("System" is the desktop's
    // own font family).
    int StringWidth(const std::string& text, const std::string& font, int size, bool bold,
                    bool italic) const;
    // Line height in pixels of that font.
    int TextHeight(const std::string& font, int size, bool bold, bool italic,
                   bool underline) const;
    void SetupIcon();

    // The font of the dialog's text: "System" 12 point, plain.
    static QFont systemFont();

protected:
    void keyPressEvent(QKeyEvent* event) override;

public Q_SLOTS:
    // The window has no close box: a request to close it presses the cancel
    // button when there is one, and is ignored otherwise.
    void reject() override;

private:
    // Resizes the window, moving the buttons with its right and bottom edges.
    void setWindowSize(int width, int height);

    std::vector<quillon::OptionButton*> m_buttons;
    IconCanvasWidget* m_iconCanvas = nullptr;
    StaticText* m_messageText = nullptr;
    QPushButton* m_defaultButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace quillon
