// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a drive holds a disc that can be erased, decided from udev's
// property listing of the drive. No drive is needed: the listings below are
// written by hand in the form "udevadm info --query=property" prints, one
// for each kind of drive and medium the decision must tell apart.
#include "platform/OpticalDisc.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <string>

using namespace quillon;
using namespace quillon::test;

namespace {

// What every listing of a DVD writer starts with: the drive's own abilities,
// which say nothing about the disc in it.
const std::string kWriter = "DEVNAME=/dev/sr0\n"
                            "DEVTYPE=disk\n"
                            "SUBSYSTEM=block\n"
                            "ID_CDROM=1\n"
                            "ID_CDROM_CD=1\n"
                            "ID_CDROM_CD_R=1\n"
                            "ID_CDROM_CD_RW=1\n"
                            "ID_CDROM_DVD=1\n"
                            "ID_CDROM_DVD_R=1\n"
                            "ID_CDROM_DVD_RW=1\n"
                            "ID_CDROM_DVD_PLUS_RW=1\n"
                            "ID_CDROM_MRW=1\n";

struct MediumCase {
    const char* label;
    std::string properties;
    bool rewritable;
};

class RewritableMedium : public ::testing::TestWithParam<MediumCase> {};

TEST_P(RewritableMedium, IsToldFromTheMediumNotTheDrive)
{
    EXPECT_EQ(ShowsRewritableMedium(GetParam().properties), GetParam().rewritable);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, RewritableMedium,
    ::testing::Values(
        MediumCase{"CdRw", kWriter + "ID_CDROM_MEDIA=1\nID_CDROM_MEDIA_CD_RW=1\nID_CDROM_MEDIA_STATE=complete\n", true},
        MediumCase{"DvdRw", kWriter + "ID_CDROM_MEDIA=1\nID_CDROM_MEDIA_DVD_RW=1\nID_CDROM_MEDIA_STATE=complete\n",
                   true},
        MediumCase{"DvdPlusRw", kWriter + "ID_CDROM_MEDIA=1\nID_CDROM_MEDIA_DVD_PLUS_RW=1\n", true},
        MediumCase{"CrLineEnds", "ID_CDROM=1\r\nID_CDROM_MEDIA=1\r\nID_CDROM_MEDIA_CD_RW=1\r\n", true},
        // A writer with nothing in it can write rewritable discs, but holds none.
        MediumCase{"EmptyWriter", kWriter, false},
        MediumCase{"WriteOnceCd", kWriter + "ID_CDROM_MEDIA=1\nID_CDROM_MEDIA_CD_R=1\n", false},
        MediumCase{"PressedCd", kWriter + "ID_CDROM_MEDIA=1\nID_CDROM_MEDIA_CD=1\n", false},
        MediumCase{"PressedDvd", kWriter + "ID_CDROM_MEDIA=1\nID_CDROM_MEDIA_DVD=1\n", false},
        // Left over from a disc that went: no medium now.
        MediumCase{"NoMediumFlag", "ID_CDROM=1\nID_CDROM_MEDIA_CD_RW=1\n", false},
        MediumCase{"ZeroValue", "ID_CDROM_MEDIA=1\nID_CDROM_MEDIA_CD_RW=0\n", false},
        MediumCase{"NotADrive", "DEVNAME=/dev/loop0\nDEVTYPE=disk\nID_FS_TYPE=ext4\n", false},
        MediumCase{"Nothing", "", false},
        // Keys that only look alike.
        MediumCase{"SuffixInTheValue", "ID_CDROM_MEDIA=1\nID_CDROM_MEDIA_CD=RW_RW\n", false},
        MediumCase{"BarePrefix", "ID_CDROM_MEDIA=1\nID_CDROM_MEDIA__RW=1\n", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(VolumeDevice, IsWhatTheMountTableNames)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    const std::string source = run("findmnt -nvo SOURCE --mountpoint " + quote(volume.mountPoint())).output;
    EXPECT_EQ(VolumeDevice(FolderItem(volume.mountPoint())) + "\n", source);
    // A folder on the volume is no mount point: it has no device of its own.
    run("mkdir " + quote(volume.mountPoint() + "/folder"));
    EXPECT_EQ(VolumeDevice(FolderItem(volume.mountPoint() + "/folder")), "");
}

TEST(UdevProperties, OfADeviceThatIsNotThereIsNothing)
{
    EXPECT_EQ(UdevProperties("/dev/quillon-no-such-drive"), "");
    EXPECT_EQ(UdevProperties(""), "");
}

} // namespace
