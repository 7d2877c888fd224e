// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for a layer that has no code yet.
