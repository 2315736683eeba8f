/*
 * Holds the registered devices in a map keyed by address text, fills it from the settings file and
 * writes it back as a whole section. A device object that leaves the map by replacement, removal
 * or reload moves to replaced_ instead of being destroyed, because callers hold raw pointers to
 * it. One re-entrant lock guards both containers, so methods may call each other while holding it.
 * Register and Unregister write the file before they change the map, whereas Add and Remove change
 * memory alone.
 */
#include "connections/bt_connections.h"

#include <vector>

#include "connections/bt_connection.h"
#include "kit/wcl_types.h"
#include "platform/profile.h"
#include "platform/time.h"
#include "support/debug_trace.h"

namespace {
const tw::String kSection = u"Devices";
constexpr DWORD kChunk = 1024;
}  // namespace

CBTConnections::CBTConnections() = default;
CBTConnections::~CBTConnections() = default;

int CBTConnections::Load() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const tw::String from = ReadPath();
  std::vector<WCHAR> keys(kChunk);
  DWORD n;
  for (;;) {
    // With no key given, the call returns all key names of the section, each ended by a null. A
    // result of exactly size - 2 means the list was cut, so the buffer grows by another 1024 and
    // the read is repeated.
    n = tw::GetProfileString(&kSection, nullptr, nullptr, keys.data(), static_cast<DWORD>(keys.size()), from);
    if (n != keys.size() - 2) break;
    keys.resize(keys.size() + kChunk);
  }
  m_nMaxPacketSize = ReadMaxPacketSize(from);
  int count = 0;
  for (DWORD i = 0; i < n && keys[i];) {
    const tw::String key = tw::FromW(keys.data() + i);
    // Steps over the name and its null: for "AB", "CD" the names start at 0 and 3, and i = 6 = n
    // ends the loop.
    i += static_cast<DWORD>(key.size()) + 1;
    // Counted before the address check, so the returned number includes keys that are skipped
    // below and can exceed the size of the map.
    ++count;
    std::vector<WCHAR> value(1024);
    const tw::String empty;
    tw::GetProfileString(&kSection, &key, &empty, value.data(), 1024, from);
    if (!wcl::ParseAddress(key)) {
      DebugTrace(u"CBTConnections::Load skips \"%s\": not a device address\n", key.c_str());
      continue;
    }
    auto connection = std::make_unique<CBTConnection>(key, tw::FromW(value.data()));
    connection->SetMaxPacketSize(m_nMaxPacketSize);
    auto& slot = map_[key];
    if (slot) replaced_.push_back(std::move(slot));
    slot = std::move(connection);
  }
  return count;
}

int CBTConnections::Reload() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Pointers handed out earlier stay valid through a reload. Load then builds new objects, even
  // for addresses that were held before.
  for (auto& [address, c] : map_) replaced_.push_back(std::move(c));
  map_.clear();
  return Load();
}

bool CBTConnections::Save() { return Write(nullptr, nullptr); }

bool CBTConnections::Write(const tw::String* changed, const tw::String* name) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The whole section in one write: a crash leaves the old list or the new.
  std::u16string data;
  const auto line = [&data](const tw::String& address, const tw::String& n) {
    // A device without a name gets no line in the file, though it stays in the map until the next
    // reload.
    if (n.empty()) return;
    data += tw::OneLine(address) + u"=" + tw::OneLine(n);
    data.push_back(u'\0');
  };
  bool written = false;
  for (const auto& [address, c] : map_) {
    // The changed device is written with the new name in its place in the address order, or left
    // out when name is null. The map itself still holds the old state here.
    if (changed && address == *changed) {
      if (name) line(address, *name);
      written = true;
      continue;
    }
    line(address, c->m_strName);
  }
  // An address the map does not hold yet is appended after the others.
  if (changed && name && !written) line(*changed, *name);
  // The section block ends with an empty string. With no devices, this null and the one from
  // c_str() still form a valid, empty block.
  data.push_back(u'\0');
  if (!PrepareWrite()) return false;
  return tw::WriteProfileSection(kSection, tw::AsW(data.c_str()), m_strPath) != FALSE;
}

bool CBTConnections::Register(const tw::String& address, std::unique_ptr<CBTConnection> connection) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The lock is held across the write and the change to the map, so no other thread can alter the
  // registry between the two.
  if (!Write(&address, &connection->m_strName)) return false;
  Add(address, std::move(connection));
  return true;
}

bool CBTConnections::Unregister(const tw::String& address) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!Write(&address, nullptr)) return false;
  Remove(address);
  return true;
}

// Names need not be unique: of several devices with the same name, the one with the lowest address
// is returned.
CBTConnection* CBTConnections::FindByName(const tw::String& name) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  for (const auto& [address, c] : map_)
    if (c->m_strName == name) return c.get();
  return nullptr;
}

void CBTConnections::Add(const tw::String& address, std::unique_ptr<CBTConnection> connection) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  connection->SetMaxPacketSize(m_nMaxPacketSize);
  auto& slot = map_[address];
  if (slot) replaced_.push_back(std::move(slot));
  slot = std::move(connection);
}

bool CBTConnections::Remove(const tw::String& address) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = map_.find(address);
  if (it == map_.end()) return false;
  replaced_.push_back(std::move(it->second));
  map_.erase(it);
  return true;
}

std::vector<CBTConnection*> CBTConnections::Snapshot() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  std::vector<CBTConnection*> out;
  for (const auto& [address, c] : map_) out.push_back(c.get());
  return out;
}

void CBTConnections::DisconnectAll() {
  // Snapshot releases the lock before the loop starts, so a disconnect that blocks on the service
  // thread does not keep other threads out of the registry.
  for (CBTConnection* c : Snapshot())
    if (c->IsConnected()) c->Disconnect();
}

void CBTConnections::DisconnectAllWithin(std::uint32_t wait_ms) {
  // One bound for all: the host waits for the whole of its exit, not for
  // each device. A device whose turn comes late is still asked, without a wait.
  const std::uint32_t start = tw::TickCount();
  for (CBTConnection* c : Snapshot()) {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32. With a bound of 3000 and 1200 spent, 1800 is left for this device; from 3000 on, 0.
    const std::uint32_t spent = tw::TickCount() - start;
    const std::uint32_t left = spent >= wait_ms ? 0 : wait_ms - spent;
    if (c->IsConnected() && !c->DisconnectWithin(left))
      DebugTrace(u"CBTConnections: no answer to the disconnect of %s\n", c->m_strName.c_str());
  }
}

std::size_t CBTConnections::GetCount() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return map_.size();
}

CBTConnections::POSITION CBTConnections::GetStartPosition() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return map_.empty() ? nullptr : map_.begin()->second.get();
}

CBTConnection* CBTConnections::GetNext(POSITION& pos) const {
  // The position is the device itself; the next one is looked up by its
  // address, so a device removed meanwhile ends the walk instead of
  // leaving a dangling iterator.
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto* current = static_cast<CBTConnection*>(const_cast<void*>(pos));
  // Cleared up front, so the walk ends unless a successor is found below. The old position is only
  // compared with the map's pointers, not dereferenced.
  pos = nullptr;
  if (!current) return nullptr;
  for (auto it = map_.begin(); it != map_.end(); ++it) {
    if (it->second.get() != current) continue;
    auto next = std::next(it);
    if (next != map_.end()) pos = next->second.get();
    return current;
  }
  return nullptr;
}

void CBTConnections::Clear() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Destroys the objects, including the replaced ones, so every pointer obtained from the registry
  // is invalid afterwards.
  map_.clear();
  replaced_.clear();
}

void CBTConnections::Abandon() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Giving up ownership first leaves null pointers behind, so the clear() calls below run no
  // device destructor.
  for (auto& [address, c] : map_) static_cast<void>(c.release());
  for (auto& c : replaced_) static_cast<void>(c.release());
  map_.clear();
  replaced_.clear();
}
