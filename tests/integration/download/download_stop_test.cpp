// Downloads stopped with SIGKILL and started again, and downloads from nginx.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "download/multi_thread_file_downloader.h"
#include "download_test_support.h"
#include "range_server.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
constexpr std::int64_t MiB = 1048576;

std::string fetchFile() { return std::string(LAUNCHER_BIN_DIR) + "/fetch_file"; }

ChildOptions fetchOptions(const std::string& url, const std::filesystem::path& path, const std::string& content,
                          const std::string& sha1, const TempDir& dir) {
  ChildOptions options;
  options.args = {fetchFile(), url, path.string(), std::to_string(content.size()), sha1};
  options.workingDir = dir.str();
  return options;
}

// Ten stops at random moments: each start goes on from the resume file, the file ends
// exact, and what is fetched twice stays within five parts per stop.
TEST(StoppedDownload, TenKillsAtRandomMomentsEndInTheExactFile) {
  const std::string content = randomContent(static_cast<size_t>(200 * MiB + 4321), 3);
  const std::string sha1 = sha1Hex(content);
  RangeServer server(content);
  server.setDelay(4ms);  // about 200 requests over five workers: long enough to stop at many moments
  TempDir dir;
  const auto target = dir.path() / "pkg.7z";
  std::mt19937 random(12345);
  int kills = 0;
  for (int round = 0; round < 10; ++round) {
    const std::int64_t start = server.bytesServed();
    const std::int64_t stopAt = start + std::uniform_int_distribution<std::int64_t>(MiB, 30 * MiB)(random);
    ChildProcess child(fetchOptions(server.url(), target, content, sha1, dir));
    while (server.bytesServed() < stopAt && child.running()) std::this_thread::sleep_for(1ms);
    if (!child.running()) break;  // finished before this stop
    ::kill(child.pid(), SIGKILL);
    child.wait(10s);
    ++kills;
    ASSERT_TRUE(std::filesystem::exists(target.string() + ".tmp")) << "round " << round;
  }
  EXPECT_GE(kills, 5);
  auto last = runToEnd(fetchOptions(server.url(), target, content, sha1, dir), 120s);
  ASSERT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(sha1Hex(readFile(target)), sha1);
  EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));
  EXPECT_LE(server.bytesServed(), static_cast<std::int64_t>(content.size()) + 10 * MiB * 5 * kills)
      << "after " << kills << " stops";
}

// A web server nobody here wrote, started on a free loopback port with its own configuration.
class Nginx {
 public:
  explicit Nginx(const TempDir& dir) : root_(dir.path() / "www") {
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(dir.path() / "nginx-temp");
    port_ = freePort();
    const auto conf = dir.path() / "nginx.conf";
    const std::string d = dir.str();
    std::ofstream(conf) << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d << "/nginx.pid;\n"
                        << "error_log " << d << "/nginx-error.log;\nevents { worker_connections 64; }\n"
                        << "http {\n  log_format dl '$connection $status \"$http_range\" $body_bytes_sent';\n"
                        << "  access_log " << d << "/access.log dl;\n"
                        << "  client_body_temp_path " << d << "/nginx-temp/body;\n"
                        << "  proxy_temp_path " << d << "/nginx-temp/proxy;\n"
                        << "  fastcgi_temp_path " << d << "/nginx-temp/fastcgi;\n"
                        << "  uwsgi_temp_path " << d << "/nginx-temp/uwsgi;\n"
                        << "  scgi_temp_path " << d << "/nginx-temp/scgi;\n"
                        << "  keepalive_requests 100000;\n"
                        << "  server { listen 127.0.0.1:" << port_ << "; root " << root_.string() << "; }\n}\n";
    ChildOptions options;
    options.args = {"/usr/sbin/nginx", "-p", d, "-c", conf.string()};
    child_ = std::make_unique<ChildProcess>(options);
    accessLog_ = dir.path() / "access.log";
    for (int i = 0; i < 500 && !accepting(); ++i) std::this_thread::sleep_for(10ms);
  }
  ~Nginx() {
    if (child_) child_->kill();
  }

  std::filesystem::path publish(const std::string& name, const std::string& content) const {
    std::ofstream(root_ / name, std::ios::binary) << content;
    return root_ / name;
  }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }
  std::string accessLog() const { return readFile(accessLog_); }
  bool running() { return child_->running(); }

 private:
  static int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
  }
  bool accepting() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  std::filesystem::path root_;
  std::filesystem::path accessLog_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> child_;
};

TEST(NginxDownload, RangesFromNginxGiveTheExactFileOverFiveKeptConnections) {
  TempDir dir;
  Nginx nginx(dir);
  ASSERT_TRUE(nginx.running()) << readFile(dir.path() / "nginx-error.log");
  const std::string content = randomContent(static_cast<size_t>(32 * MiB + 999), 5);
  nginx.publish("pkg.7z", content);
  useQuickRetries();

  MultiThreadFileDownloader d;
  d.fileSize = static_cast<std::int64_t>(content.size());
  d.url = nginx.url("pkg.7z");
  d.fullFilePath = (dir.path() / "out" / "pkg.7z").string();
  d.Sha1 = sha1Hex(content);
  d.alignOffSet = alignOffSetFor(d.fileSize);
  ASSERT_TRUE(d.Run().ok());
  EXPECT_EQ(sha1Hex(readFile(d.fullFilePath)), d.Sha1);

  // Every request a 206 of 1 MiB or the remainder's tail, over at most one connection per worker.
  std::this_thread::sleep_for(100ms);  // nginx writes its access log after each reply
  std::istringstream lines(nginx.accessLog());
  std::set<std::string> connections;
  int requests = 0;
  for (std::string connection, status, range, bytes; lines >> connection >> status >> range >> bytes;) {
    ++requests;
    connections.insert(connection);
    EXPECT_EQ(status, "206") << range;
  }
  EXPECT_EQ(requests, 33);
  EXPECT_LE(connections.size(), 5u);
}

TEST(NginxDownload, AResumeFileFromAnEarlierRunIsContinuedAndAChangedFileIsCaughtByItsDigest) {
  TempDir dir;
  Nginx nginx(dir);
  ASSERT_TRUE(nginx.running()) << readFile(dir.path() / "nginx-error.log");
  const std::string oldContent = randomContent(static_cast<size_t>(20 * MiB + 3), 8);
  const std::string newContent = randomContent(static_cast<size_t>(20 * MiB + 3), 9);
  nginx.publish("pkg.7z", newContent);
  useQuickRetries();

  MultiThreadFileDownloader d;
  d.fileSize = static_cast<std::int64_t>(newContent.size());
  d.url = nginx.url("pkg.7z");
  d.fullFilePath = (dir.path() / "pkg.7z").string();
  d.Sha1 = sha1Hex(newContent);
  d.alignOffSet = alignOffSetFor(d.fileSize);
  // Part 0 stored from the file as it was before the server changed it.
  std::string tmp = oldContent.substr(0, 10 * MiB);
  tmp.resize(static_cast<size_t>(d.fileSize + d.alignOffSet), '\0');
  for (std::uint64_t v : {static_cast<std::uint64_t>(d.fileSize), static_cast<std::uint64_t>(MiB)})
    for (int i = 7; i >= 0; --i) tmp += static_cast<char>((v >> (8 * i)) & 0xff);
  for (std::uint32_t v : {10u * 1048576u, 0u, 0u})
    for (int i = 3; i >= 0; --i) tmp += static_cast<char>((v >> (8 * i)) & 0xff);
  std::ofstream(d.fullFilePath + ".tmp", std::ios::binary) << tmp;

  ASSERT_TRUE(d.Run().ok());
  const std::string got = readFile(d.fullFilePath);
  EXPECT_EQ(got.substr(0, 10 * MiB), oldContent.substr(0, 10 * MiB)) << "part 0 was taken from the resume file";
  EXPECT_EQ(got.substr(10 * MiB), newContent.substr(10 * MiB));
  EXPECT_NE(sha1OfFile(d.fullFilePath).value(), d.Sha1) << "only the digest can tell; CheckSha1Valid acts on it";
}

}  // namespace
}  // namespace launcher
