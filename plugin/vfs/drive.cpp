/*
 * Holds the one drive pointer; TheDrive dereferences it unchecked, so HandDrive comes first.
 */
#include "plugin/vfs/drive.h"

namespace {
Drive* g_drive = nullptr;
}  // namespace

void HandDrive(Drive* drive) { g_drive = drive; }
Drive& TheDrive() { return *g_drive; }
