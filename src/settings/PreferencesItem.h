// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings store: every setting as a name and a text value, kept in the
// order of the file and then of first setting, read from and written to one
// small file in the user's Preferences folder.
//
// The file is a run of lines, each ended by one CR byte (LF is an ordinary
// byte): a name line, then its value line, for each setting in order. Names
// are matched without regard to letter case and the first match wins; a name
// keeps the spelling it was first stored with.
#include "platform/FolderItem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillon {

// A colour as the store keeps it: red, green and blue, 0 to 255 each.
struct RGBColor {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const RGBColor&) const = default;
};

// A window's frame as the store keeps it: its place and size in pixels.
struct WindowFrame {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const WindowFrame&) const = default;
};

class PreferencesItem {
public:
    PreferencesItem() = default;
    virtual ~PreferencesItem() = default;

    FolderItem prefFile;                  // the settings file, set by InitPrefFile
    std::vector<std::string> prefItems;   // values; entry k belongs to prefNames entry k
    std::vector<std::string> prefNames;   // setting names
    bool invisible = false;               // the file is hidden (listed in ".hidden")
    std::string MacType;                  // type code stamped on every write
    std::string MacCreator;               // creator code stamped on every write

    // Loads the file of that name from the Preferences folder, making the
    // folder and an empty file of type "pref" when they are missing (never
    // through another user's link), and removes what a killed write left
    // beside the file. A symbolic link is read through. Never fails: when the
    // file cannot be read the store stays empty, every getter gives its
    // default, and WritePrefFile will not write over the file.
    virtual void InitPrefFile(const std::string& fileName);
    // Removes every setting of that name; nothing happens when there is none.
    virtual void DeletePref(const std::string& name);

    virtual bool GetPrefBoolean(const std::string& name, bool defaultValue);
    // Stored as "red,green,blue"; each channel read as a number, kept to 0-255.
    virtual RGBColor GetPrefColor(const std::string& name, const RGBColor& defaultValue);
    virtual double GetPrefDouble(const std::string& name, double defaultValue);
    // None when the setting holds empty text or names no listed volume.
    virtual FolderItem getPrefFolderItem(const std::string& name, const FolderItem& defaultValue);
    virtual std::int32_t GetPrefNumber(const std::string& name, std::int32_t defaultValue);
    virtual std::string GetPrefString(const std::string& name, const std::string& defaultValue);
    // Stored as "x,y,width,height"; each field read as a number.
    virtual WindowFrame GetPrefFrame(const std::string& name, const WindowFrame& defaultValue);

    virtual void SetPrefBoolean(const std::string& name, bool value);
    virtual void SetPrefColor(const std::string& name, const RGBColor& value);
    virtual void SetPrefDouble(const std::string& name, double value);
    // A none item removes the setting.
    virtual void SetPrefFolderItem(const std::string& name, const FolderItem& item);
    virtual void SetPrefNumber(const std::string& name, std::int32_t value);
    virtual void SetPrefString(const std::string& name, const std::string& value);
    virtual void SetPrefFrame(const std::string& name, const WindowFrame& frame);

    // A list box is stored under its name as "<name> NRows", "<name> NCols",
    // "<name> CWidths" (column widths, see ColumnWidthsText), a
    // "<name> Cell(row,column)" for each cell and a "<name> Sel <row>" of
    // "true" for each selected row; a pop-up menu as "<name> Items", a
    // "<name> Item <index>" for each item and "<name> Selection". The windows'
    // side reads and writes the widgets (ui/PreferenceWidgets.h). These
    // remove what the stored counts say was stored, found by the names
    // there are rather than by counting, so a damaged count costs nothing.
    void DeleteListboxPrefs(const std::string& name);
    void DeletePopupMenuPrefs(const std::string& name);

    // Writes every setting with a name to the file, all at once: a crash in
    // the middle leaves the previous file whole. Writes nothing when the
    // load could not read the file, when the file is read-only or not a
    // regular file, or when it is a link that is not, with the file it
    // names, this user's own; the settings then live in memory only. Never
    // fails; a file that cannot be written keeps its old content.
    virtual void WritePrefFile();

    // Applied to every name and value on writing / reading; both keep the
    // text as it is, so the file holds plain text.
    virtual std::string decode(const std::string& text);
    virtual std::string encode(const std::string& text);

private:
    // The load read the file, so writing over it loses nothing.
    bool m_fileWasRead = false;
    // Index of the first setting whose name matches, or -1.
    std::ptrdiff_t indexOf(const std::string& name) const;
    // Removes every setting whose name the test picks, keeping the order of the rest.
    void deleteWhere(const std::function<bool(const std::string& name)>& doomed);
};

// The letter-case-blind name comparison of the store ("Version" matches
// "version"); text that is not UTF-8 is compared with ASCII case folding only.
bool SameSettingName(const std::string& a, const std::string& b);

// The numeric value of the number at the start of text (after blanks);
// 0 when text does not begin with a number.
double LeadingNumber(const std::string& text);

// The item named by an absolute path ("Volume:comp:comp"): the listed volume
// with that name, then the components below its mount point. None for empty
// text or a volume name that no listed volume has.
FolderItem FolderItemFromAbsolutePath(const std::string& absolutePath);

// The names a list box's cells and selected rows and a pop-up menu's items
// are stored under (see DeleteListboxPrefs).
std::string ListboxCellName(const std::string& list, std::int64_t row, std::int64_t column);
std::string ListboxSelectionName(const std::string& list, std::int64_t row);
std::string PopupMenuItemName(const std::string& menu, std::int64_t index);

// Column widths in pixels as stored: joined by ",".
std::string ColumnWidthsText(const std::vector<int>& widths);
// The width of each of the first count columns in a stored text; 0 where
// the field is not a plain pixel count ("*", "50%", empty), which leaves
// that column as it is.
std::vector<int> ColumnWidthsFromText(const std::string& text, int count);

} // namespace quillon
