#include "support/ini_helper.h"

#include <vector>

#include "platform/files.h"
#include "platform/message_box.h"

namespace {

// Settings files are small; anything larger is not one to carry over.
constexpr std::size_t kMaxCarryBytes = 16u << 20;

// Copies `from` to `to`, which does not exist: written beside it first and
// moved into place, so a failure leaves no half file.
bool CopyNew(const tw::String& from, const tw::String& to) {
  tw::File in = tw::File::OpenRead(from);
  if (!in.IsOpen()) return false;
  std::vector<char> data;
  char buf[16384];
  for (;;) {
    const std::int64_t n = in.Read(buf, sizeof buf);
    if (n < 0 || data.size() + static_cast<std::size_t>(n) > kMaxCarryBytes) return false;
    if (n == 0) break;
    data.insert(data.end(), buf, buf + n);
  }
  const tw::String part = to + u".carry";
  {
    tw::File out = tw::File::CreateAlways(part);
    if (!out.IsOpen() || !out.Write(data.data(), data.size()) || !out.Flush()) {
      out.Close();
      tw::RemoveFile(part);
      return false;
    }
  }
  if (!tw::MoveReplacing(part, to)) {
    tw::RemoveFile(part);
    return false;
  }
  return true;
}

}  // namespace

tw::String CIniHelper::ReadPath() const {
  if (!m_strCarryFrom.empty() && !tw::PathExists(m_strPath) && tw::PathExists(m_strCarryFrom)) return m_strCarryFrom;
  return m_strPath;
}

bool CIniHelper::PrepareWrite() const {
  if (m_strPath.empty()) return false;
  if (tw::PathExists(m_strPath)) return true;
  const tw::String folder = tw::FolderOf(m_strPath);
  if (!folder.empty() && !tw::MakeFolderTree(folder)) return false;
  if (m_strCarryFrom.empty() || !tw::PathExists(m_strCarryFrom)) return true;
  return CopyNew(m_strCarryFrom, m_strPath);
}

void SaySettingsNotSaved(const tw::String& path) {
  tw::ShowMessageBox(nullptr,
                     tw::Format(u"The settings could not be saved to \"%s\", so the change was not made.",
                                path.c_str()),
                     u"Tidewell", tw::kMbOk | tw::kMbIconError);
}
