#include "connections/bt_connection.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "service/bt_layer.h"
#include "connections/host_link.h"
#include "platform/profile.h"
#include "platform/time.h"
#include "support/debug_trace.h"

#include <chrono>
#include <memory>
#include <thread>

HostLink g_HostLink;

namespace {

std::atomic<bool> g_bHostDetached{false};

constexpr int kResultInvalidArgument = 5;
// The Who our CONNECT names us by.
constexpr char16_t kWho[] = u"WCL";
// m_nResult while a request has not finished: no kit code is negative.
constexpr int kPending = -1;
// The longest the host goes without a progress call during a transfer.
constexpr std::uint32_t kProgressBeatMs = 400;

// The name of an object: the text after the last separator; false when the
// path holds none.
bool ObjectNameOf(const tw::String& path, tw::String* name) {
  const auto cut = path.rfind(tw::kSep);
  if (cut == tw::String::npos) return false;
  *name = path.substr(cut + 1);
  return true;
}

void HostLog(int type, const tw::String& text) {
  if (HostAttached() && g_HostLink.log) g_HostLink.log(type, text);
}

}  // namespace

std::uint16_t ReadMaxPacketSize(const tw::String& ini_path) {
  // The profile reads an unsigned number: a negative one comes back wrapped.
  const auto raw = static_cast<std::int32_t>(tw::GetProfileInt(u"Configuration", u"MaxPacketSize", 0xFFFF, ini_path));
  return static_cast<std::uint16_t>(std::clamp<std::int32_t>(raw, 255, 0xFFFF));
}

void DetachHost() { g_bHostDetached = true; }
void AttachHost() { g_bHostDetached = false; }
bool HostAttached() { return !g_bHostDetached; }

int ProgressPercent(std::uint64_t position, std::uint64_t length) {
  if (length == 0) return 100;
  if (position >= length) return 100;
  if (position <= UINT64_MAX / 100) return static_cast<int>(position * 100 / length);
  // position * 100 would pass 64 bits: multiply by doubling, keeping each
  // value as a quotient and a remainder of `length`.
  std::uint64_t q = 0, r = 0;           // the product so far
  std::uint64_t xq = 0, xr = position;  // position * 2^k
  for (unsigned m = 100; m != 0; m >>= 1) {
    if (m & 1) {
      q += xq;
      if (r >= length - xr) r -= length - xr, ++q;
      else r += xr;
    }
    xq <<= 1;
    if (xr >= length - xr) xr -= length - xr, ++xq;
    else xr <<= 1;
  }
  return static_cast<int>(q);
}

int TransferPercent(std::uint64_t position, std::uint64_t length, std::uint64_t expected) {
  if (length != 0) return ProgressPercent(position, length);
  if (expected == 0) return 0;
  return std::min(99, ProgressPercent(position, expected));
}

CBTConnection::CBTConnection(const tw::String& address, const tw::String& name)
    : m_hDone(tw::Event::Kind::kAuto), m_hProgress(tw::Event::Kind::kAuto), m_strAddress(address),
      m_strName(name), m_szSource{}, m_szTarget{} {
  SetAddress(address);
  wcl::CwclOBEXParams params = m_Client.GetOBEXParams();
  params.SetPacketSize(0xFFFF);
  params.SetTimeout(10000);
  params.SetWhoAsString(true);
  params.SetWho(kWho);
  m_Client.SetOBEXParams(params);
  m_Client.SetTransport(wcl::ctBluetooth);
  m_Client.GetBluetoothParams().SetAddress(m_strAddress);
  HookEvents();
}

CBTConnection::~CBTConnection() { UnhookEvents(); }

void CBTConnection::SetMaxPacketSize(std::uint16_t size) {
  wcl::CwclOBEXParams params = m_Client.GetOBEXParams();
  params.SetPacketSize(size);
  m_Client.SetOBEXParams(params);
}

bool CBTConnection::CanCarry(tw::StringView text) {
  return text.size() < kArgumentChars && tw::IsWellFormedUtf16(text);
}

bool CBTConnection::SetArguments(tw::StringView source, tw::StringView target) {
  if (!CanCarry(source) || !CanCarry(target)) {
    m_nResult = kResultInvalidArgument;
    return false;
  }
  tw::CopyToBuffer(source, m_szSource, kArgumentChars);
  tw::CopyToBuffer(target, m_szTarget, kArgumentChars);
  return true;
}

// The eleven kit events (and the move and the copy), in the order they are hooked.
template <typename Apply>
void CBTConnection::ForEachEvent(Apply apply) {
  apply(m_Client.OnConnect, &CBTConnection::OnConnect);
  apply(m_Client.OnDisconnect, &CBTConnection::OnDisconnect);
  apply(m_Client.OnOBEXConnect, &CBTConnection::OnOBEXConnect);
  apply(m_Client.OnOBEXDisconnect, &CBTConnection::OnOBEXDisconnect);
  apply(m_Client.OnOBEXProgress, &CBTConnection::OnOBEXProgress);
  apply(m_Client.OnOBEXPutComplete, &CBTConnection::OnOBEXPutComplete);
  apply(m_Client.OnOBEXDirComplete, &CBTConnection::OnOBEXDirComplete);
  apply(m_Client.OnOBEXSetPathComplete, &CBTConnection::OnOBEXSetPathComplete);
  apply(m_Client.OnOBEXDeleteComplete, &CBTConnection::OnOBEXDeleteComplete);
  apply(m_Client.OnOBEXGetComplete, &CBTConnection::OnOBEXGetComplete);
  apply(m_Client.OnOBEXMakeDirComplete, &CBTConnection::OnOBEXMakeDirComplete);
  apply(m_Client.OnOBEXMoveComplete, &CBTConnection::OnOBEXMoveComplete);
  apply(m_Client.OnOBEXCopyComplete, &CBTConnection::OnOBEXCopyComplete);
}

void CBTConnection::HookEvents() {
  ForEachEvent([this](auto& event, auto handler) { event.Hook(this, handler); });
}

void CBTConnection::UnhookEvents() {
  ForEachEvent([this](auto& event, auto handler) { event.Unhook(this, handler); });
}

tw::String CBTConnection::GetCurrentPath() const {
  std::lock_guard<std::mutex> g(m_csPath);
  return m_strCurrentPath;
}

void CBTConnection::SetCurrentPath(const tw::String& path) {
  std::lock_guard<std::mutex> g(m_csPath);
  m_strCurrentPath = path;
}

tw::String CBTConnection::LogLine(const char16_t* format) const {
  tw::String line = tw::Format(format, tw::kSep, m_strName.c_str());
  if (line.size() > 259) line.resize(259);
  return line;
}

bool CBTConnection::Post(unsigned message) {
  CBTLayer* layer = g_pBTLayer;
  if (layer && layer->Post(message, reinterpret_cast<tw::MsgParam>(static_cast<IBTRequestTarget*>(this)), 0))
    return true;
  m_nResult = wcl::kApiNotAvailable;  // no service thread to carry the request
  return false;
}

bool CBTConnection::WaitForResult(std::uint32_t wait_ms) {
  // m_hDone also carries signals of an earlier link's end (the loss
  // notifications arrive whenever the link drops): only a stored result
  // ends the wait, or a request would return the previous one's code.
  const auto start = std::chrono::steady_clock::now();
  while (m_nResult == kPending) {
    std::uint32_t left = tw::kInfinite;
    if (wait_ms != tw::kInfinite) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (spent.count() >= static_cast<std::int64_t>(wait_ms)) return false;
      left = wait_ms - static_cast<std::uint32_t>(spent.count());
    }
    m_hDone.Wait(left);
  }
  return true;
}

int CBTConnection::Request(unsigned message) {
  m_nResult = kPending;
  if (Post(message)) WaitForResult(tw::kInfinite);
  return m_nResult;
}

void CBTConnection::Finish(int result) {
  m_nResult = result;
  m_hDone.Set();
}

// ---- connect and disconnect

bool CBTConnection::Settle(std::uint32_t wait_ms) {
  // The notifications of a link that went down may still be on their way to
  // the service thread, or be handled there now; each would end the next
  // request early. Wait for the kit to hand them over, then for the thread
  // to have handled them and what they posted.
  const std::uint32_t start = tw::TickCount();
  while (m_Client.LinkEventsPending()) {
    if (tw::TickCount() - start > wait_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  CBTLayer* layer = g_pBTLayer;
  if (!layer) return false;
  auto passed = std::make_shared<tw::Event>(tw::Event::Kind::kManual);
  return layer->PostTask([passed] { passed->Set(); }) && passed->Wait(wait_ms);
}

int CBTConnection::Connect() {
  auto hold = LockForRequest();
  m_nResult = 0;
  if (m_Client.GetState() == wcl::csConnected) return 0;
  // A new session starts wherever the device puts it; a position noted on
  // the old link just as it went down is no longer true.
  SetSessionFolder(std::nullopt);
  Settle(10000);
  m_bUserDisconnect = 0;
  m_bLinkUp = false;
  m_hDone.Reset();
  int r = Request(WM_BT_CONNECT);
  if (r != 0 && m_bVendorService) {
    // Some phones advertise a vendor service that nobody answers on: the
    // standard File Transfer service, within this same connect, and from
    // now on for this device.
    DebugTrace(u"CBTConnection::Connect: the vendor service failed; File Transfer instead\n");
    m_bVendorFailed = true;
    m_bVendorService = false;
    const std::uint32_t start = tw::TickCount();
    while (m_Client.GetState() != wcl::csDisconnected && tw::TickCount() - start < 10000)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Settle(10000);
    m_bLinkUp = false;
    m_hDone.Reset();
    r = Request(WM_BT_CONNECT);
  }
  if (r == 0) HostLog(1, LogLine(u"CONNECT %c%s"));
  // No answer from the device itself, before any link: the one thing the
  // user can act on is the phone, so that is what the code says. A phone
  // that answered and refused the session keeps the refusal's code.
  if (!m_bLinkUp && (r == wcl::kNotFound || r == wcl::kTimeout || r == wcl::kConnectFailed)) {
    DebugTrace(u"CBTConnection::Connect %s: no device answered (%d)\n", m_strName.c_str(), r);
    m_nResult = wcl::kDeviceUnreachable;
    return wcl::kDeviceUnreachable;
  }
  return r;
}

int CBTConnection::Disconnect() {
  auto hold = LockForRequest();
  if (m_Client.GetState() != wcl::csConnected) return 1;
  m_bUserDisconnect = 1;
  Request(WM_BT_DISCONNECT);
  m_bUserDisconnect = 0;
  return 1;
}

bool CBTConnection::DisconnectWithin(std::uint32_t wait_ms) {
  std::unique_lock<std::recursive_mutex> hold(m_csRequest, std::try_to_lock);
  if (!hold.owns_lock() || m_Client.GetState() != wcl::csConnected) return true;
  m_bUserDisconnect = 1;
  m_nResult = kPending;
  const bool answered = Post(WM_BT_DISCONNECT) && WaitForResult(wait_ms);
  m_bUserDisconnect = 0;
  return answered;
}

void CBTConnection::SelectService(const wcl::CwclBluetoothRadio& radio) {
  auto& params = m_Client.GetBluetoothParams();
  params.SetRadio(radio);
  params.SetService(m_bVendorService ? wcl::kVendorObexClass : wcl::kObexFileTransferClass);
  m_bWhoRetry = false;
  ApplyWho(m_bOmitWho);
}

void CBTConnection::ApplyWho(bool omit) {
  wcl::CwclOBEXParams obex = m_Client.GetOBEXParams();
  obex.SetWho(omit ? tw::String() : tw::String(kWho));
  m_Client.SetOBEXParams(obex);
}

// ---- folders

std::optional<std::vector<tw::String>> CBTConnection::SessionFolder() const {
  std::lock_guard<std::mutex> g(m_csPath);
  return m_SessionFolder;
}

void CBTConnection::SetSessionFolder(std::optional<std::vector<tw::String>> folder) {
  std::lock_guard<std::mutex> g(m_csPath);
  m_SessionFolder = std::move(folder);
}

int CBTConnection::Step(const tw::String& name) {
  return SetArguments(name) ? Request(WM_BT_SET_PATH) : m_nResult.load();
}

int CBTConnection::SetPath(const tw::String& path) {
  auto hold = LockForRequest();
  DebugTrace(u"CBTConnection::SetPath start\n");
  m_nResult = 0;
  // Every step must fit before the first is taken.
  for (std::size_t begin = 0; begin <= path.size();) {
    std::size_t end = path.find(tw::kSep, begin);
    if (end == tw::String::npos) end = path.size();
    if (!CanCarry(tw::StringView(path).substr(begin, end - begin))) {
      m_nResult = kResultInvalidArgument;
      DebugTrace(u"CBTConnection::SetPath end\n");
      return m_nResult;
    }
    begin = end + 1;
  }
  if (const int r = Connect()) return r;
  {
    const tw::String current = GetCurrentPath();
    if (!current.empty() && tw::EqualsNoCaseAZ(current, path)) return 0;
  }
  std::vector<tw::String> names;
  for (std::size_t begin = 0; begin <= path.size();) {
    std::size_t end = path.find(tw::kSep, begin);
    if (end == tw::String::npos) end = path.size();
    if (end > begin) names.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  // From where the session is: up to the folder both paths share, then
  // down, when that takes fewer requests than the walk from the root.
  // Names are compared exactly: on a device that tells case apart, "a" and
  // "A" are two folders.
  int r = -1;
  if (const auto at = SessionFolder()) {
    std::size_t common = 0;
    while (common < at->size() && common < names.size() && (*at)[common] == names[common]) ++common;
    const std::size_t relative = (at->size() - common) + (names.size() - common);
    if (relative < names.size() + 1) {
      SetSessionFolder(std::nullopt);  // known again only when the walk is done
      r = 0;
      for (std::size_t i = at->size(); r == 0 && i > common; --i) r = Step(u"..");
      for (std::size_t i = common; r == 0 && i < names.size(); ++i) r = Step(names[i]);
      // A device that mishandles a relative step still gets the walk from
      // the root; a link that went down does not.
      if (r != 0 && IsConnected()) r = -1;
    }
  }
  if (r == -1) {
    SetSessionFolder(std::nullopt);
    r = Step(tw::String(1, tw::kSep));
    for (std::size_t i = 0; r == 0 && i < names.size(); ++i) r = Step(names[i]);
  }
  if (r != 0) {
    // The session stopped somewhere on the way: report the failed step and
    // list nothing, so no caller takes that folder for the one it asked for.
    SetCurrentPath(u"");
    DebugTrace(u"CBTConnection::SetPath end\n");
    return r;
  }
  SetSessionFolder(names);
  SetCurrentPath(path);
  r = ListDir(path);
  // A listing that failed leaves the cache with another folder's entries:
  // forget the folder so the next call lists it again.
  if (r != 0) SetCurrentPath(u"");
  DebugTrace(u"CBTConnection::SetPath end\n");
  return r;
}

wcl::CwclFileSystemObjects& CBTConnection::EditListing() {
  if (m_pListing.use_count() > 1) m_pListing = std::make_shared<wcl::CwclFileSystemObjects>(*m_pListing);
  return *m_pListing;
}

int CBTConnection::FindEntry(const tw::String& name) const {
  for (int i = 0; i < Listing().GetCount(); ++i)
    if (tw::EqualsNoCaseAZ(Listing().GetItems(i)->GetName(), name)) return i;
  return -1;
}

int CBTConnection::ListDir(const tw::String& path) {
  // A slow listing is shown to the host, which then offers to stop it; a
  // fast one is not (the host shows no dialog for a listing's first
  // seconds anyway).
  constexpr auto kQuiet = std::chrono::seconds(2);
  tw::String shown = tw::String(1, tw::kSep) + m_strName;
  if (path.empty() || path.front() != tw::kSep) shown += tw::kSep;
  shown += path;
  m_bAbort = 0;
  m_nExpectedSize = 0;
  m_nResult = kPending;
  if (!Post(WM_BT_LIST_DIR)) return m_nResult;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (tw::WaitAny(m_hProgress, m_hDone) != tw::WaitResult::kFirst) {
      if (m_nResult != kPending) break;
      continue;
    }
    if (std::chrono::steady_clock::now() - start < kQuiet) continue;
    if (g_HostLink.progress && g_HostLink.progress(shown, u"", 0) != 0) m_bAbort = 1;
  }
  return m_nResult;
}

// ---- transfers and changes

int CBTConnection::Transfer(unsigned message, const tw::String& source, const tw::String& target) {
  auto hold = LockForRequest();
  if (!SetArguments(source, target)) return m_nResult;
  m_bAbort = 0;
  m_nProgress = 0;
  m_nResult = kPending;
  if (!Post(message)) return m_nResult;
  for (;;) {
    // Without new bytes the host still hears of the transfer, with the same
    // percentage: a device that falls silent must not hide the user's Cancel.
    const tw::WaitResult w = tw::WaitAny(m_hProgress, m_hDone, kProgressBeatMs);
    if (w != tw::WaitResult::kFirst) {
      if (m_nResult != kPending) break;
      if (w == tw::WaitResult::kSecond) continue;  // a signal of an earlier link's end
    }
    // Once the host asked to stop it is not asked again.
    if (m_bAbort || !HostAttached() || !g_HostLink.progress) continue;
    if (g_HostLink.progress(source, target, m_nProgress.load()) == 0) continue;
    m_bAbort = 1;
    // Bytes may not come again to carry the stop: hand it to the kit now.
    if (CBTLayer* layer = g_pBTLayer) layer->PostTask([this] { m_Client.Terminate(); });
  }
  return m_nResult;
}

int CBTConnection::GetFile(const tw::String& remote, const tw::String& local) {
  auto hold = LockForRequest();
  tw::String name;
  const int i = ObjectNameOf(remote, &name) ? FindEntry(name) : -1;
  m_nExpectedSize = i >= 0 ? Listing().GetItems(i)->GetSize64() : 0;
  return Transfer(WM_BT_GET_FILE, remote, local);
}

int CBTConnection::PutFile(const tw::String& local, const tw::String& remote) {
  auto hold = LockForRequest();
  m_nExpectedSize = 0;
  return Transfer(WM_BT_PUT_FILE, local, remote);
}

int CBTConnection::MakeDir(const tw::String& name) {
  auto hold = LockForRequest();
  if (!SetArguments(name)) return m_nResult;
  const int r = Request(WM_BT_MAKE_DIR);
  // The device is now inside the new folder, not the remembered one.
  if (r == 0) {
    SetCurrentPath(u"");
    if (auto at = SessionFolder()) {
      at->push_back(name);
      SetSessionFolder(std::move(at));
    }
  } else {
    SetSessionFolder(std::nullopt);
  }
  return r;
}

int CBTConnection::Delete(const tw::String& name) {
  auto hold = LockForRequest();
  if (!SetArguments(name)) return m_nResult;
  return Request(WM_BT_DELETE);
}

int CBTConnection::Move(const tw::String& name, const tw::String& new_name) {
  auto hold = LockForRequest();
  if (!SetArguments(name, new_name)) return m_nResult;
  return Request(WM_BT_MOVE);
}

int CBTConnection::Copy(const tw::String& name, const tw::String& new_name) {
  auto hold = LockForRequest();
  if (!SetArguments(name, new_name)) return m_nResult;
  return Request(WM_BT_COPY);
}

// ---- the service thread's side of each request

void CBTConnection::OnRequest(unsigned message, const wcl::CwclBluetoothRadio& radio) {
  const tw::String source = tw::FromW(m_szSource, kArgumentChars);
  const tw::String target = tw::FromW(m_szTarget, kArgumentChars);
  int r = 0;
  switch (message) {
    case WM_BT_CONNECT:
      // A second connect of a link another thread brought up meanwhile.
      if (m_Client.GetState() == wcl::csConnected) return Finish(0);
      r = EnumServices(radio, m_Services, &wcl::kVendorObexClass);
      if (r == 0) {
        if (m_Services.GetCount() > 0 && !m_bVendorFailed) m_bVendorService = true;
        SelectService(radio);
        r = m_Client.Connect();
      }
      break;
    case WM_BT_DISCONNECT:
      if (m_Client.GetState() != wcl::csConnected) {
        // Only a disconnect that someone waits for is answered: this may
        // also be the late echo of a link that dropped by itself.
        if (m_bUserDisconnect) m_nResult = 0;
        return m_hDone.Set();
      }
      if (m_Client.GetOBEXState() == wcl::osOpen) {
        // A refused close (a request still running) drops the link instead,
        // so the disconnect always ends; the running request gets 47.
        m_bClosingSession = m_Client.CloseOBEXSession() == 0;
        if (!m_bClosingSession) m_Client.Disconnect();
      } else {
        m_Client.Disconnect();
      }
      return;
    case WM_BT_OPEN_SESSION:
      if (m_Client.GetOBEXState() != wcl::osClosed) {
        // Already open (or on its way): nothing to wait for.
        return Finish(m_Client.GetOBEXState() == wcl::osOpen ? 0 : wcl::kBusy);
      }
      r = m_Client.OpenOBEXSession();
      break;
    case WM_BT_CLOSE_SESSION:
      if (m_Client.GetOBEXState() == wcl::osOpen) m_Client.CloseOBEXSession();
      return;
    case WM_BT_SET_PATH:
      r = m_Client.SetPath(source);
      break;
    case WM_BT_LIST_DIR:
      r = m_Client.Dir();
      break;
    case WM_BT_GET_FILE: {
      tw::String name;
      if (!ObjectNameOf(source, &name)) return Finish(kResultInvalidArgument);
      r = m_Client.Get(name, u"", target);
      break;
    }
    case WM_BT_PUT_FILE: {
      wcl::CwclFileStream stream(source, wcl::kGenericRead, wcl::kFileShareRead, wcl::kOpenExisting);
      if (!stream.IsValid()) return Finish(wcl::kLocalReadError);
      tw::String name;
      if (!ObjectNameOf(target, &name)) return Finish(kResultInvalidArgument);
      r = m_Client.Put(name, stream, u"");
      break;
    }
    case WM_BT_DELETE:
    case WM_BT_REMOVE:
      r = m_Client.Delete(source);
      break;
    case WM_BT_MAKE_DIR:
      r = m_Client.MakeDir(source);
      break;
    case WM_BT_MOVE:
      r = m_Client.Move(source, target);
      break;
    case WM_BT_COPY:
      r = m_Client.Copy(source, target);
      break;
    default:
      return;
  }
  if (r != 0) Finish(r);
}

// ---- kit events (service thread)

void CBTConnection::OnConnect(void*, int error) {
  // The link alone is no result yet: Connect waits for the session.
  if (!error) m_bLinkUp = true;
  if (error) {
    Finish(error);
  } else if (!Post(WM_BT_OPEN_SESSION)) {
    m_hDone.Set();
  }
}

void CBTConnection::OnDisconnect(void*) {
  HostLog(2, LogLine(m_bUserDisconnect ? u"DISCONNECT %c%s" : u"Lost Connection to %c%s"));
  SetCurrentPath(u"");
  SetSessionFolder(std::nullopt);
  // Only a disconnect asked for ends with 0: after a link loss the code of
  // the request it ended (47), or of the failed session open, stays.
  if (m_bUserDisconnect) m_nResult = 0;
  m_hDone.Set();
}

void CBTConnection::OnOBEXConnect(void*, int error) {
  if (!error) {
    if (m_bWhoRetry) m_bOmitWho = !m_bOmitWho;  // the other form worked: keep it
    m_bWhoRetry = false;
    return Finish(0);
  }
  // Some devices (BlueZ's obexd among them) refuse a CONNECT that carries
  // Who, others may want it: once per link, the other form.
  if (!m_bWhoRetry && wcl::IsRefusal(error)) {
    m_bWhoRetry = true;
    ApplyWho(!m_bOmitWho);
    DebugTrace(m_bOmitWho ? u"CBTConnection: CONNECT refused; again with Who\n"
                          : u"CBTConnection: CONNECT refused; again without Who\n");
    if (Post(WM_BT_OPEN_SESSION)) return;
  }
  if (m_bWhoRetry) ApplyWho(m_bOmitWho);
  m_bWhoRetry = false;
  m_nResult = error;
  if (!Post(WM_BT_DISCONNECT)) Finish(error);
}

void CBTConnection::OnOBEXDisconnect(void*) {
  SetCurrentPath(u"");
  SetSessionFolder(std::nullopt);
  // After the session close a disconnect asked for, the link goes next. The
  // notice of a link that dropped by itself needs nothing more: a disconnect
  // posted for it could reach the next link, one a host thread is already
  // bringing up again.
  if (m_bClosingSession) {
    m_bClosingSession = false;
    Post(WM_BT_DISCONNECT);
  }
}

void CBTConnection::OnOBEXProgress(void*, std::uint64_t position, std::uint64_t length) {
  if (m_bAbort) {
    m_Client.Terminate();
    return;
  }
  m_nProgress = TransferPercent(position, length, m_nExpectedSize);
  m_hProgress.Set();
}

void CBTConnection::OnOBEXPutComplete(void*, int error) { Finish(error); }

void CBTConnection::OnOBEXDirComplete(void*, wcl::CwclFileSystemObjects* objects, int error) {
  // The kit's list is dropped after this event: its entries are taken, not
  // copied, so a big folder is not held twice.
  if (error == 0 && objects) m_pListing = std::make_shared<wcl::CwclFileSystemObjects>(std::move(*objects));
  Finish(error);
}

void CBTConnection::OnOBEXSetPathComplete(void*, int error) { Finish(error); }
void CBTConnection::OnOBEXDeleteComplete(void*, int error) { Finish(error); }

void CBTConnection::OnOBEXGetComplete(void*, int error, wcl::CwclStream* stream) {
  // The kit has already put the whole object in place of the local file;
  // a success without that file is no success.
  Finish(error == 0 && !stream ? wcl::kLocalWriteError : error);
}

void CBTConnection::OnOBEXMakeDirComplete(void*, int error) { Finish(error); }
void CBTConnection::OnOBEXMoveComplete(void*, int error) { Finish(error); }
void CBTConnection::OnOBEXCopyComplete(void*, int error) { Finish(error); }
