// A fresh folder holding a copy of the built plug-in, its settings and an
// emulated phone, and the stand-in host's shell over that copy.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "host/shell.h"
#include "platform/text.h"

namespace tw::e2e {

class Drive {
 public:
  // A new folder named after the running test.
  Drive();
  ~Drive();

  // Files beside the plug-in, before Start.
  void WriteSettings(const std::string& ini);
  // One emulated phone "Phone" (00:1A:7D:DA:71:13) serving folder "phone",
  // registered in the settings unless told otherwise; `extra` is appended to
  // its device section.
  void AddPhone(const std::string& name = "Phone", const std::string& address = "(00:1A:7D:DA:71:13)",
                const std::string& folder = "phone", const std::string& extra = "", bool registered = true);
  // A registered phone "Phone" whose OBEX service is a TCP endpoint.
  void AddTcpPhone(std::uint16_t port);
  void WriteFile(const std::string& relative, const std::string& content);
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // The folder as the host's commands name it (native separators).
  std::string Local(const std::string& relative) const;

  // Loads the copy and runs FsInitW.
  void Start();
  // Runs one command line; returns the lines it printed.
  std::vector<std::string> Run(const std::string& commands);
  // The first line starting with `prefix` in the output of `commands`.
  std::string First(const std::string& commands, const std::string& prefix);
  // Requests the emulated phone served since the last call (its log file).
  std::vector<std::string> Requests();
  // The loaded plug-in's entry points, for texts the shell cannot type.
  host::Plugin& Entries() { return *plugin_; }

  std::string folder;

 private:
  void Flush();
  std::string emulated_;
  std::string devices_;
  std::string settings_;
  std::unique_ptr<host::Plugin> plugin_;
  std::ostringstream out_, err_;
  std::unique_ptr<host::Shell> shell_;
  std::size_t requests_seen_ = 0;
  int phones_ = 0;
};

// Entry names of `ls` output lines, in order.
std::vector<std::string> Names(const std::vector<std::string>& lines);

}  // namespace tw::e2e
