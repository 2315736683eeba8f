// A stack that hands every call to the stack it wraps: the base of the tests'
// decorators, which override only the calls they watch or change.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "kit/stack.h"

namespace tw::test {

// Owns one wcl::Stack and answers each call by making the same call on it, with arguments,
// out-parameters and result passed through untouched. A decorator derives from this, overrides
// what it needs and reaches the wrapped object through Inner(). Since the result is itself a
// Stack, decorators can be nested. Calls the wrapped stack makes on itself do not come back
// through the overrides.
class ForwardingStack : public wcl::Stack {
 public:
  // Takes ownership, so the wrapped stack lives as long as its decorator. It must not be null: the
  // forwarding calls dereference it unchecked.
  explicit ForwardingStack(std::unique_ptr<wcl::Stack> inner) : inner_(std::move(inner)) {}

  int Api() const override { return inner_->Api(); }
  bool HasRadio() const override { return inner_->HasRadio(); }
  bool StandsAlone() const override { return inner_->StandsAlone(); }
  int RadioName(String* n) override { return inner_->RadioName(n); }
  int RadioAddress(wcl::BtAddress* a) override { return inner_->RadioAddress(a); }
  int GetDiscoverable(bool* on) override { return inner_->GetDiscoverable(on); }
  int SetDiscoverable(bool on) override { return inner_->SetDiscoverable(on); }
  int GetConnectable(bool* on) override { return inner_->GetConnectable(on); }
  int SetConnectable(bool on) override { return inner_->SetConnectable(on); }
  int Discover(std::uint8_t t, bool quick, std::vector<wcl::BtAddress>* found) override {
    return inner_->Discover(t, quick, found);
  }
  int DeviceName(wcl::BtAddress d, String* n) override { return inner_->DeviceName(d, n); }
  int DeviceClass(wcl::BtAddress d, std::uint32_t* cod) override { return inner_->DeviceClass(d, cod); }
  int Services(wcl::BtAddress d, const wcl::Uuid* filter, std::vector<wcl::ServiceRecord>* out) override {
    return inner_->Services(d, filter, out);
  }
  int Paired(wcl::BtAddress d, bool* p) override { return inner_->Paired(d, p); }
  int Pair(wcl::BtAddress d, const String& pin) override { return inner_->Pair(d, pin); }
  int Unpair(wcl::BtAddress d) override { return inner_->Unpair(d); }
  int OpenLink(wcl::BtAddress d, const wcl::Uuid& cls, std::unique_ptr<tw::transport::Stream>* link) override {
    return inner_->OpenLink(d, cls, link);
  }

 protected:
  // For overrides that still want the real answer: calling the same method on themselves would
  // recurse.
  wcl::Stack& Inner() { return *inner_; }

 private:
  std::unique_ptr<wcl::Stack> inner_;
};

}  // namespace tw::test
