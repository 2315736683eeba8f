// The kit's OBEX File Transfer client. Every operation that talks to the
// device returns at once, 0 when it started or a code when it is refused
// (101 while another OBEX operation runs, 102 without a session, 40 without
// a link, 5 for an invalid argument), and later completes through its event.
// Events are raised on the thread that started the operation, through that
// thread's message queue; the work itself runs on a thread of the client's.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/bluetooth.h"
#include "kit/file_objects.h"
#include "kit/wcl_event.h"

namespace wcl {

enum CwclClientState : int { csDisconnected = 0, csConnecting = 1, csConnected = 2, csDisconnecting = 3 };
enum CwclOBEXState : int { osClosed = 0, osOpening = 1, osOpen = 2, osClosing = 3 };
enum CwclClientTransport : int { ctBluetooth = 0 };

class CwclBluetoothParams {
 public:
  int SetAddress(StringView address);
  void SetRadio(const CwclBluetoothRadio& radio) { radio_.Assign(radio); }
  void SetService(const Uuid& service) { service_ = service; }
  BtAddress GetAddress() const { return address_; }
  const CwclBluetoothRadio& GetRadio() const { return radio_; }
  const Uuid& GetService() const { return service_; }
  void SetAuthentication(bool on) { authentication_ = on; }
  bool GetAuthentication() const { return authentication_; }

 private:
  BtAddress address_ = 0;
  CwclBluetoothRadio radio_;
  Uuid service_ = kObexFileTransferClass;
  bool authentication_ = true;
};

class CwclOBEXParams {
 public:
  void SetPacketSize(std::uint16_t size) { packet_size_ = size; }
  void SetTimeout(std::uint32_t ms) { timeout_ms_ = ms; }
  void SetWhoAsString(bool as_string) { who_as_string_ = as_string; }
  void SetWho(const String& who) { who_ = who; }
  std::uint16_t GetPacketSize() const { return packet_size_; }
  std::uint32_t GetTimeout() const { return timeout_ms_; }
  bool GetWhoAsString() const { return who_as_string_; }
  const String& GetWho() const { return who_; }

 private:
  std::uint16_t packet_size_ = 8192;
  std::uint32_t timeout_ms_ = 10000;
  bool who_as_string_ = false;
  String who_;
};

class CwclCustomClientConnection {
 public:
  CwclCustomClientConnection();
  virtual ~CwclCustomClientConnection();
  CwclCustomClientConnection(const CwclCustomClientConnection&) = delete;
  CwclCustomClientConnection& operator=(const CwclCustomClientConnection&) = delete;

  int SetTransport(int transport);
  CwclBluetoothParams& GetBluetoothParams() { return bt_params_; }
  int GetState() const;

  // Sets up the link: OnConnect(sender, error) follows.
  int Connect();
  // Closes the link, ending a running operation with 47: OnDisconnect follows.
  int Disconnect();

  CwclEvent<void*, int> OnConnect;
  CwclEvent<void*> OnDisconnect;

  // True while a lost link's OnDisconnect (and OnOBEXDisconnect) are on
  // their way: a caller that found the link down waits for them before it
  // starts anew, so that they do not end its next request.
  bool LinkEventsPending() const;

  struct Core;

 protected:
  std::shared_ptr<Core> core_;
  CwclBluetoothParams bt_params_;
};

class CwclCustomOBEXClient : public CwclCustomClientConnection {
 public:
  CwclOBEXParams GetOBEXParams() const { return obex_params_; }
  int SetOBEXParams(const CwclOBEXParams& params);
  int GetOBEXState() const;

  int OpenOBEXSession();   // OnOBEXConnect(sender, error) follows
  int CloseOBEXSession();  // OnOBEXDisconnect(sender) follows

  CwclEvent<void*, int> OnOBEXConnect;
  CwclEvent<void*> OnOBEXDisconnect;

 protected:
  CwclOBEXParams obex_params_;
};

class CwclOPPClient : public CwclCustomOBEXClient {
 public:
  // GET of `name` into the local file `local_path`: the object streams into a
  // temporary file beside it, which replaces the local file only when the
  // whole object has arrived. OnOBEXGetComplete(sender, error, stream)
  // follows, with the finished local file as the stream (null on failure).
  int Get(const String& name, const String& type, const String& local_path);
  // PUT of the file behind `stream` as `name`; an empty file is refused (5).
  // The client reads the file itself, so the stream may be closed at once.
  int Put(const String& name, const CwclFileStream& stream, const String& type);
  // Stops the running transfer or listing; it completes with 32.
  int Terminate();

  // Bytes so far and the object's size: 0 while the size is not known (a
  // device that announces no Length, and every listing).
  CwclEvent<void*, std::uint64_t, std::uint64_t> OnOBEXProgress;
  CwclEvent<void*, int> OnOBEXPutComplete;
  CwclEvent<void*, int, CwclStream*> OnOBEXGetComplete;
};

class CwclFTPClient : public CwclOPPClient {
 public:
  // A lone backslash (or slash): the root; "..": the parent; else one
  // folder down. Empty: 5.
  int SetPath(const String& path);
  // The current folder's listing: OnOBEXProgress while it arrives, then
  // OnOBEXDirComplete.
  int Dir();
  // Creates the folder and enters it.
  int MakeDir(const String& name);
  int Delete(const String& name);
  // Renames or moves `name` of the current folder to `dest_name` (OBEX ACTION).
  int Move(const String& name, const String& dest_name);
  // Copies `name` of the current folder to `dest_name` on the device itself
  // (OBEX ACTION); a device that does not copy refuses it.
  int Copy(const String& name, const String& dest_name);

  CwclEvent<void*, int> OnOBEXSetPathComplete;
  CwclEvent<void*, CwclFileSystemObjects*, int> OnOBEXDirComplete;
  CwclEvent<void*, int> OnOBEXDeleteComplete;
  CwclEvent<void*, int> OnOBEXMakeDirComplete;
  CwclEvent<void*, int> OnOBEXMoveComplete;
  CwclEvent<void*, int> OnOBEXCopyComplete;
};

}  // namespace wcl
