// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings of widgets: a window's frame, a list box (a table) and a
// pop-up menu, read from and written to a settings store in the store's own
// text forms (see PreferencesItem), through its getters and setters.
#include <string>

class QComboBox;
class QTableWidget;
class QWidget;

namespace quillon {

class PreferencesItem;

// Gives the window the stored frame; a window with none stored keeps its own.
void GetPrefWindow(PreferencesItem& prefs, const std::string& name, QWidget& window);
// Stores the window's frame; a null window removes the setting.
void SetPrefWindow(PreferencesItem& prefs, const std::string& name, const QWidget* window);

// Reads the stored list box into the table: its column count and widths, the
// stored rows added after the table's own, the cells' text and the selected
// rows.
void GetPrefListbox(PreferencesItem& prefs, const std::string& name, QTableWidget& list);
// Stores the table in place of what was stored under that name. A row with
// any selected cell counts as selected, as in a list box where a click
// selects the whole row.
void SetPrefListbox(PreferencesItem& prefs, const std::string& name, const QTableWidget& list);

// Adds the stored items to the menu and selects the stored one.
void GetPrefPopupmenu(PreferencesItem& prefs, const std::string& name, QComboBox& menu);
// Stores the menu's items and selection in place of what was stored under
// that name.
void SetPrefPopupMenu(PreferencesItem& prefs, const std::string& name, const QComboBox& menu);

} // namespace quillon
