// libFuzzer target for the readers of untrusted version information: the
// version block walker (directly, with a path taken from the input, and
// through CFileVersionInfo) and the ELF section reader. The first input byte
// picks which; the rest is the block or the file, copied into a buffer of
// exactly its size so any read past it is caught.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/elf_section.h"
#include "platform/version_file.h"
#include "support/file_version_info.h"
#include "support/version_block.h"

namespace {

enum Mode : std::uint8_t { kFileVersionInfo, kPathFromInput, kElfSection, kModes };

void CheckInside(const std::optional<tw::VersionValue>& value, std::span<const std::uint8_t> block) {
  if (!value) return;
  const std::uint8_t* begin = block.data();
  if (value->bytes.data() < begin || value->bytes.data() + value->bytes.size() > begin + block.size()) {
    std::abort();
  }
  (void)tw::VersionText(*value);
}

void FillFrom(const std::vector<std::uint8_t>& bytes) {
  const tw::VersionBlock block(bytes);
  for (WORD language : {WORD(0x0409), WORD(0x0407), WORD(0x0000)}) {
    CFileVersionInfo info;
    info.CreateFromBlock(block, language);
  }
  for (const char16_t* path : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904B0\\CompanyName"}) {
    CheckInside(block.Query(path), block.Bytes());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % kModes;
  ++data, --size;

  switch (mode) {
    case kFileVersionInfo:
      FillFrom(std::vector<std::uint8_t>(data, data + size));
      break;
    case kPathFromInput: {
      // A length byte, that many UTF-16 units of path, then the block.
      if (size == 0) return 0;
      const std::size_t units = data[0];
      ++data, --size;
      if (size < units * 2) return 0;
      tw::String path;
      for (std::size_t i = 0; i < units; ++i) path.push_back(char16_t(data[2 * i] | data[2 * i + 1] << 8));
      const std::vector<std::uint8_t> block(data + units * 2, data + size);
      CheckInside(tw::WalkVersionBlock(block, path), block);
      break;
    }
    case kElfSection: {
      const std::vector<std::uint8_t> file(data, data + size);
      const std::vector<std::uint8_t> section = tw::ReadElfSection(file, tw::kVersionSectionName);
      if (section.size() > tw::kMaxElfSectionRead || section.size() > file.size()) std::abort();
      FillFrom(section);
      break;
    }
  }
  return 0;
}
