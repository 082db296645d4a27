// Starts tools/devserver on a free loopback port for one test and reads what it recorded.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/devserver_process.h"
#include "support/temp_dir.h"

namespace testing_support {

class Devserver {
 public:
  // `args` are added to "--port 0 --records <file>"; `stateJson`, when given, becomes --state.
  // With "--tls KIND" among them the server speaks HTTPS only and writes its test CA to caFile().
  explicit Devserver(std::vector<std::string> args = {}, const std::string& stateJson = "") {
    records_ = (dir_.path() / "records.jsonl").string();
    std::vector<std::string> options = {"--port", "0", "--records", records_, "--data", (dir_.path() / "data").string()};
    if (!stateJson.empty()) {
      options.push_back("--state");
      options.push_back(dir_.write("state.json", stateJson).string());
    }
    if (std::find(args.begin(), args.end(), "--tls") != args.end()) {
      caFile_ = (dir_.path() / "ca.pem").string();
      options.insert(options.end(), {"--tls-ca", caFile_});
    }
    options.insert(options.end(), args.begin(), args.end());
    child_ = std::make_unique<DevserverProcess>(LAUNCHER_DEVSERVER, options, dir_.path());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      const std::string out = child_->out();
      if (auto at = out.find("port: "); at != std::string::npos && out.find('\n', at) != std::string::npos) {
        port_ = std::stoi(out.substr(at + 6));
        return;
      }
      if (!child_->running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "devserver did not start: " << child_->err();
  }

  int port() const { return port_; }
  // Where published versions' files lie (what the CDN serves, read at each request).
  std::filesystem::path dataDir() const { return dir_.path() / "data"; }
  std::string base() const {
    return (caFile_.empty() ? "http://127.0.0.1:" : "https://" + tlsHostName() + ":") + std::to_string(port_);
  }
  // The test CA's certificate of a server with "--tls"; empty without.
  const std::string& caFile() const { return caFile_; }
  // services.override.json pointing the launcher at this server (and its CA, with "--tls").
  std::string overrideJson() const {
    nlohmann::json o = {{"base", base()}};
    if (!caFile_.empty()) o["caFile"] = caFile_;
    return o.dump();
  }

  // Every recorded entry of `kind` (all when empty), in arrival order.
  std::vector<nlohmann::json> records(const std::string& kind = "") const {
    std::vector<nlohmann::json> out;
    std::ifstream in(records_);
    std::string line;
    while (std::getline(in, line)) {
      auto entry = nlohmann::json::parse(line);
      if (kind.empty() || entry["kind"] == kind) out.push_back(entry);
    }
    return out;
  }

 private:
  TempDir dir_;
  std::string records_;
  std::string caFile_;
  std::unique_ptr<DevserverProcess> child_;
  int port_ = 0;
};

// A base URL nothing listens on.
inline std::string deadBase() { return "http://127.0.0.1:1"; }

}  // namespace testing_support
