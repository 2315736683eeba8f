/*
 * Carries out the kit's calls on top of Stack objects: Load puts them in one shared list, radios
 * share ownership of a stack, and devices hand their address to the stack of the radio they are
 * given. A radio without a usable stack answers kApiNotAvailable. Changed radios and finished
 * discoveries come back as tasks posted to the thread that called Load or Discovery, each tied to
 * a token so that a task whose object is gone does nothing. Load has to run before EnumRadios or
 * Discovery can find a stack.
 */
#include "kit/bluetooth.h"

#include <algorithm>

#include "kit/device_types.h"
#include "platform/message_thread.h"

namespace wcl {

namespace {

// Kit-wide state, never destroyed: the plug-in's exit processing runs
// during static destruction and still unloads the kit.
struct KitState {
  // Guards stacks and test_maker, while api_lock guards apis. No function here holds both, so
  // there is no lock order to keep.
  std::mutex lock;
  std::vector<std::shared_ptr<Stack>> stacks;
  std::function<std::vector<std::unique_ptr<Stack>>()> test_maker;
  std::mutex api_lock;
  // Typed void because CwclAPI::Token is private and can't be named here; NotifyChanged casts
  // back, so only those tokens may be stored.
  std::vector<std::weak_ptr<void>> apis;
};
KitState& Kit() {
  static KitState* state = new KitState;
  return *state;
}

// Runs `fn` on the thread with message queue `thread_id`, while `token`
// lives. Without a queue (a thread that runs none) the event is dropped:
// the kit only delivers events through the starting thread's queue.
template <typename Token, typename Fn>
void Deliver(std::uint32_t thread_id, const std::shared_ptr<Token>& token, Fn fn) {
  // The task holds the token weakly, so a queued event doesn't keep it alive.
  std::weak_ptr<Token> weak = token;
  tw::PostTaskToThread(thread_id, [weak, fn = std::move(fn)]() mutable {
    if (auto alive = weak.lock()) fn(*alive);
  });
}

// Null both without a stack and when the stack has no radio now. The raw pointer stays valid only
// while the radio object, or another owner, holds the stack.
Stack* StackOf(const CwclBluetoothRadio& radio) {
  Stack* s = radio.GetStack();
  return s && s->HasRadio() ? s : nullptr;
}

}  // namespace

std::vector<std::shared_ptr<Stack>> LoadedStacks() {
  // Returns a copy, so callers walk the list without the lock and their stacks outlive an Unload
  // meanwhile.
  std::lock_guard<std::mutex> g(Kit().lock);
  return Kit().stacks;
}

void SetStacksForTesting(std::function<std::vector<std::unique_ptr<Stack>>()> maker) {
  std::lock_guard<std::mutex> g(Kit().lock);
  Kit().test_maker = std::move(maker);
}

// ---- CwclAPI

struct CwclAPI::Token {
  CwclAPI* api;
  std::uint32_t thread_id = 0;
};


CwclAPI::CwclAPI() : token_(std::make_shared<Token>(Token{this})) {}

CwclAPI::~CwclAPI() { Unload(); }

int CwclAPI::Load() {
  std::vector<std::unique_ptr<Stack>> made;
  {
    std::function<std::vector<std::unique_ptr<Stack>>()> maker;
    {
      std::lock_guard<std::mutex> g(Kit().lock);
      maker = Kit().test_maker;
    }
    // Runs outside the lock, so a maker may itself use functions that take it, such as
    // LoadedStacks.
    made = maker ? maker() : MakeStacks();
  }
  std::vector<std::shared_ptr<Stack>> stacks;
  for (auto& s : made)
    if (s) stacks.emplace_back(std::move(s));
  // Puts lower Api() numbers first and keeps the made order among equals; EnumRadios lists radios
  // in this order.
  std::stable_sort(stacks.begin(), stacks.end(), [](const auto& a, const auto& b) { return a->Api() < b->Api(); });
  auto alone = std::find_if(stacks.begin(), stacks.end(), [](const auto& s) { return s->StandsAlone(); });
  // The first stack that stands alone displaces all others: with Api() 0, 1 and 2, where 1 stands
  // alone, only 1 is kept.
  if (alone != stacks.end()) stacks = {*alone};
  {
    std::lock_guard<std::mutex> g(Kit().lock);
    Kit().stacks = std::move(stacks);
  }
  // Filled in before the token is registered, since NotifyChanged reads it from whatever thread
  // reports the change.
  token_->thread_id = tw::CurrentMessageThreadId();
  std::lock_guard<std::mutex> g(Kit().api_lock);
  Kit().apis.push_back(token_);
  return WCL_E_SUCCESS;
}

int CwclAPI::Unload() {
  {
    std::lock_guard<std::mutex> g(Kit().api_lock);
    std::erase_if(Kit().apis, [&](const std::weak_ptr<void>& w) {
      auto p = w.lock();
      // Also sweeps out entries whose API object no longer exists.
      return !p || p == token_;
    });
  }
  std::lock_guard<std::mutex> g(Kit().lock);
  // Empties the list for every kit object, not just this one; radios still holding a stack keep it
  // alive.
  Kit().stacks.clear();
  return WCL_E_SUCCESS;
}

String CwclAPI::GetVersion() const { return u"Tidewell kit 1.0"; }

void CwclAPI::NotifyChanged() {
  // Tokens are collected under the lock but posted to after its release, so posting never runs
  // with api_lock held.
  std::vector<std::shared_ptr<Token>> apis;
  {
    std::lock_guard<std::mutex> g(Kit().api_lock);
    for (auto& w : Kit().apis)
      if (auto p = w.lock()) apis.push_back(std::static_pointer_cast<Token>(p));
  }
  for (auto& t : apis) Deliver(t->thread_id, t, [](Token& tok) { tok.api->OnChanged.Raise(tok.api); });
}

// ---- CwclBluetoothRadio

int CwclBluetoothRadio::GetName(String& name) const {
  Stack* s = StackOf(*this);
  return s ? s->RadioName(&name) : kApiNotAvailable;
}

int CwclBluetoothRadio::GetAddress(String& address) const {
  Stack* s = StackOf(*this);
  if (!s) return kApiNotAvailable;
  BtAddress a = 0;
  const int r = s->RadioAddress(&a);
  // On failure the caller's string is left as it was.
  if (r == 0) address = FormatAddress(a);
  return r;
}

int CwclBluetoothRadio::GetConnectable(bool& on) const {
  Stack* s = StackOf(*this);
  return s ? s->GetConnectable(&on) : kApiNotAvailable;
}
int CwclBluetoothRadio::SetConnectable(bool on) {
  Stack* s = StackOf(*this);
  return s ? s->SetConnectable(on) : kApiNotAvailable;
}
int CwclBluetoothRadio::GetDiscoverable(bool& on) const {
  Stack* s = StackOf(*this);
  return s ? s->GetDiscoverable(&on) : kApiNotAvailable;
}
int CwclBluetoothRadio::SetDiscoverable(bool on) {
  Stack* s = StackOf(*this);
  return s ? s->SetDiscoverable(on) : kApiNotAvailable;
}

// ---- CwclBluetoothDevice

int CwclBluetoothDevice::SetAddress(StringView text) {
  const auto a = ParseAddress(text);
  // A text that doesn't parse leaves the previous address in place.
  if (!a) return kInvalidArgument;
  address_ = *a;
  return WCL_E_SUCCESS;
}

int CwclBluetoothDevice::GetName(const CwclBluetoothRadio& radio, String& name) const {
  Stack* s = StackOf(radio);
  return s ? s->DeviceName(address_, &name) : kApiNotAvailable;
}

int CwclBluetoothDevice::GetClassOfDevice(const CwclBluetoothRadio& radio, std::uint32_t& cod) const {
  Stack* s = StackOf(radio);
  return s ? s->DeviceClass(address_, &cod) : kApiNotAvailable;
}

int CwclBluetoothDevice::DecodeCOD(std::uint32_t cod) { return DeviceTypeOf(cod); }

int CwclBluetoothDevice::EnumServices(const CwclBluetoothRadio& radio, CwclBluetoothServices& services,
                                      const Uuid* filter) const {
  Stack* s = StackOf(radio);
  if (!s) return kApiNotAvailable;
  std::vector<ServiceRecord> found;
  const int r = s->Services(address_, filter, &found);
  if (r != 0) return r;
  // Cleared only after the stack succeeded, so a failed call leaves the caller's earlier list
  // intact.
  services.Clear();
  for (auto& rec : found) services.Add(CwclBluetoothService(std::move(rec)));
  return WCL_E_SUCCESS;
}

int CwclBluetoothDevice::GetPaired(const CwclBluetoothRadio& radio, bool& paired) const {
  Stack* s = StackOf(radio);
  return s ? s->Paired(address_, &paired) : kApiNotAvailable;
}

int CwclBluetoothDevice::Pair(const CwclBluetoothRadio& radio, const String& pin) {
  Stack* s = StackOf(radio);
  return s ? s->Pair(address_, pin) : kApiNotAvailable;
}

int CwclBluetoothDevice::Unpair(const CwclBluetoothRadio& radio) {
  Stack* s = StackOf(radio);
  return s ? s->Unpair(address_) : kApiNotAvailable;
}

// ---- CwclBluetoothDiscovery

struct CwclBluetoothDiscovery::Token {
  CwclBluetoothDiscovery* owner;
};

CwclBluetoothDiscovery::CwclBluetoothDiscovery() : token_(std::make_shared<Token>(Token{this})) {}

CwclBluetoothDiscovery::~CwclBluetoothDiscovery() {
  token_.reset();  // a late completion finds no owner
  // Blocks until the stack's Discover returns, because the worker still writes running_ through
  // this.
  if (worker_.joinable()) worker_.join();
}

int CwclBluetoothDiscovery::EnumRadios(CwclBluetoothRadios& radios) {
  radios.Clear();
  for (auto& s : LoadedStacks())
    if (s->HasRadio()) radios.Add(CwclBluetoothRadio(s));
  return WCL_E_SUCCESS;
}

int CwclBluetoothDiscovery::Discovery(const CwclBluetoothRadio& radio, std::uint8_t timeout, bool quick) {
  if (running_) return kDiscoveryActive;
  Stack* s = StackOf(radio);
  if (!s) return kApiNotAvailable;
  const std::uint32_t starter = tw::CurrentMessageThreadId();
  if (!starter) return kInvalidArgument;  // no queue to deliver the event through
  // A finished worker stays joinable, and assigning over a joinable std::thread would terminate
  // the program.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  // The stack stays alive for the discovery even if the kit unloads meanwhile.
  std::shared_ptr<Stack> keep;
  for (auto& st : LoadedStacks())
    if (st.get() == s) keep = st;
  // The radio's stack is no longer in the loaded list, for example after Unload, so running_ is
  // put back for later calls.
  if (!keep) {
    running_ = false;
    return kApiNotAvailable;
  }
  std::weak_ptr<Token> weak = token_;
  worker_ = std::thread([this, keep, timeout, quick, starter, weak] {
    std::vector<BtAddress> found;
    // Stays the result if Discover throws; an exception leaving the thread function would end the
    // program.
    int r = kStackFailure;
    try {
      r = keep->Discover(timeout, quick, &found);
    } catch (...) {
    }
    auto list = std::make_shared<CwclBluetoothDevices>();
    for (BtAddress a : found) {
      CwclBluetoothDevice d;
      d.SetAddress(FormatAddress(a));
      list->Add(d);
    }
    // Cleared before the event is posted, so a handler may start the next discovery without
    // getting kDiscoveryActive.
    running_ = false;
    if (auto token = weak.lock()) {
      Deliver(starter, token, [list, r](Token& t) {
        // The task owns the list, so a handler must copy what it wants to keep after returning.
        t.owner->OnDiscoveryComplete.Raise(t.owner, r == 0 ? list.get() : nullptr, r);
      });
    }
  });
  return WCL_E_SUCCESS;
}

}  // namespace wcl
