// Downloads stopped with SIGKILL and started again, and downloads from nginx.
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "download/download_run.h"
#include "download/multi_thread_file_downloader.h"
#include "log/log.h"
#include "download_test_support.h"
#include "range_server.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
// Signed here, so that sums with file sizes and offsets stay in std::int64_t; lengths handed to
// randomContent are cast to size_t.
constexpr std::int64_t MiB = 1048576;

// The download runs as a program of its own, so SIGKILL ends it without touching the test or its
// server.
std::string fetchFile() { return std::string(LAUNCHER_BIN_DIR) + "/fetch_file"; }

// The arguments are positional: address, target path, size in bytes, expected digest. The child
// cannot see the test's content, so both size and digest are worked out here.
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
  // A fixed seed draws the same distances on each run; the exact moment of a stop still varies
  // with timing.
  std::mt19937 random(12345);
  int kills = 0;
  for (int round = 0; round < 10; ++round) {
    // The server outlives the rounds and its count keeps growing, so the stopping mark is relative
    // to this round's start. With 40 MiB already served and 12 MiB drawn, the child is killed once
    // 52 MiB have been served.
    const std::int64_t start = server.bytesServed();
    const std::int64_t stopAt = start + std::uniform_int_distribution<std::int64_t>(MiB, 30 * MiB)(random);
    ChildProcess child(fetchOptions(server.url(), target, content, sha1, dir));
    while (server.bytesServed() < stopAt && child.running()) std::this_thread::sleep_for(1ms);
    // A child that ended by itself leaves no process to kill and no .tmp file for the check below.
    if (!child.running()) break;  // finished before this stop
    ::kill(child.pid(), SIGKILL);
    // The killed process must be gone before the next round starts another one on the same resume
    // file.
    child.wait(10s);
    ++kills;
    ASSERT_TRUE(std::filesystem::exists(target.string() + ".tmp")) << "round " << round;
  }
  // A draw is at most 30 MiB, so even the largest ones give six stops in 200 MiB. Asking for five
  // leaves room for bytes served between two polls.
  EXPECT_GE(kills, 5);
  auto last = runToEnd(fetchOptions(server.url(), target, content, sha1, dir), 120s);
  ASSERT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(sha1Hex(readFile(target)), sha1);
  EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));
  // Five workers can each lose at most one 10 MiB part per stop. Seven stops would allow the
  // file's size plus 350 MiB.
  EXPECT_LE(server.bytesServed(), static_cast<std::int64_t>(content.size()) + 10 * MiB * 5 * kills)
      << "after " << kills << " stops";
}

// A web server nobody here wrote, started on a free loopback port with its own configuration.
class Nginx {
 public:
  // Does not throw when nginx fails to start: it waits, then returns, and the test has to check
  // running() first.
  explicit Nginx(const TempDir& dir) : root_(dir.path() / "www") {
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(dir.path() / "nginx-temp");
    port_ = freePort();
    const auto conf = dir.path() / "nginx.conf";
    const std::string d = dir.str();
    // Without daemon and master process the server is the one child started here, so killing that
    // child stops it. All temporary paths lie in the test's folder. Each log line has four fields
    // without inner spaces, which the test reads back with >>. The high keepalive_requests stops
    // nginx from closing a connection after a number of requests. The unnamed stream closes at the
    // end of the statement, so the configuration is on disk before nginx starts.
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
    // At most 500 tries 10 ms apart, about five seconds, then it gives up silently.
    for (int i = 0; i < 500 && !accepting(); ++i) std::this_thread::sleep_for(10ms);
  }
  // Tests declare the TempDir before the Nginx, so the server is stopped before the folder object
  // is destroyed.
  ~Nginx() {
    if (child_) child_->kill();
  }

  // The stream is closed when the statement ends, so the whole content can be served once this
  // returns.
  std::filesystem::path publish(const std::string& name, const std::string& content) const {
    std::ofstream(root_ / name, std::ios::binary) << content;
    return root_ / name;
  }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }
  std::string accessLog() const { return readFile(accessLog_); }
  bool running() { return child_->running(); }

 private:
  // Binds to port 0, for which the kernel picks a free port, reads the choice back with
  // getsockname and closes the socket so that nginx can bind to it.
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
  // Only opens a TCP connection and closes it. No request is sent, so polling adds no line to the
  // access log that the test counts.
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
  // The log's $connection is a number nginx gives each connection, so the distinct values in the
  // set count connections, not requests.
  std::istringstream lines(nginx.accessLog());
  std::set<std::string> connections;
  int requests = 0;
  for (std::string connection, status, range, bytes; lines >> connection >> status >> range >> bytes;) {
    ++requests;
    connections.insert(connection);
    EXPECT_EQ(status, "206") << range;
  }
  // 32 requests of 1 MiB and one for the last 999 bytes.
  EXPECT_EQ(requests, 33);
  EXPECT_LE(connections.size(), 5u);
}

TEST(NginxDownload, AResumeFileFromAnEarlierRunIsContinuedAndAChangedFileIsCaughtByItsDigest) {
  TempDir dir;
  Nginx nginx(dir);
  ASSERT_TRUE(nginx.running()) << readFile(dir.path() / "nginx-error.log");
  // Both versions have the same length, so neither the resume header nor a Content-Range size can
  // show that the file changed.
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
  // Zeros fill the segments not yet fetched and the alignment gap, because the header starts at
  // fileSize + alignOffSet.
  tmp.resize(static_cast<size_t>(d.fileSize + d.alignOffSet), '\0');
  // Two eight-byte big-endian values, the size and the chunk length; 1 MiB is written as 00 00 00
  // 00 00 10 00 00.
  for (std::uint64_t v : {static_cast<std::uint64_t>(d.fileSize), static_cast<std::uint64_t>(MiB)})
    for (int i = 7; i >= 0; --i) tmp += static_cast<char>((v >> (8 * i)) & 0xff);
  // One four-byte tag per segment, counting its stored bytes. 20 MiB + 3 makes three segments: the
  // first complete, the other two not begun.
  for (std::uint32_t v : {10u * 1048576u, 0u, 0u})
    for (int i = 3; i >= 0; --i) tmp += static_cast<char>((v >> (8 * i)) & 0xff);
  std::ofstream(d.fullFilePath + ".tmp", std::ios::binary) << tmp;

  // Run succeeds although the digest does not match: it leaves acting on a mismatch to
  // CheckSha1Valid.
  ASSERT_TRUE(d.Run().ok());
  const std::string got = readFile(d.fullFilePath);
  EXPECT_EQ(got.substr(0, 10 * MiB), oldContent.substr(0, 10 * MiB)) << "part 0 was taken from the resume file";
  EXPECT_EQ(got.substr(10 * MiB), newContent.substr(10 * MiB));
  EXPECT_NE(sha1OfFile(d.fullFilePath).value(), d.Sha1) << "only the digest can tell; CheckSha1Valid acts on it";
}

// A small file system that the test mounts and removes.
class SmallDisk {
 public:
  // A failed mount is only remembered, so that the test can skip itself where mounting is not
  // permitted.
  SmallDisk(const std::filesystem::path& where, const char* size) : where_(where) {
    std::filesystem::create_directories(where_);
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  // MNT_DETACH takes the mount out of the tree even while something on it is still open. The disk
  // is declared after its TempDir, so this comes before that folder's destruction.
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // A remount changes the size limit in place and keeps the files, among them the resume file the
  // second run needs.
  bool grow(const char* size) {
    return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT, (std::string("size=") + size).c_str()) == 0;
  }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

TEST(FullDisk, AFullDiskEndsTheRunWithStatus1AndTheNextStartResumes) {
  // The threadsafe style would run the test from its start in a new process, with another mount; a
  // plain fork writes to this one.
  GTEST_FLAG_SET(death_test_style, "fast");  // the parent looks at the same small disk afterwards
  TempDir dir;
  // Part 0 leaves about 8 MiB free while 15 MiB + 17 bytes are still to come, so the run must hit
  // the limit.
  SmallDisk disk(dir.path() / "disk", "18m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs the right to mount";
  const std::string content = randomContent(static_cast<size_t>(25 * MiB + 17), 21);
  const std::string root = (dir.path() / "disk" / "Editor_Win64").string();
  // An earlier run stored part 0: 10 of the 18 MiB are taken before this run starts.
  // The file is sparse, as the writer leaves it: data of part 0, a hole, the header.
  const std::int64_t size = static_cast<std::int64_t>(content.size());
  // Only the 28 bytes of header and tags; the data is written separately so that the gap can stay
  // a hole.
  std::string tmp;
  for (std::uint64_t v : {static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(MiB)})
    for (int i = 7; i >= 0; --i) tmp += static_cast<char>((v >> (8 * i)) & 0xff);
  for (std::uint32_t v : {10u * 1048576u, 0u, 0u})
    for (int i = 3; i >= 0; --i) tmp += static_cast<char>((v >> (8 * i)) & 0xff);
  std::filesystem::create_directories(root);
  {
    std::ofstream out(root + "/pkg.7z.tmp", std::ios::binary);
    out << content.substr(0, 10 * MiB);
    // Seeking past the end leaves a hole that takes no space on tmpfs. Writing zeros instead would
    // need over 25 MiB on an 18 MiB disk.
    out.seekp(size + alignOffSetFor(size));
    out << tmp;
    ASSERT_TRUE(out.good());
  }

  JudgeUpdateMessage message;
  message.DestRootPath = root;
  message.ZipFileRes = resource{"zip", size, 1, "pkg.7z", "", "pkg.7z", sha1Hex(content)};
  message.ResourceMap["pkg.7z"] = message.ZipFileRes;
  // The block runs in a forked child, so its logger, hooks and server do not reach the parent.
  // Status 4 would mean that Download returned; the pattern also wants the write error before the
  // download's own line.
  EXPECT_EXIT(
      {
        useQuickRetries();
        logging::setShared(logging::NewLogger((dir.path() / "run.log").string(), stderr));
        RangeServer server(content);
        downloadRunHooks().cdnUri = [base = server.url("")] { return base; };
        Download(message);
        std::exit(4);
      },
      ::testing::ExitedWithCode(1), "WriteAt err:.*No space left on device(.|\n)*Download .*pkg\\.7z err: ");

  // Room again: the same file continues from what the resume file's tags record.
  ASSERT_TRUE(disk.grow("64m"));
  // How far segments 1 and 2 got depends on the workers' timing, so the expected offsets are read
  // from the file. The 16 bytes skipped are the size and the chunk length.
  std::vector<std::int64_t> tags;
  {
    std::ifstream in(root + "/pkg.7z.tmp", std::ios::binary);
    in.seekg(size + alignOffSetFor(size) + 16);
    for (int part = 0; part < 3; ++part) {
      unsigned char b[4] = {};
      in.read(reinterpret_cast<char*>(b), 4);
      // Big-endian: 00 A0 00 00 gives 10485760, which is 10 MiB.
      tags.push_back((std::int64_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
    }
    // A file too short for all three tags would have failed the stream.
    ASSERT_TRUE(in.good());
  }
  RangeServer server(content);
  useQuickRetries();
  // Initialised by position, so this relies on the order in which the class declares its fields.
  MultiThreadFileDownloader d{size, server.url("pkg.7z"), root + "/pkg.7z", sha1Hex(content), alignOffSetFor(size), {}};
  ASSERT_TRUE(d.Run().ok());
  EXPECT_EQ(sha1Hex(readFile(d.fullFilePath)), d.Sha1);
  const auto starts = server.rangeStarts();
  ASSERT_FALSE(starts.empty());
  // The lowest offset asked for in [from, to), or `to` when nothing in that range was requested.
  // For part 0 a result of 10 MiB therefore means no request.
  const auto first = [&](std::int64_t from, std::int64_t to) {
    std::int64_t lowest = to;
    for (auto s : starts)
      if (s >= from && s < to) lowest = std::min(lowest, s);
    return lowest;
  };
  EXPECT_EQ(tags[0], 10 * MiB);
  EXPECT_EQ(first(0, 10 * MiB), 10 * MiB) << "part 0 is not asked for again";
  // With a tag of 3 MiB, the lowest request in this segment must start at 13 MiB.
  EXPECT_EQ(first(10 * MiB, 20 * MiB), 10 * MiB + tags[1]) << "the second segment goes on from its tag";
  // A complete remainder has the tag 5 MiB + 17, which leads to `size`, the value `first` gives
  // when nothing was asked for.
  EXPECT_EQ(first(20 * MiB, size), std::min(size, 20 * MiB + tags[2])) << "the remainder goes on from its tag";
  // The settings are shared by the whole process, so the quick retries are undone for tests that
  // run later.
  downloadSettings() = DownloadSettings{};
}

}  // namespace
}  // namespace launcher
