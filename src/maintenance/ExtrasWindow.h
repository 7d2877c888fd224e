// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Extras window: the settings (shredding passes, automatic deletion, the
// alias switch), the actions run as root, and what the Trash holds, with
// Shred, Empty and Wipe for one volume or all. Its settings are saved
// whenever it closes and take effect at the next launch.
//
// Two classes with the same controls: ExtrasWindow1050 measures each Trash
// folder with du and counts a Trash shared by two volumes once;
// ExtrasWindow1020 walks each Trash folder itself. Each is reached through
// ImplicitWindow and shown by ShowExtrasWindow (windows/ProgramWindows.h).
#include "maintenance/DiskTrashActions.h"
#include "platform/FolderItem.h"
#include "platform/PinnedItem.h"

#include <QMainWindow>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quillon {

class PreferencesItem;

// What the Extras window asks of the program that shows it. The application
// object sets it when it is made and clears it when it goes; unset, the
// window leaves its fields empty and saves nothing.
struct ExtrasProgram {
    // The settings as this launch holds them.
    struct Settings {
        std::int32_t shredPasses = 0;
        std::int32_t autoDeleteDays = 0;
        std::int32_t autoDeleteFull = 0;
        bool autoDelete = false;
        bool autoAlias = false;
    };
    std::function<Settings()> settings;
    // The program's settings file, read when it is first asked for.
    std::function<PreferencesItem&()> preferences;
    // Forgets the keys held at launch: after the Extras window a launcher
    // click acts as a plain double-click.
    std::function<void()> forgetLaunchKeys;
    // Deletes the pinned item as root without asking; false when the user
    // cancelled the login.
    std::function<bool(const PinnedItem&)> deleteAsRoot;
    // Emptying and shredding one volume's trash.
    DiskTrashActions* diskTrashes = nullptr;
};

class ExtrasWindow : public QMainWindow {
    Q_OBJECT
public:
    ~ExtrasWindow() override;
    static void SetProgram(ExtrasProgram program);

    // Controls, named as the window's design names them.
    QLabel* StaticText1 = nullptr;        // "Shredding Passes:", the passes field's label
    QLineEdit* ShredPassField = nullptr;
    QLabel* StaticText2 = nullptr;        // label of the hidden row of PushButton1 (no such trash here)
    QLabel* StaticText3 = nullptr;        // "Empty All Trashes", PushButton2's label
    QPushButton* PushButton1 = nullptr;   // hidden and disabled: an older system's trash, none on Linux
    QPushButton* PushButton2 = nullptr;   // "Empty": empties this user's trash on every disk as root
    QGroupBox* GroupBox1 = nullptr;       // "Run as Root": frames the root actions
    QLabel* StaticText6 = nullptr;        // "Force Delete File", DeleteFileButton's label
    QLabel* StaticText7 = nullptr;        // "Force Delete Folder", DeleteFolderButton's label
    QPushButton* DeleteFileButton = nullptr;
    QPushButton* DeleteFolderButton = nullptr;
    QCheckBox* AutoDeleteBox = nullptr;
    QLineEdit* AutoDeleteField = nullptr;
    QLabel* AutoText1 = nullptr;          // "After", before the days field
    QLabel* AutoText2 = nullptr;          // "Days", after the days field
    QPushButton* ResetButton = nullptr;
    QLabel* StaticText5 = nullptr;        // "Trash Contents:", above the count and the size
    QLabel* CountText = nullptr;
    QLabel* SizeText = nullptr;
    QComboBox* VolumeMenu = nullptr;
    QPushButton* ShredButton = nullptr;
    QPushButton* EmptyButton = nullptr;
    QPushButton* WipeButton = nullptr;
    QLabel* AutoText3 = nullptr;          // "When Disk is", before the percent field
    QLineEdit* AutoFullField = nullptr;
    QLabel* AutoText4 = nullptr;          // "percent full", after the percent field
    QCheckBox* AutoAliasBox = nullptr;
    // The File menu's Close item of the window's menu bar.
    QAction* FileClose = nullptr;

    // True when the statistics come from du (ExtrasWindow1050).
    bool MeasuresWithDu() const { return m_du; }

    // Statistics.
    // Rebuilds the volume menu ("All Volumes", then each volume) and shows
    // the figures of all volumes.
    void ResetVolumeMenu();
    // Shows the figures of the selected row: all volumes, or one volume's
    // Trash ("----" when it has none).
    void VolumeMenu_Change();
    // Shows the item count and size of every volume's Trash together.
    void Gettrashsize();
    // Every item's expiry counted anew from the next automatic deletion.
    void ResetTrashDates();

    // Key filter of the three number fields: true swallows the key. Control
    // keys (character code below 32) and digits pass.
    static bool NumberField_KeyDown(const QString& key);

    void AutoDeleteBox_Action();
    // Before an unchecked box is checked, says what resolving aliases means.
    bool AutoAliasBox_MouseDown();
    void PushButton1_Action();
    void PushButton2_Action();
    void DeleteFileButton_Action();
    void DeleteFolderButton_Action();
    void ResetButton_Action();
    void ShredButton_Action();
    void EmptyButton_Action();
    void WipeButton_Action();

    void Event_Open();
    void Event_Activate();
    // Saves the settings (clamped) and writes the settings file.
    void Event_Close();
    void Event_EnableMenuItems();
    void _FileClose_Action();

    // The messages of the alias switch in this class.
    std::string AliasHelpTag() const;
    std::string AliasWarning() const;

protected:
    explicit ExtrasWindow(bool measuresWithDu);
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The volume the selected row stands for; none for "All Volumes" or a
    // volume that is gone.
    FolderItem selectedVolume(bool& allVolumes) const;
    // The trash folders' size as this window measures it: with du, or by
    // its own walk.
    double trashSize(const std::vector<FolderItem>& trashFolders) const;
    // The trash folders of the volume at that index whose items this window counts.
    std::vector<FolderItem> countedTrashFolders(int volumeIndex) const;
    void showFigures(int count, double bytes);
    // Items still in the Trash of the volume, or of every volume.
    int itemsLeft(bool allVolumes, const FolderItem& volume) const;
    void forceDelete(bool folder);
    void closeShredWindow();
    // Lets events run; false when the window closed meanwhile.
    bool yield();

    bool m_du;
    bool m_closed = false;
    bool m_saved = false;
    int m_filling = 0;
    bool m_fillAgain = false;
    bool m_everFilled = false;
    // Controls that keep their distance from the bottom edge, with their
    // place in a window of the design's height.
    std::vector<std::pair<QWidget*, QRect>> m_keptAtBottom;
};

// The Extras window that measures each trash folder with du (a trash shared
// by two volumes counted once): the one ShowExtrasWindow opens.
class ExtrasWindow1050 : public ExtrasWindow {
    Q_OBJECT
public:
    ExtrasWindow1050() : ExtrasWindow(true) {}
};

// The Extras window that measures each trash folder by its own walk
// (App::GetAnyFolderSize) instead of du.
class ExtrasWindow1020 : public ExtrasWindow {
    Q_OBJECT
public:
    ExtrasWindow1020() : ExtrasWindow(false) {}
};

} // namespace quillon
