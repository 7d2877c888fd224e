#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Strips an installed program or library as Debian's packaging does: the
# symbols and the compiler's notes (.comment, .note) go.
exec strip --remove-section=.comment --remove-section=.note --strip-unneeded "$@"
