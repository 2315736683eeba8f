// Downloads, uploads, folder creation and deletion, renames and the host's
// operation announcements, as the drive's entry points carry them out.
#pragma once

#include <optional>

#include "kit/file_objects.h"
#include "platform/abi.h"
#include "platform/text.h"

// The cached-listing entry of an uploaded file (its size read from the
// local file; none when that cannot be opened) or of a new folder.
std::optional<wcl::CwclFileSystemObject> MakeListingEntry(const tw::String& item, bool folder,
                                                          const tw::String& local = {});

int GetFile(const tw::String& remote, const tw::String& local, int flags);
int PutFile(const tw::String& local, const tw::String& remote, int flags);
BOOL MakeFolder(const tw::String& path);
BOOL DeleteEntry(const tw::String& path);
int RenameOrMove(const tw::String& old_name, const tw::String& new_name, BOOL move, BOOL overwrite);
void StatusInfo(int phase, int operation);
