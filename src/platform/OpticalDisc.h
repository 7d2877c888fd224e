// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The erasable optical disc behind a volume, as udev sees its drive, and the
// quick erase of that disc. This is the one place that knows how a drive and
// its medium are asked about; everything above decides from its answers.
#include "platform/FolderItem.h"
#include "platform/Status.h"

#include <string>

namespace quillon {

// The device a volume is mounted from ("/dev/sr0"), as the mount table names
// it; empty when the item is no mount point or the table cannot be read.
std::string VolumeDevice(const FolderItem& volumeRoot);

// udev's properties of the device, one "KEY=value" a line, as
// "udevadm info --query=property" prints them; empty when udev cannot say
// (no udevadm, no such device).
std::string UdevProperties(const std::string& device);

// True when a property listing shows a medium in the drive
// (ID_CDROM_MEDIA=1) that can be written again: one of the medium's own
// ID_CDROM_MEDIA_..._RW keys is 1. What the drive itself could write
// (ID_CDROM_CD_RW and the like) does not count.
bool ShowsRewritableMedium(const std::string& udevProperties);

// Unmounts the disc's volume without ejecting the disc (the erase needs it
// in the drive). EBUSY when the volume is in use.
Status UnmountDisc(const FolderItem& volumeRoot);

// Erases the rewritable disc in the drive quickly ("wodim blank=fast").
// Ok when wodim ended with status 0; otherwise EIO, and output holds what
// wodim said (ENOENT when wodim is not installed).
Status BlankRewritableDisc(const std::string& device, std::string& output);

} // namespace quillon
