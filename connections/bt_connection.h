// One registered device: its OBEX File Transfer client, current remote
// folder and cached listing. Turns the kit's event-driven operations into
// blocking calls for the host's threads: the arguments go into the
// connection, the request is posted to the service thread, and the caller
// waits until the kit's completion event has stored the result.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "service/bt_connection_requests.h"
#include "kit/bluetooth.h"
#include "kit/ftp_client.h"
#include "platform/event.h"
#include "platform/text.h"

class CBTConnection : public wcl::CwclBluetoothDevice, public IBTRequestTarget {
 public:
  CBTConnection(const tw::String& address, const tw::String& name);
  ~CBTConnection() override;
  CBTConnection(const CBTConnection&) = delete;
  CBTConnection& operator=(const CBTConnection&) = delete;

  // The size of each argument buffer, terminator included.
  static constexpr std::size_t kArgumentChars = 1024;
  // True when `text` goes into an argument buffer whole and as the host
  // meant it (well-formed UTF-16). A request with any other text is refused
  // with 5 before anything is sent: a cut path names another file.
  static bool CanCarry(tw::StringView text);

  // Host-thread operations; each blocks until the service thread is done.
  // A connect that found no device at the other end (switched off, out of
  // range, its radio off) ends with wcl::kDeviceUnreachable.
  int Connect();
  int Disconnect();  // always 1
  int SetPath(const tw::String& path);
  int FindEntry(const tw::String& name) const;
  int GetFile(const tw::String& remote, const tw::String& local);
  int PutFile(const tw::String& local, const tw::String& remote);
  int MakeDir(const tw::String& name);
  int Delete(const tw::String& name);
  int Move(const tw::String& name, const tw::String& new_name);
  // Copies `name` of the current folder on the device itself.
  int Copy(const tw::String& name, const tw::String& new_name);
  tw::String GetCurrentPath() const;
  void SetCurrentPath(const tw::String& path);
  bool IsConnected() const { return m_Client.GetState() == wcl::csConnected; }
  // The largest packet the next session announces and takes.
  void SetMaxPacketSize(std::uint16_t size);

  // Serialises the host threads that use this device: held for the whole of
  // one host call (a walk and the transfer after it), re-entrant.
  std::unique_lock<std::recursive_mutex> LockForRequest() { return std::unique_lock(m_csRequest); }

  // Bounded variant of Disconnect for unloading: false when the service
  // thread did not answer in time.
  bool DisconnectWithin(std::uint32_t wait_ms);

  // Service thread.
  void SelectService(const wcl::CwclBluetoothRadio& radio);
  void OnRequest(unsigned message, const wcl::CwclBluetoothRadio& radio) override;

  wcl::CwclFTPClient m_Client;
  tw::Event m_hDone;
  tw::Event m_hProgress;
  std::atomic<int> m_nProgress{0};
  std::atomic<int> m_bAbort{0};
  // The size the listing gave for the file being fetched: the progress of a
  // device that announces no Length is measured against it.
  std::atomic<std::uint64_t> m_nExpectedSize{0};
  bool m_bVendorService = false;
  // What this device was found to take, kept for its next connects: a
  // CONNECT without Who (it refused one with it), and the standard File
  // Transfer service instead of its vendor one (which failed).
  bool m_bOmitWho = false;
  bool m_bVendorFailed = false;
  tw::String m_strCurrentPath;
  wcl::CwclBluetoothServices m_Services;
  // The cached listing of the current folder, under the request lock. Find
  // handles share it, so a listing a host still walks keeps its entries when
  // the connection lists another folder; a change made while it is shared
  // goes to a copy of its own (EditListing), so no open listing shifts.
  const wcl::CwclFileSystemObjects& Listing() const { return *m_pListing; }
  std::shared_ptr<const wcl::CwclFileSystemObjects> ShareListing() const { return m_pListing; }
  wcl::CwclFileSystemObjects& EditListing();
  tw::String m_strAddress;
  tw::String m_strName;
  std::atomic<int> m_nResult{0};
  WCHAR m_szSource[kArgumentChars];
  WCHAR m_szTarget[kArgumentChars];
  std::atomic<int> m_bUserDisconnect{0};

 private:
  void HookEvents();
  void UnhookEvents();
  template <typename Apply>
  void ForEachEvent(Apply apply);
  // Posts `message` naming this connection; false (result set) when the
  // service thread is gone.
  bool Post(unsigned message);
  // Runs one request: post, wait, result.
  int Request(unsigned message);
  // Waits until the request's result is stored; false after `wait_ms`.
  bool WaitForResult(std::uint32_t wait_ms);
  int Transfer(unsigned message, const tw::String& source, const tw::String& target);
  // Fills the argument buffers; false (result 5) when a text cannot be
  // carried whole.
  bool SetArguments(tw::StringView source, tw::StringView target = {});
  // The listing of the folder the session is in; `path` names it to the host.
  int ListDir(const tw::String& path);
  void Finish(int result);
  // Lets the events of a lost link pass before a new request; false when
  // they did not within `wait_ms`.
  bool Settle(std::uint32_t wait_ms);
  tw::String LogLine(const char16_t* format) const;

  void OnConnect(void* sender, int error);
  void OnDisconnect(void* sender);
  void OnOBEXConnect(void* sender, int error);
  void OnOBEXDisconnect(void* sender);
  void OnOBEXProgress(void* sender, std::uint64_t position, std::uint64_t length);
  void OnOBEXPutComplete(void* sender, int error);
  void OnOBEXDirComplete(void* sender, wcl::CwclFileSystemObjects* objects, int error);
  void OnOBEXSetPathComplete(void* sender, int error);
  void OnOBEXDeleteComplete(void* sender, int error);
  void OnOBEXGetComplete(void* sender, int error, wcl::CwclStream* stream);
  void OnOBEXMakeDirComplete(void* sender, int error);
  void OnOBEXMoveComplete(void* sender, int error);
  void OnOBEXCopyComplete(void* sender, int error);

  // Where the device's session is, as folder names from its root; empty
  // when not known (before the first walk, after a failed one, after the
  // session or link closed). SetPath walks from here when that is shorter.
  std::optional<std::vector<tw::String>> m_SessionFolder;
  std::optional<std::vector<tw::String>> SessionFolder() const;
  void SetSessionFolder(std::optional<std::vector<tw::String>> folder);
  // One set-path request; "..": to the parent, a lone separator: to the root.
  int Step(const tw::String& name);

  mutable std::mutex m_csPath;  // m_strCurrentPath, m_SessionFolder: host threads and the service thread
  std::recursive_mutex m_csRequest;
  std::shared_ptr<wcl::CwclFileSystemObjects> m_pListing = std::make_shared<wcl::CwclFileSystemObjects>();
  // The result of a request that a later disconnect notification must not
  // overwrite (a session error, or a request ended by the lost link).
  std::atomic<bool> m_bKeepResult{false};
  // Service thread: the session close a disconnect started is running.
  bool m_bClosingSession = false;
  // Set by the service thread once the link of a connect is up: a connect
  // that fails before that never reached the device.
  std::atomic<bool> m_bLinkUp{false};
  // Service thread: the session open running is the second of this link,
  // in the other form of Who.
  bool m_bWhoRetry = false;
  void ApplyWho(bool omit);
};

// The largest OBEX packet a connection takes: [Configuration] MaxPacketSize,
// 255 to 65535 (values outside are brought to the nearest end), 65535 when
// missing. A smaller value is for a device that mishandles large packets.
std::uint16_t ReadMaxPacketSize(const tw::String& ini_path);

// The percentage of a transfer, without overflow for any size.
int ProgressPercent(std::uint64_t position, std::uint64_t length);

// The percentage shown for a transfer: of the announced Length, else of the
// size the listing gave (`expected`, 0: none), then never past 99 before
// the end.
int TransferPercent(std::uint64_t position, std::uint64_t length, std::uint64_t expected);
