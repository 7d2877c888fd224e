// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Answers the program's questions inside a test program: every modal option
// dialog that comes is recorded and answered, so that a test never hangs on
// one. Header-only, for the test programs that link the whole program.
#include "ui/OptionDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace quillon::test {

// What one modal question said.
struct SeenDialog {
    std::string title;
    std::string icon;
    std::string buttons;
    std::string message;
};

class DialogAnswerer {
public:
    // Question k gets the button captioned captions[k]; a question beyond
    // them (any question, with none given) is a test failure and gets its
    // leftmost button, which never quits the program (Cancel would end the
    // test program through the quit path).
    explicit DialogAnswerer(std::vector<std::string> captions = {}) : m_captions(std::move(captions))
    {
        start();
    }
    // Every question gets its default button (else its rightmost); the test
    // says afterwards which questions it expected.
    struct PressDefaults {};
    explicit DialogAnswerer(PressDefaults) : m_expectsCaptions(false) { start(); }
    // Every question gets the first of these captions it offers (e.g. "OK",
    // "No", "Cancel": nothing is done that a test did not expect), else its
    // leftmost button; the test says afterwards which questions it expected.
    struct PressFirstOf {
        std::vector<std::string> captions;
    };
    explicit DialogAnswerer(PressFirstOf preferred)
        : m_captions(std::move(preferred.captions)), m_expectsCaptions(false), m_firstOf(true)
    {
        start();
    }
    const std::vector<SeenDialog>& seen() const { return m_seen; }
    // Called with each question before it is answered (a test that acts
    // while the user reads it).
    std::function<void(const SeenDialog&)> beforeAnswer;

private:
    void start()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(10);
    }

    void poll()
    {
        auto* dialog = qobject_cast<OptionDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog == m_last || !dialog->isVisible())
            return;
        m_last = dialog;
        m_seen.push_back({dialog->windowTitle().toStdString(), dialog->MyIcon, dialog->MyButtons, dialog->MyMessage});
        QPushButton* press = m_firstOf           ? firstOffered(*dialog)
                             : m_expectsCaptions ? captioned(*dialog, m_seen.size() - 1)
                                                 : dialog->defaultButton();
        if (!press && dialog->OptionButtonCount() > 0) {
            if (m_expectsCaptions) {
                ADD_FAILURE() << "unexpected question: " << dialog->MyMessage;
                press = dialog->OptionButton(dialog->OptionButtonCount() - 1);
            } else {
                press = dialog->OptionButton(0);
            }
        }
        if (beforeAnswer)
            beforeAnswer(m_seen.back());
        if (press)
            press->click();
    }

    QPushButton* captioned(OptionDialog& dialog, std::size_t index) const
    {
        for (int i = 0; i < dialog.OptionButtonCount(); ++i) {
            if (index < m_captions.size() && dialog.OptionButton(i)->text().toStdString() == m_captions[index])
                return dialog.OptionButton(i);
        }
        return nullptr;
    }

    QPushButton* firstOffered(OptionDialog& dialog) const
    {
        for (const std::string& caption : m_captions) {
            for (int i = 0; i < dialog.OptionButtonCount(); ++i) {
                if (dialog.OptionButton(i)->text().toStdString() == caption)
                    return dialog.OptionButton(i);
            }
        }
        return nullptr;
    }

    std::vector<std::string> m_captions;
    bool m_expectsCaptions = true;
    bool m_firstOf = false;
    std::vector<SeenDialog> m_seen;
    QPointer<OptionDialog> m_last;
    QTimer m_timer;
};

// Chooses path in the file dialogs that come, and remembers the first one's
// title and accept button's caption. A dialog accepted before it took the
// choice would hand over what it holds instead (nothing, or the folder it
// shows, which a folder chooser would then delete): it is accepted only once
// path is what it would hand over, the choice made again at each tick.
class FileChooser {
public:
    explicit FileChooser(std::string path) : m_path(std::move(path))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            if (!chosen) {
                chosen = true;
                title = dialog->windowTitle().toStdString();
                caption = dialog->labelText(QFileDialog::Accept).toStdString();
            }
            // The name is typed, as a user would: choosing it through the
            // dialog's own selectFile does nothing while its name field has
            // the focus.
            const QFileInfo wanted(QString::fromStdString(m_path));
            dialog->setDirectory(wanted.absolutePath());
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(wanted.fileName());
            const QStringList selected = dialog->selectedFiles();
            if (selected.size() == 1 && QFileInfo(selected.first()).absoluteFilePath() == wanted.absoluteFilePath()) {
                if (beforeAccept)
                    std::exchange(beforeAccept, {})();
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
        });
        m_timer.start(20);
    }
    bool chosen = false;
    // Called once, as the choice is about to be accepted.
    std::function<void()> beforeAccept;
    std::string title;
    std::string caption;

private:
    std::string m_path;
    QTimer m_timer;
};

} // namespace quillon::test
