// The four device-control routes to a fixed disk's serial number, and the
// selection that runs them in turn and derives the computer ID.
#ifndef KESTRUNE_DRIVE_READERS_H
#define KESTRUNE_DRIVE_READERS_H

#include "drive_text.h"
#include "hardware_output.h"

namespace kestrune {

// What the readers hand back, both zero-filled by their caller. A reader
// leaves both alone or replaces both: the serial number of the drive it
// takes, and that drive's model text (IDENTIFY words 27 to 46, or the
// descriptor's product text) for the summary.
struct DriveTexts {
    char serial[kDriveTextBytes];
    char model[kDriveTextBytes];
};

// Each tries indexes 0 to 15 of its device path. The IDENTIFY routes take
// the last even-numbered drive that answers; the descriptor route the first
// drive whose serial passes its check, and it prints what each drive reports
// to `output`.
void ReadPhysicalDriveInNTWithAdminRights(DriveTexts& texts);
void ReadDriveInNTUsingScsiBackDoor(DriveTexts& texts);
void ReadPhysicalDriveInNTWithZeroRights(DriveTexts& texts, const HardwareOutput& output = HardwareOutput::Printing());
void ReadPhysicalDriveInNTUsingSmart(DriveTexts& texts);

// Runs the readers in their fixed order while the serial is still empty,
// printing a line before each, prints the summary and writes the computer
// ID as decimal text into the 1024-byte buffer `computerId`. Every line goes
// to `output`.
void GetHardDriveIdentity(DriveTexts& texts, char* computerId,
                          const HardwareOutput& output = HardwareOutput::Printing());

}  // namespace kestrune

#endif  // KESTRUNE_DRIVE_READERS_H
