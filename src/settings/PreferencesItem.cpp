// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/PreferencesItem.h"

#include "platform/FileIO.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/Volumes.h"

#include <glib.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>

namespace quillon {

namespace {

constexpr char CR = '\r';

// The exception being handled, in words for the log (call inside a catch only).
std::string exceptionText()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unexpected error";
    }
}

bool isAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool asciiSameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::int32_t toInt32(double value)
{
    if (std::isnan(value))
        return 0;
    value = std::trunc(value);
    if (value <= std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    if (value >= std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// Field n (from 1) of text split at separator; empty past the last one.
std::string nthField(const std::string& text, char separator, int n)
{
    std::string::size_type start = 0;
    for (int field = 1; field < n; ++field) {
        start = text.find(separator, start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    const auto end = text.find(separator, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A row or column number as the derived setting names write it: plain
// decimal digits, no sign, no leading zero. -1 for anything else.
std::int64_t indexFromDigits(const std::string& digits)
{
    if (digits.empty() || digits.size() > 18 || (digits.size() > 1 && digits[0] == '0'))
        return -1;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::int64_t trailingIndex(const std::string& name)
{
    auto start = name.size();
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9')
        --start;
    return indexFromDigits(name.substr(start));
}

// Row and column of a name ending in "(row,column)".
bool trailingCell(const std::string& name, std::int64_t& row, std::int64_t& column)
{
    if (name.empty() || name.back() != ')')
        return false;
    const auto open = name.rfind('(');
    if (open == std::string::npos)
        return false;
    const std::string inside = name.substr(open + 1, name.size() - open - 2);
    const auto comma = inside.find(',');
    if (comma == std::string::npos)
        return false;
    row = indexFromDigits(inside.substr(0, comma));
    column = indexFromDigits(inside.substr(comma + 1));
    return row >= 0 && column >= 0;
}

// The number in field n (from 1) of a comma-separated text, read as a
// stored number is read.
std::int32_t numberField(const std::string& text, int n)
{
    return toInt32(LeadingNumber(nthField(text, ',', n)));
}

} // namespace

bool SameSettingName(const std::string& a, const std::string& b)
{
    if (asciiSameIgnoringCase(a, b))
        return true;
    if (isAscii(a) && isAscii(b))
        return false;
    if (!g_utf8_validate_len(a.data(), a.size(), nullptr) || !g_utf8_validate_len(b.data(), b.size(), nullptr))
        return false;
    return Text::Same(a, b);
}

double LeadingNumber(const std::string& text)
{
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos)
        return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t start = i;
    auto isDigit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    std::size_t digits = 0;
    while (isDigit(i)) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (isDigit(i)) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    bool tiny = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t exponent = i + 1;
        const bool negativeExponent = exponent < text.size() && text[exponent] == '-';
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        if (isDigit(exponent)) {
            tiny = negativeExponent;
            i = exponent;
            while (isDigit(i))
                ++i;
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + i, value);
    (void)end;
    if (error == std::errc::result_out_of_range)
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    else if (error != std::errc()) {
        return 0;
    }
    return negative ? -value : value;
}

FolderItem FolderItemFromAbsolutePath(const std::string& absolutePath)
{
    if (absolutePath.empty())
        return {};
    // Volume labels may hold ":" themselves, so the longest name that fits wins.
    FolderItem root;
    std::size_t nameLength = 0;
    for (int i = 0; i < VolumeCount(); ++i) {
        const FolderItem volume = Volume(i);
        const std::string name = VolumeName(volume);
        if (name.empty() || name.size() < nameLength || absolutePath.compare(0, name.size(), name) != 0)
            continue;
        if (absolutePath.size() != name.size() && absolutePath[name.size()] != ':')
            continue;
        if (root.IsNone() || name.size() > nameLength) {
            root = volume;
            nameLength = name.size();
        }
    }
    if (root.IsNone())
        return {};
    std::string path = root.PosixPath();
    std::size_t start = nameLength + 1;
    while (start < absolutePath.size()) {
        auto end = absolutePath.find(':', start);
        if (end == std::string::npos)
            end = absolutePath.size();
        if (end > start) {
            if (path.empty() || path.back() != '/')
                path += '/';
            path.append(absolutePath, start, end - start);
        }
        start = end + 1;
    }
    return FolderItem(path);
}

// ---- the file ----

namespace {

// The ".lock" marker beside the settings file: made at the start of a load or
// write and removed at its end, so one left behind shows work cut short. The
// next run's marker takes its place. Only this user's own file or link at the
// name is replaced; with anything else there the work goes on unmarked, as
// nothing depends on the marker.
class LockMarker {
public:
    explicit LockMarker(const FolderItem& item) : m_item(item)
    {
        const Status made = CreateEmptyFile(item);
        m_made = made.isOk();
        m_folderRefuses = !m_made && made.error != EEXIST;
    }
    // The folder takes no new file (read-only, not ours to write): the
    // settings are then neither loaded nor written, as if there were none.
    bool folderRefuses() const { return m_folderRefuses; }
    void remove()
    {
        if (m_made)
            (void)m_item.Delete();
        m_made = false;
    }

private:
    FolderItem m_item;
    bool m_made = false;
    bool m_folderRefuses = false;
};

// True when the folder is reached through no other user's link, so that
// files may be made in it.
bool mayWriteIn(const FolderItem& folder)
{
    FolderItem real;
    return WriteTarget(folder, real).isOk();
}

std::vector<std::string> fieldsAtCR(const std::string& content)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = content.find(CR, start);
        if (end == std::string::npos) {
            fields.push_back(content.substr(start));
            return fields;
        }
        fields.push_back(content.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

void PreferencesItem::InitPrefFile(const std::string& fileName)
{
    m_fileWasRead = false;
    if (fileName.empty() || fileName.find('/') != std::string::npos)
        return;
    const FolderItem folder = PreferencesFolder();
    prefFile = folder.Child(fileName);
    const bool ownFolder = mayWriteIn(folder) && MakeFolders(folder).isOk();
    std::optional<LockMarker> marker;
    if (ownFolder)
        marker.emplace(folder.Child(fileName + ".lock"));
    try {
        if (marker && marker->folderRefuses())
            return;
        if (ownFolder && !prefFile.Exists()) {
            CreateNewFile(prefFile).throwIfFailed();
            prefFile.SetMacType("pref").throwIfFailed();
        }
        FileReplacement::RemoveLeftovers(prefFile);
        MacType = prefFile.MacType();
        MacCreator = prefFile.MacCreator();
        invisible = !prefFile.Visible();

        std::string content;
        ReadWholeFile(prefFile, content).throwIfFailed();
        if (!content.empty()) {
            const std::vector<std::string> fields = fieldsAtCR(content);
            for (std::size_t i = 0; i < fields.size(); i += 2) {
                prefNames.push_back(decode(fields[i]));
                prefItems.push_back(decode(i + 1 < fields.size() ? fields[i + 1] : std::string()));
            }
        }
        m_fileWasRead = true;
    } catch (...) {
        // The defaults stand in for what could not be read, and the file is
        // never written over (see WritePrefFile). A file that is there and
        // could not be read is worth a line in the log.
        if (prefFile.Exists())
            sys::LogFailure("the settings in " + prefFile.PosixPath() + " could not be read (" + exceptionText() +
                            "); the defaults stand in");
    }
    if (marker)
        marker->remove();
}

void PreferencesItem::WritePrefFile()
{
    try {
        // A file that could not be read may hold settings the user wants
        // (a dotfiles disk not mounted, a file made unreadable for a while):
        // defaults written over it would lose them.
        if (prefFile.IsNone() || !m_fileWasRead)
            return;
        const FolderItem folder = prefFile.Parent();
        if (!mayWriteIn(folder))
            return;
        MakeFolders(folder).throwIfFailed();
        LockMarker marker(folder.Child(prefFile.Name() + ".lock"));
        if (marker.folderRefuses())
            return;

        std::string content;
        for (std::size_t k = 0; k < prefNames.size(); ++k) {
            if (prefNames[k].empty())
                continue;
            content += encode(prefNames[k]);
            content += CR;
            content += encode(prefItems[k]);
            content += CR;
        }

        // Refuses another user's link or file behind it, and a read-only
        // file: the settings then live on in memory only.
        FileReplacement replacement(prefFile);
        replacement.Open().throwIfFailed();
        replacement.Write(content).throwIfFailed();
        // The codes go on before the rename, so the file never shows without
        // them. A code that cannot be stored must not cost the user the new
        // settings, so a failure here does not stop the write.
        if (!MacCreator.empty())
            (void)replacement.Temporary().SetMacCreator(MacCreator);
        if (!MacType.empty())
            (void)replacement.Temporary().SetMacType(MacType);
        replacement.Commit().throwIfFailed();

        prefFile.SetVisible(!invisible).throwIfFailed();
        marker.remove();
    } catch (...) {
        // The old file stays whole; the lock marker stays to show the write
        // was cut short, and the next load clears it.
        sys::LogFailure("the settings could not be saved to " + prefFile.PosixPath() + " (" + exceptionText() + ")");
    }
}

std::string PreferencesItem::decode(const std::string& text) { return text; }

std::string PreferencesItem::encode(const std::string& text) { return text; }

// ---- names and text values ----

std::ptrdiff_t PreferencesItem::indexOf(const std::string& name) const
{
    for (std::size_t k = 0; k < prefNames.size(); ++k) {
        if (SameSettingName(prefNames[k], name))
            return static_cast<std::ptrdiff_t>(k);
    }
    return -1;
}

void PreferencesItem::deleteWhere(const std::function<bool(const std::string& name)>& doomed)
{
    std::size_t kept = 0;
    for (std::size_t k = 0; k < prefNames.size(); ++k) {
        if (doomed(prefNames[k]))
            continue;
        if (kept != k) {
            prefNames[kept] = std::move(prefNames[k]);
            prefItems[kept] = std::move(prefItems[k]);
        }
        ++kept;
    }
    prefNames.resize(kept);
    prefItems.resize(kept);
}

void PreferencesItem::DeletePref(const std::string& name)
{
    deleteWhere([&](const std::string& stored) { return SameSettingName(stored, name); });
}

std::string PreferencesItem::GetPrefString(const std::string& name, const std::string& defaultValue)
{
    const auto k = indexOf(name);
    return k < 0 ? defaultValue : prefItems[static_cast<std::size_t>(k)];
}

void PreferencesItem::SetPrefString(const std::string& name, const std::string& value)
{
    const auto k = indexOf(name);
    if (k >= 0) {
        prefItems[static_cast<std::size_t>(k)] = value;
        return;
    }
    prefNames.push_back(name);
    prefItems.push_back(value);
}

bool PreferencesItem::GetPrefBoolean(const std::string& name, bool defaultValue)
{
    return asciiSameIgnoringCase(GetPrefString(name, defaultValue ? "true" : "false"), "true");
}

void PreferencesItem::SetPrefBoolean(const std::string& name, bool value)
{
    SetPrefString(name, value ? "true" : "false");
}

std::int32_t PreferencesItem::GetPrefNumber(const std::string& name, std::int32_t defaultValue)
{
    return toInt32(LeadingNumber(GetPrefString(name, std::to_string(defaultValue))));
}

void PreferencesItem::SetPrefNumber(const std::string& name, std::int32_t value)
{
    SetPrefString(name, std::to_string(value));
}

namespace {
// The shortest text that reads back as the same Double.
std::string doubleText(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}
} // namespace

double PreferencesItem::GetPrefDouble(const std::string& name, double defaultValue)
{
    return LeadingNumber(GetPrefString(name, doubleText(defaultValue)));
}

void PreferencesItem::SetPrefDouble(const std::string& name, double value)
{
    SetPrefString(name, doubleText(value));
}

// ---- colours, items, windows ----

namespace {
std::string colorText(const RGBColor& color)
{
    return std::to_string(color.red) + "," + std::to_string(color.green) + "," + std::to_string(color.blue);
}

std::string frameText(const WindowFrame& frame)
{
    return std::to_string(frame.x) + "," + std::to_string(frame.y) + "," + std::to_string(frame.width) + "," +
           std::to_string(frame.height);
}
} // namespace

RGBColor PreferencesItem::GetPrefColor(const std::string& name, const RGBColor& defaultValue)
{
    const std::string text = GetPrefString(name, colorText(defaultValue));
    auto channel = [&](int field) { return std::clamp(numberField(text, field), 0, 255); };
    return {channel(1), channel(2), channel(3)};
}

void PreferencesItem::SetPrefColor(const std::string& name, const RGBColor& value)
{
    SetPrefString(name, colorText(value));
}

FolderItem PreferencesItem::getPrefFolderItem(const std::string& name, const FolderItem& defaultValue)
{
    const std::string text =
        GetPrefString(name, defaultValue.IsNone() ? std::string() : defaultValue.AbsolutePath());
    return FolderItemFromAbsolutePath(text);
}

void PreferencesItem::SetPrefFolderItem(const std::string& name, const FolderItem& item)
{
    if (item.IsNone()) {
        DeletePref(name);
        return;
    }
    SetPrefString(name, item.AbsolutePath());
}

WindowFrame PreferencesItem::GetPrefFrame(const std::string& name, const WindowFrame& defaultValue)
{
    const std::string text = GetPrefString(name, frameText(defaultValue));
    return {numberField(text, 1), numberField(text, 2), numberField(text, 3), numberField(text, 4)};
}

void PreferencesItem::SetPrefFrame(const std::string& name, const WindowFrame& frame)
{
    SetPrefString(name, frameText(frame));
}

// ---- list boxes and pop-up menus ----

std::string ListboxCellName(const std::string& list, std::int64_t row, std::int64_t column)
{
    return list + " Cell(" + std::to_string(row) + "," + std::to_string(column) + ")";
}

std::string ListboxSelectionName(const std::string& list, std::int64_t row)
{
    return list + " Sel " + std::to_string(row);
}

std::string PopupMenuItemName(const std::string& menu, std::int64_t index)
{
    return menu + " Item " + std::to_string(index);
}

std::string ColumnWidthsText(const std::vector<int>& widths)
{
    std::string text;
    for (std::size_t column = 0; column < widths.size(); ++column) {
        if (column > 0)
            text += ',';
        text += std::to_string(widths[column]);
    }
    return text;
}

std::vector<int> ColumnWidthsFromText(const std::string& text, int count)
{
    std::vector<int> widths(static_cast<std::size_t>(std::max(count, 0)), 0);
    for (int column = 0; column < count; ++column) {
        std::string field = nthField(text, ',', column + 1);
        field.erase(0, field.find_first_not_of(" \t"));
        field.erase(field.find_last_not_of(" \t") + 1);
        const std::int64_t width = indexFromDigits(field);
        if (width > 0 && width <= std::numeric_limits<int>::max())
            widths[static_cast<std::size_t>(column)] = static_cast<int>(width);
    }
    return widths;
}

void PreferencesItem::DeleteListboxPrefs(const std::string& name)
{
    const std::int64_t oldRows = GetPrefNumber(name + " NRows", 0);
    const std::int64_t oldColumns = GetPrefNumber(name + " NCols", 0);
    DeletePref(name + " NRows");
    DeletePref(name + " NCols");
    DeletePref(name + " CWidths");
    deleteWhere([&](const std::string& stored) {
        std::int64_t row = -1;
        std::int64_t column = -1;
        if (trailingCell(stored, row, column) && row < oldRows && column < oldColumns &&
            SameSettingName(stored, ListboxCellName(name, row, column)))
            return true;
        row = trailingIndex(stored);
        return row >= 0 && row < oldRows && SameSettingName(stored, ListboxSelectionName(name, row));
    });
}

void PreferencesItem::DeletePopupMenuPrefs(const std::string& name)
{
    const std::int64_t oldCount = GetPrefNumber(name + " Items", 0);
    DeletePref(name + " Items");
    deleteWhere([&](const std::string& stored) {
        const std::int64_t index = trailingIndex(stored);
        return index >= 0 && index < oldCount && SameSettingName(stored, PopupMenuItemName(name, index));
    });
    DeletePref(name + " Selection");
}

} // namespace quillon
