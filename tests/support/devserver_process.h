// The devserver program (tools/devserver, a Linux program) as a process of one test.
// POSIX: a child process that ends with the test (devserver_process_posix.cpp). The Windows suites
// run under Wine, which starts a Unix program through CreateProcess detached and without a process
// handle: the Linux build's program is started through /bin/sh, which records its status, and ends
// when the test lets go of a lock file (devserver_process_win32.cpp).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess;

class DevserverProcess {
 public:
  // Starts `program` with `args`; its files (output, lock file) go into `dir`, which must outlive it.
  DevserverProcess(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& dir);
  ~DevserverProcess();  // ends the program
  DevserverProcess(const DevserverProcess&) = delete;
  DevserverProcess& operator=(const DevserverProcess&) = delete;

  bool running();
  std::string out() const;
  std::string err() const;

 private:
  std::unique_ptr<ChildProcess> child_;  // POSIX
  std::filesystem::path dir_;            // Windows
  void* lock_ = nullptr;                 // Windows: the handle holding the lock
};

// `path` as the devserver program sees it: unchanged on POSIX; under Wine the Unix path of a
// Windows path (Z:\tmp\x -> /tmp/x). Throws when there is none.
std::string devserverPath(const std::filesystem::path& path);

// The host name of HTTPS URLs to the devserver: 127.0.0.1 on POSIX; "localhost" in the Windows
// suites, because libcurl's Schannel check matches DNS names only, never an IP address (the
// devserver's certificate names both).
std::string tlsHostName();

}  // namespace testing_support
