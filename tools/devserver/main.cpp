// Local stand-in for the maker's services and CDN, for tests and the demo.
//
//   devserver [--port N] [--state FILE] [--records FILE] [--data DIR]
//             [--publish FOLDER --version V [--name N] [--env E] [--no-block-map]]...
//             [--publish-launcher FILE --launcher-version V [--biz NAME]]...
//             [--fault PATH:KIND[=VALUE]]...
//             [--tls KIND[,N] --tls-ca FILE]
//
// Listens on 127.0.0.1 only; with --port 0 (the default) it picks a free port. The first line on
// standard output is "port: <n>". With --tls it speaks HTTPS only, with a certificate made at
// start. See tools/devserver/README.md for the routes, the state file, the faults and TLS.
#include <gcrypt.h>
#include <httplib.h>
#include <sys/prctl.h>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "package_publisher.h"
#include "tls.h"

extern char** environ;

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// A default-made Fault asks for nothing, which is what a request without a matching entry gets.
// Several fields may be set at once and then act together on the same request.
struct Fault {
  int fail503 = 0;               // answer 503 to the first N requests
  long long cutAfter = -1;       // close the connection after K body bytes
  bool ignoreRange = false;      // 200 with the whole file whatever the Range
  int slowMs = 0;                // pause before each 4 KiB of body
  long long trickleBps = 0;      // the body at this many bytes a second, after the headers at once
  int trickleRequests = 0;       // ... for the first N requests only; 0: for all
  int spoilRequests = 0;         // the first N file replies carry their first byte changed
  bool malformedJson = false;    // a JSON reply is cut in half
  bool emptyResources = false;   // resource lists come back empty
  std::optional<std::string> body;  // this exact body instead of the generated one
  // Requests counted so far. faultFor raises it before copying, so the first request sees 1 and a
  // test such as seen <= fail503 covers exactly the first N; it stays 0 when no entry matched.
  int seen = 0;
};

// Filled by main from the state file and the publish options, then read by the request handlers.
// Changes made while serving, such as has_join marks and fault counters, live in memory only.
struct State {
  Json current = Json::object();    // env -> name -> version
  Json versions = Json::object();   // name -> version -> {"cdnUri"?, "resources": [...]}
  Json files = Json::object();      // ossKey -> local file
  Json abGroups = Json::object();   // device id or "*" -> switch key -> group
  Json launchers = Json::object();  // business name -> {"version", "cdnUrl"?, "resourceList"}
  std::string abAppKey = LAUNCHER_APPKEY_DOMESTIC_EDITOR;
  std::vector<std::string> trackingKeys = {LAUNCHER_APPKEY_DOMESTIC_EDITOR, LAUNCHER_APPKEY_OVERSEAS_EDITOR,
                                           LAUNCHER_APPKEY_PLAYER};
  std::map<std::string, Fault> faults;
};

// Guards state once requests are served on httplib's worker threads; main fills it beforehand
// without locking. It is not recursive, so a handler must not hold it while calling faultFor,
// versionReply or resourcesReply, which lock it themselves.
std::mutex stateMutex;
State state;
// Held from numbering an entry to writing it, so lines from parallel requests stay whole and stand
// in the file in seq order.
std::mutex recordMutex;
std::string recordsPath;
std::atomic<long long> recordSeq{0};
int boundPort = 0;
bool tlsMode = false;
// Raised without a lock, because resourceFor runs only while main publishes, before any request is
// served.
long long nextResourceId = 1;

// Ends the process with status 2. It is for startup problems, as a call from a request handler
// would take the whole server down.
[[noreturn]] void die(const std::string& text) {
  std::cerr << "devserver: " << text << std::endl;
  std::exit(2);
}

// The server as the request named it (its Host header: a client that asked for localhost is
// answered with localhost, which a certificate check may need), in the scheme it speaks.
std::string baseUrl(const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  if (host.empty()) host = "127.0.0.1:" + std::to_string(boundPort);
  return (tlsMode ? "https://" : "http://") + host;
}
std::string cdnBase(const httplib::Request& req) { return baseUrl(req) + "/cdn/"; }

std::string timestamp() {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

void record(Json entry) {
  std::lock_guard lock(recordMutex);
  entry["seq"] = ++recordSeq;
  // When it came, to line it up with a launcher's log (milliseconds since the epoch).
  entry["ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  if (recordsPath.empty()) return;
  std::ofstream out(recordsPath, std::ios::app | std::ios::binary);
  // A request body may hold bytes that are not valid UTF-8; dump would throw on them by default,
  // so they are replaced instead. Without an indent each entry stays on one line.
  out << entry.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

// Feeds the file to libgcrypt in 1 MiB pieces, so large archives need little memory, and returns
// 40 lower-case hex digits.
std::string sha1OfFile(const fs::path& path) {
  gcry_md_hd_t handle = nullptr;
  if (gcry_md_open(&handle, GCRY_MD_SHA1, 0) != 0) die("cannot open SHA-1");
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    gcry_md_write(handle, buffer.data(), static_cast<size_t>(in.gcount()));
  }
  // The digest lies inside the handle, so it is turned into text before gcry_md_close. Each byte
  // gives two digits, high half first: 0x3f becomes 3f.
  const unsigned char* digest = gcry_md_read(handle, GCRY_MD_SHA1);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 20; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  gcry_md_close(handle);
  return out;
}

std::string sevenZip() {
  for (const char* candidate : {"/usr/bin/7zz", "/usr/bin/7z", "/usr/bin/7za"}) {
    if (fs::exists(candidate)) return candidate;
  }
  die("no 7-Zip program found (install the 7zip package)");
}

// Describes a finished file: size and digest are read from disk here, so the archive or copy must
// be complete before the call and must not change afterwards, or clients would see a mismatch.
Json resourceFor(const fs::path& file, const std::string& ossKey, const std::string& path,
                 const std::string& classification) {
  Json r = Json::object();
  r["classification"] = classification;
  r["fileSize"] = static_cast<long long>(fs::file_size(file));
  r["id"] = nextResourceId++;
  r["ossKey"] = ossKey;
  r["ownerId"] = "devserver";
  r["path"] = path;
  r["sha1"] = sha1OfFile(file);
  return r;
}

// Packs the folder's contents into "<version>.7z" the way the maker's publishing program does (small
// blocks and the block map "<version>.blockmap" beside it, unless `blockMap` is off: one solid archive),
// lists them and makes the version current for the environment.
void publishGame(const fs::path& dataDir, const std::string& folder, const std::string& version,
                 const std::string& name, const std::string& env, int level, bool blockMap) {
  if (!fs::is_directory(folder)) die("--publish: no folder " + folder);
  // The ossKey serves both as the path below the data folder and as the key in state.files. Name
  // Editor_Win64 and version 1.2 give Editor_Win64/1.2/1.2.7z, with the map beside it.
  const std::string prefix = name + "/" + version + "/";
  const std::string ossKey = prefix + version + ".7z";
  const std::string mapKey = prefix + version + ".blockmap";
  const fs::path archive = dataDir / ossKey;
  const fs::path map = dataDir / mapKey;
  fs::create_directories(archive.parent_path());
  launcher::PublishOptions options;
  options.sevenZip = sevenZip();
  options.level = level;
  options.blockMap = blockMap;
  options.solidBlock = blockMap ? options.solidBlock : "on";
  auto published = launcher::publishPackage(fs::absolute(folder).string(), archive.string(),
                                            blockMap ? map.string() : std::string(), options);
  if (!published) die("--publish: " + published.error());
  // Indexing creates the name and version when they are new. Publishing a version that the state
  // file already lists replaces its resources but keeps its cdnUri.
  Json& entry = state.versions[name][version];
  entry["resources"] = Json::array({resourceFor(archive, ossKey, version + ".7z", "package")});
  state.files[ossKey] = archive.string();
  if (blockMap) {
    entry["resources"].push_back(resourceFor(map, mapKey, version + ".blockmap", std::string(launcher::kBlockMapClassification)));
    state.files[mapKey] = map.string();
  }
  // With several folders for one name and environment the last published becomes current; the
  // earlier versions can still be asked for by version.
  state.current[env][name] = version;
}

// Offers a launcher file for one business name. It is copied into the data folder, so a later
// change to the source file cannot disagree with the listed size and digest. Each name holds one
// version, so publishing again replaces it.
void publishLauncher(const fs::path& dataDir, const std::string& file, const std::string& version,
                     const std::string& biz) {
  if (!fs::is_regular_file(file)) die("--publish-launcher: no file " + file);
  const std::string base = fs::path(file).filename().string();
  const std::string ossKey = "launcher/" + biz + "/" + version + "/" + base;
  const fs::path target = dataDir / ossKey;
  fs::create_directories(target.parent_path());
  fs::copy_file(file, target, fs::copy_options::overwrite_existing);
  Json& entry = state.launchers[biz];
  entry["version"] = version;
  entry["resourceList"] = Json::array({resourceFor(target, ossKey, base, "launcher")});
  state.files[ossKey] = target.string();
}

// "PATH:KIND[=VALUE]"
void addFault(const std::string& spec) {
  const auto colon = spec.find(':');  // paths hold no colon; a body may
  if (colon == std::string::npos || colon == 0) die("--fault wants PATH:KIND[=VALUE], got " + spec);
  const std::string path = spec.substr(0, colon);
  std::string kind = spec.substr(colon + 1), value;
  // Only the first = splits, so a body value may hold more of them. /health:503=2 gives path
  // /health, kind 503 and value 2.
  if (auto eq = kind.find('='); eq != std::string::npos) {
    value = kind.substr(eq + 1);
    kind = kind.substr(0, eq);
  }
  // Repeated faults on one path land in the same entry, also one loaded from the state file, so
  // different kinds add up and the same kind overwrites.
  Fault& f = state.faults[path];
  // A kind without a value gets a small default: 503 fails one request, and cut closes before the
  // first body byte.
  if (kind == "503") f.fail503 = std::stoi(value.empty() ? "1" : value);
  else if (kind == "cut") f.cutAfter = std::stoll(value.empty() ? "0" : value);
  else if (kind == "norange") f.ignoreRange = true;
  else if (kind == "slow") f.slowMs = std::stoi(value.empty() ? "50" : value);
  else if (kind == "trickle") {  // BYTES_PER_SECOND[,N]
    // 1000,2 means 1000 bytes a second for the first two requests; without a comma substr takes
    // the whole value, and the limit 0 covers all requests.
    const auto comma = value.find(',');
    f.trickleBps = std::stoll(value.empty() ? "1" : value.substr(0, comma));
    f.trickleRequests = comma == std::string::npos ? 0 : std::stoi(value.substr(comma + 1));
    // A rate of 0 is refused because pacedChunk reads it as no trickle.
    if (f.trickleBps <= 0 || f.trickleRequests < 0) die("trickle wants BYTES_PER_SECOND[,N] above 0, got " + value);
  }
  else if (kind == "spoil") f.spoilRequests = std::stoi(value.empty() ? "1" : value);
  else if (kind == "malformed") f.malformedJson = true;
  else if (kind == "empty") f.emptyResources = true;
  else if (kind == "body") f.body = value;
  else die("unknown fault kind " + kind);
}

// Merges a JSON file into the state. main calls it before adding command-line faults and
// publishing, so those win over the file.
void loadState(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read state file " + path);
  Json j;
  try {
    j = Json::parse(in);
  } catch (const std::exception& e) {
    die("state file " + path + ": " + e.what());
  }
  for (const char* key : {"current", "versions", "files", "abGroups", "launchers"}) {
    if (!j.contains(key)) continue;
    Json& target = std::string(key) == "current" ? state.current
                   : std::string(key) == "versions" ? state.versions
                   : std::string(key) == "files"    ? state.files
                   : std::string(key) == "abGroups" ? state.abGroups
                                                    : state.launchers;
    // A merge patch adds and overwrites key by key; an entry whose value is null is left out, and
    // arrays are taken whole.
    target.merge_patch(j[key]);
  }
  if (j.contains("abAppKey")) state.abAppKey = j["abAppKey"].get<std::string>();
  if (j.contains("trackingKeys")) state.trackingKeys = j["trackingKeys"].get<std::vector<std::string>>();
  if (j.contains("faults")) {
    for (auto& [path, f] : j["faults"].items()) {
      Fault& fault = state.faults[path];
      fault.fail503 = f.value("fail503", 0);
      fault.cutAfter = f.value("cutAfter", -1LL);
      fault.ignoreRange = f.value("ignoreRange", false);
      fault.slowMs = f.value("slowMs", 0);
      fault.trickleBps = f.value("trickleBps", 0LL);
      fault.trickleRequests = f.value("trickleRequests", 0);
      fault.spoilRequests = f.value("spoilRequests", 0);
      fault.malformedJson = f.value("malformedJson", false);
      fault.emptyResources = f.value("emptyResources", false);
      if (f.contains("body")) fault.body = f["body"].get<std::string>();
    }
  }
}

// Splits an optional leading environment segment off the path: "/test/resource/..." -> ("test", "/resource/...").
std::pair<std::string, std::string> splitEnv(const std::string& path) {
  for (const char* env : {"dev", "test", "meta", "online"}) {
    const std::string prefix = std::string("/") + env + "/";
    // One character less than the prefix is dropped, so the rest keeps its leading slash: /test/
    // has 6 characters and the rest starts at index 5.
    if (path.rfind(prefix, 0) == 0) return {env, path.substr(prefix.size() - 1)};
  }
  return {"online", path};
}

// The fault of this request (by its full path or the path without the environment), counted.
Fault faultFor(const std::string& fullPath, const std::string& path) {
  std::lock_guard lock(stateMutex);
  // An entry for the full path goes first, so one environment can fail differently from the
  // others, which share the entry without the prefix and its counter.
  auto it = state.faults.find(fullPath);
  if (it == state.faults.end()) it = state.faults.find(path);
  if (it == state.faults.end()) return {};
  ++it->second.seen;
  // A copy lets the reply run without the lock, and freezes the count as this request saw it even
  // if others arrive meanwhile.
  Fault fault = it->second;
  // With a limit of 2 the third request has seen 3 and runs without the trickle; only the copy is
  // changed.
  if (fault.trickleRequests > 0 && fault.seen > fault.trickleRequests) fault.trickleBps = 0;
  return fault;
}

// How many of `room` bytes to send next, after the pause that the slow or trickle fault asks for.
size_t pacedChunk(const Fault& fault, size_t room, size_t usual) {
  if (fault.trickleBps > 0) {
    // Four writes a second (one byte at a time below 4 B/s), so a reader sees a steady stream.
    const auto n = static_cast<size_t>(std::min<long long>(static_cast<long long>(room),
                                                           std::max<long long>(1, fault.trickleBps / 4)));
    // The pause fits the bytes about to be sent. At 1000 bytes a second a chunk is 250 bytes after
    // 250 ms, and a last piece of 100 bytes waits only 100 ms. At 3 bytes a second it is one byte
    // every third of a second.
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<long long>(n) * 1000000 / fault.trickleBps));
    return n;
  }
  if (fault.slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault.slowMs));
  return std::min(room, usual);
}

// Sends `body`, honouring the slow, trickle and cut faults.
void sendBody(httplib::Response& res, std::string body, const std::string& type, const Fault& fault) {
  if (fault.slowMs <= 0 && fault.trickleBps <= 0 && fault.cutAfter < 0) {
    res.set_content(body, type);
    return;
  }
  // httplib calls the provider after this function has returned, so the closure shares ownership
  // of the text.
  auto shared = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(shared->size(), type, [shared, fault](size_t offset, size_t length, httplib::DataSink& sink) {
    size_t n = pacedChunk(fault, length, 4096);
    if (fault.cutAfter >= 0) {
      // Returning false makes httplib drop the connection. The announced length is still the full
      // one, so the client can tell that bytes are missing.
      if (static_cast<long long>(offset) >= fault.cutAfter) return false;
      // Trims the chunk that crosses the limit: with a cut at 5000 and chunks of 4096 the second
      // sends 904.
      n = std::min<size_t>(n, static_cast<size_t>(fault.cutAfter - static_cast<long long>(offset)));
    }
    return sink.write(shared->data() + offset, n);
  });
}

void sendJson(httplib::Response& res, const Json& reply, const Fault& fault) {
  // The fixed body is chosen before the halving, so both faults together send half of the fixed
  // body.
  std::string body = fault.body ? *fault.body : reply.dump();
  if (fault.malformedJson) body = body.substr(0, body.size() / 2);
  sendBody(res, std::move(body), "application/json", fault);
}

// Serves a file with a single byte range: 206 + Content-Range, 416 outside the file.
void sendFile(const httplib::Request& req, httplib::Response& res, const fs::path& file, const Fault& fault) {
  std::error_code ec;
  const auto size = static_cast<long long>(fs::file_size(file, ec));
  if (ec) {
    res.status = 404;
    return;
  }
  long long first = 0, last = size - 1;
  bool partial = false;
  const std::string range = req.get_header_value("Range");
  // Other units and lists of ranges are ignored, and the whole file goes out with 200.
  if (!range.empty() && !fault.ignoreRange && range.rfind("bytes=", 0) == 0 &&
      range.find(',') == std::string::npos) {
    const std::string spec = range.substr(6);
    const auto dash = spec.find('-');
    bool valid = dash != std::string::npos;
    try {
      if (valid && dash == 0) {  // the last N bytes
        const long long n = std::stoll(spec.substr(1));
        // For a 1000-byte file bytes=-200 starts at 800; asking for more than there is starts at
        // 0.
        first = std::max(0LL, size - n);
        valid = n > 0;
      } else if (valid) {
        first = std::stoll(spec.substr(0, dash));
        // bytes=100- keeps the end of the file, and an end beyond it is pulled back: 100-5000 of
        // 1000 bytes ends at 999.
        if (dash + 1 < spec.size()) last = std::min(size - 1, std::stoll(spec.substr(dash + 1)));
        valid = first <= last || dash + 1 == spec.size();
      }
    } catch (const std::exception&) {
      valid = false;
    }
    // A start equal to the size counts as outside, so resuming a complete file gets 416. This
    // return comes before the record call, so such requests leave no line.
    if (!valid || first >= size || first > last) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    partial = true;
  }
  // The bytes promised, which go into the record too; a cut reply delivers fewer. Both bounds are
  // inclusive, so 100-199 gives 100.
  const long long length = last - first + 1;
  res.status = partial ? 206 : 200;
  // What each file request asked for, so that tests can tell a resumed download from a fresh one.
  record({{"kind", "cdn"}, {"path", req.path}, {"range", range}, {"status", res.status}, {"bytes", length}});
  if (partial) {
    res.set_header("Content-Range",
                   "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
  }
  res.set_header("Accept-Ranges", "bytes");
  const std::string path = file.string();
  // Bytes changed on the way (a broken proxy or disk): the reply still looks right, only its digest tells.
  const bool spoiled = fault.seen > 0 && fault.seen <= fault.spoilRequests;
  // The values are captured by copy since the provider runs after sendFile returns. Its offset
  // counts from the start of this reply, so first is added to find the place in the file.
  res.set_content_provider(
      static_cast<size_t>(length), "application/octet-stream",
      [path, first, fault, spoiled](size_t offset, size_t length, httplib::DataSink& sink) {
        size_t n = pacedChunk(fault, length, 64 * 1024);
        if (fault.cutAfter >= 0) {
          // The limit holds per reply, not per file: with a cut at 5000 a 12000-byte download that
          // resumes each time gets 5000, 5000 and 2000 bytes.
          if (static_cast<long long>(offset) >= fault.cutAfter) return false;
          n = std::min<size_t>(n, static_cast<size_t>(fault.cutAfter - static_cast<long long>(offset)));
        }
        std::ifstream in(path, std::ios::binary);
        in.seekg(first + static_cast<long long>(offset));
        std::string buffer(n, '\0');
        in.read(buffer.data(), static_cast<std::streamsize>(n));
        if (in.gcount() != static_cast<std::streamsize>(n)) return false;
        // Offset 0 is the first byte of this reply, also for a resumed range. XOR with a nonzero
        // value changes the byte whatever it was.
        if (spoiled && offset == 0 && n > 0) buffer[0] = static_cast<char>(buffer[0] ^ 0x5a);
        return sink.write(buffer.data(), n);
      });
}

Json resourcesReply(const httplib::Request& req, const std::string& name, const std::string& version, bool empty) {
  std::lock_guard lock(stateMutex);
  Json reply = Json::object();
  // Points into state, so it may be used only while the lock is held.
  const Json* entry = nullptr;
  if (state.versions.contains(name) && state.versions[name].contains(version)) entry = &state.versions[name][version];
  reply["cdnUri"] = entry && entry->contains("cdnUri") ? (*entry)["cdnUri"].get<std::string>() : cdnBase(req);
  reply["costTime"] = "1ms";
  reply["name"] = name;
  reply["ossUri"] = "";
  reply["status"] = "success";
  reply["statusCode"] = 200;
  reply["timestamp"] = timestamp();
  reply["version"] = version;
  // An unknown version still answers success, with an empty list, just as the empty fault does.
  reply["resources"] = entry && !empty && entry->contains("resources") ? (*entry)["resources"] : Json::array();
  return reply;
}

Json versionReply(const httplib::Request& req, const std::string& env, const std::string& name) {
  std::lock_guard lock(stateMutex);
  Json reply = Json::object();
  reply["cnduri"] = cdnBase(req);
  reply["costTime"] = "1ms";
  reply["name"] = name;
  reply["notesOssKey"] = "";
  reply["status"] = "success";
  reply["statusCode"] = 200;
  reply["timestamp"] = timestamp();
  reply["version"] =
      state.current.contains(env) && state.current[env].contains(name) ? state.current[env][name] : Json("");
  return reply;
}

// Null stands for a body that is not JSON; callers test is_object, so such a request is still
// recorded and handled as one without fields.
Json parseOrNull(const std::string& body) {
  try {
    return Json::parse(body);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Single entry for GET and POST requests: it strips the environment, counts the request against
// its fault, then tries the routes in turn and ends in 404. Record calls are made while stateMutex
// is not held, so the two locks do not nest.
void handle(const httplib::Request& req, httplib::Response& res) {
  // httplib would cut the body to the Range itself; sendFile does that, and faults need the whole reply.
  const_cast<httplib::Request&>(req).ranges.clear();
  const auto [env, path] = splitEnv(req.path);
  Fault fault = faultFor(req.path, path);
  // One counter serves all limits of an entry, so refused requests use up the others: with 503=1
  // and spoil=1 the second request has seen 2 and arrives unspoiled. Returning here also leaves no
  // record.
  if (fault.seen > 0 && fault.seen <= fault.fail503) {
    res.status = 503;
    // With a body fault too, a failing service that still answers in the expected form.
    if (fault.body) {
      res.set_content(*fault.body, "application/json");
    } else {
      res.set_content("service unavailable\n", "text/plain");
    }
    return;
  }

  if (req.method == "GET" && path.rfind("/resource/Shipping/", 0) == 0) {
    record({{"kind", "query"}, {"path", req.path}, {"target", req.target}});
  }
  if (req.method == "GET" && path == "/resource/Shipping/GetVersion") {
    return sendJson(res, versionReply(req, env, req.get_param_value("name")), fault);
  }
  if (req.method == "GET" && path == "/resource/Shipping/Res") {
    return sendJson(res, resourcesReply(req, req.get_param_value("name"), req.get_param_value("version"),
                                        fault.emptyResources),
                    fault);
  }
  if (req.method == "POST" && path == "/zb/hotfix/common/api/versionDistribute") {
    const Json body = parseOrNull(req.body);
    // The type is checked before reading as text, because value would throw on a bizName that is a
    // number, for example.
    const std::string biz = body.is_object() && body.value("bizName", Json("")).is_string()
                                ? body.value("bizName", std::string())
                                : std::string();
    record({{"kind", "distribute"}, {"path", req.path}, {"body", req.body}});
    Json data = {{"bizName", biz}, {"version", ""}, {"cdnUrl", cdnBase(req)}, {"resourceList", Json::array()}};
    {
      std::lock_guard lock(stateMutex);
      if (state.launchers.contains(biz)) {
        const Json& l = state.launchers[biz];
        data["version"] = l.value("version", std::string());
        if (l.contains("cdnUrl")) data["cdnUrl"] = l["cdnUrl"];
        if (l.contains("resourceList") && !fault.emptyResources) data["resourceList"] = l["resourceList"];
      }
    }
    return sendJson(res, {{"code", 0}, {"message", "success"}, {"data", data}}, fault);
  }
  if (req.method == "POST" && (path == "/abtest/v5/getSingleAppConfig" || path == "/abtest/v5/join")) {
    const std::string key = req.get_header_value("X-MCS-AppKey");
    const bool join = path == "/abtest/v5/join";
    const Json body = parseOrNull(req.body);
    // Recorded before the key check, so refused calls can be seen as well.
    record({{"kind", join ? "join" : "abQuery"},
            {"path", req.path},
            {"appKey", key},
            {"contentType", req.get_header_value("Content-Type")},
            {"body", req.body}});
    // Held to the end of the branch. The slow and trickle pauses run in the content provider after
    // handle returns, so they do not prolong it.
    std::lock_guard lock(stateMutex);
    if (key != state.abAppKey) {
      res.status = 403;
      res.set_content(Json({{"code", 403}, {"message", "unknown application key"}}).dump(), "application/json");
      return;
    }
    const std::string device =
        body.is_object() && body.contains("qv_device_id") && body["qv_device_id"].is_string()
            ? body["qv_device_id"].get<std::string>()
            : std::string();
    // Devices without their own entry share the * entry, so a join by one of them shows for all of
    // them.
    const std::string who = state.abGroups.contains(device) ? device : "*";
    if (join) {
      if (state.abGroups.contains(who) && body.is_object() && body.contains("qv_ab_vid_list") &&
          body["qv_ab_vid_list"].is_array()) {
        for (const auto& vid : body["qv_ab_vid_list"]) {
          for (auto& [switchKey, group] : state.abGroups[who].items()) {
            // Marks the joined group in the state, so the next getSingleAppConfig reports has_join
            // 1. The comparison keeps JSON types: the number 5 does not match the text 5.
            if (group.value("vid", Json("")) == vid) group["has_join"] = 1;
          }
        }
      }
      return sendJson(res, {{"code", 0}, {"message", "success"}}, fault);
    }
    Json groups = state.abGroups.contains(who) ? state.abGroups[who] : Json::object();
    return sendJson(res, {{"code", 0}, {"message", "success"}, {"ttl", 1}, {"data", {{"abtest_switch_parameter", groups}}}},
                    fault);
  }
  if (req.method == "POST" && path.size() > 10 && path.substr(path.size() - 9) == "/log_main") {
    // Takes what stands between the first slash and /log_main, which are 10 characters together:
    // /abc/log_main has 13 and leaves abc. The length test above ensures at least one character.
    const std::string pathKey = path.substr(1, path.size() - 10);
    bool known = false;
    {
      std::lock_guard lock(stateMutex);
      for (const auto& k : state.trackingKeys) known = known || k == pathKey;
    }
    record({{"kind", "tracking"},
            {"path", req.path},
            {"pathKey", pathKey},
            {"appKey", req.get_header_value("X-MCS-AppKey")},
            {"contentType", req.get_header_value("Content-Type")},
            {"knownKey", known},
            {"body", req.body}});
    // Set before sendJson, which leaves the status alone; the event is recorded either way, with
    // knownKey telling the cases apart.
    if (!known) res.status = 404;
    return sendJson(res, {{"code", known ? 0 : 404}, {"message", known ? "success" : "unknown key"}}, fault);
  }
  if (req.method == "GET" && path.rfind("/cdn/", 0) == 0) {
    const std::string ossKey = path.substr(5);
    std::string file;
    {
      std::lock_guard lock(stateMutex);
      if (state.files.contains(ossKey)) file = state.files[ossKey].get<std::string>();
    }
    if (file.empty()) {
      res.status = 404;
      return;
    }
    return sendFile(req, res, file, fault);
  }
  if (req.method == "GET" && path.rfind("/start", 0) == 0) {
    record({{"kind", "startPage"}, {"path", req.path}, {"query", req.params.empty() ? "" : req.target}});
    return sendBody(res, "<html><body>start page</body></html>\n", "text/html", fault);
  }
  if (req.method == "GET" && path == "/health") return sendBody(res, fault.body ? *fault.body : "ok\n", "text/plain", fault);
  res.status = 404;
}

}  // namespace

int main(int argc, char** argv) {
  // libgcrypt must be initialised by this call before sha1OfFile uses it during publishing.
  gcry_check_version(nullptr);
  int port = 0;
  std::string stateFile, dataDir;
  struct Publish {
    std::string folder, version, name = "Editor_Win64", env = "online";
    bool blockMap = true;
  };
  struct PublishLauncher {
    std::string file, version, biz = LAUNCHER_BIZNAME_EDITOR;
  };
  // Options such as --version and --name apply to the last --publish before them, hence the checks
  // for an empty list: --publish A --version 1 --publish B --version 2 makes two entries.
  std::vector<Publish> publishes;
  std::vector<PublishLauncher> launchers;
  std::vector<std::string> faults;
  int level = 1;
  std::string lockFile;
  std::string tlsKind, tlsCa;

  // Takes i by reference and steps it onto the value, so the loop does not read the value as an
  // option.
  auto need = [&](int& i) -> std::string {
    if (i + 1 >= argc) die(std::string(argv[i]) + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port") port = std::stoi(need(i));
    else if (a == "--state") stateFile = need(i);
    else if (a == "--records") recordsPath = need(i);
    else if (a == "--data") dataDir = need(i);
    else if (a == "--pack-level") level = std::stoi(need(i));
    else if (a == "--publish") publishes.push_back(Publish{need(i), "", "Editor_Win64", "online", true});
    else if (a == "--version") {
      if (publishes.empty()) die("--version follows --publish");
      publishes.back().version = need(i);
    } else if (a == "--name") {
      if (publishes.empty()) die("--name follows --publish");
      publishes.back().name = need(i);
    } else if (a == "--env") {
      if (publishes.empty()) die("--env follows --publish");
      publishes.back().env = need(i);
    } else if (a == "--no-block-map") {
      if (publishes.empty()) die("--no-block-map follows --publish");
      publishes.back().blockMap = false;
    } else if (a == "--publish-launcher") launchers.push_back(PublishLauncher{need(i), "", LAUNCHER_BIZNAME_EDITOR});
    else if (a == "--launcher-version") {
      if (launchers.empty()) die("--launcher-version follows --publish-launcher");
      launchers.back().version = need(i);
    } else if (a == "--biz") {
      if (launchers.empty()) die("--biz follows --publish-launcher");
      launchers.back().biz = need(i);
    } else if (a == "--fault") faults.push_back(need(i));
    else if (a == "--exit-with-parent") prctl(PR_SET_PDEATHSIG, SIGTERM);  // no stray server after a test
    else if (a == "--exit-when-unlocked") lockFile = need(i);
    else if (a == "--tls") tlsKind = need(i);
    else if (a == "--tls-ca") tlsCa = need(i);
    else if (a == "--help" || a == "-h") {
      std::cout << "devserver [--port N] [--state FILE] [--records FILE] [--data DIR] [--pack-level N]\n"
                   "          [--publish FOLDER --version V [--name N] [--env E] [--no-block-map]]...\n"
                   "          [--publish-launcher FILE --launcher-version V [--biz NAME]]...\n"
                   "          [--exit-with-parent] [--exit-when-unlocked FILE]\n"
                   "          [--fault PATH:KIND[=VALUE]]...   kinds: 503=N cut=K norange slow=MS "
                   "trickle=BPS[,N] malformed empty body=TEXT\n"
                   "          [--tls KIND[,N] --tls-ca FILE]   kinds: good wrong-name expired unknown-ca\n";
      return 0;
    } else die("unknown option " + a);
  }

  if (!stateFile.empty()) loadState(stateFile);
  for (const auto& f : faults) addFault(f);
  // The process number keeps servers running side by side out of each other's files; with nothing
  // to publish no folder is needed.
  if (dataDir.empty() && (!publishes.empty() || !launchers.empty())) {
    dataDir = (fs::temp_directory_path() / ("devserver-" + std::to_string(getpid()))).string();
  }
  for (const auto& p : publishes) {
    if (p.version.empty()) die("--publish " + p.folder + " needs --version");
    publishGame(dataDir, p.folder, p.version, p.name, p.env, level, p.blockMap);
  }
  for (const auto& l : launchers) {
    if (l.version.empty()) die("--publish-launcher " + l.file + " needs --launcher-version");
    publishLauncher(dataDir, l.file, l.version, l.biz);
  }

  // TLS: the certificates exist before the port is told, so a client that read "port:" finds the CA file.
  std::unique_ptr<devserver::TlsCertificates> certificates;
  // Declared after the certificates, so it is destroyed before them; its set-up callback refers to
  // them.
  std::unique_ptr<httplib::Server> listener;
  if (!tlsKind.empty()) {
    const auto comma = tlsKind.find(',');
    devserver::CertKind kind{};
    if (!devserver::parseCertKind(tlsKind.substr(0, comma), kind)) {
      die("--tls wants good, wrong-name, expired or unknown-ca, got " + tlsKind);
    }
    int badHandshakes = 0;
    if (comma != std::string::npos) {
      try {
        badHandshakes = std::stoi(tlsKind.substr(comma + 1));
      } catch (const std::exception&) {
        // Sends text that is no number to the same message as a number of 0 or less.
        badHandshakes = -1;
      }
      if (badHandshakes <= 0 || kind == devserver::CertKind::Good) {
        die("--tls KIND,N wants a bad kind and N above 0, got " + tlsKind);
      }
    }
    if (tlsCa.empty()) die("--tls needs --tls-ca FILE (where the test CA's certificate goes)");
    std::string why;
    certificates = devserver::TlsCertificates::make(kind, why);
    if (!certificates) die(why);
    if (!certificates->writeCa(tlsCa, why)) die(why);
    listener = std::make_unique<httplib::SSLServer>(
        [&](SSL_CTX& ctx) { return certificates->setUp(ctx, badHandshakes); });
    if (!listener->is_valid()) die("cannot set up TLS");
    tlsMode = true;
  } else {
    if (!tlsCa.empty()) die("--tls-ca goes with --tls");
    listener = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *listener;
  server.Get(R"(/.*)", handle);
  server.Post(R"(/.*)", handle);
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) die("cannot listen on 127.0.0.1");
  boundPort = port;
  // Printed only after publishing, certificates and binding have succeeded, so a reader may rely
  // on all of them; endl flushes, which a pipe needs.
  std::cout << "port: " << port << std::endl;
  // For a caller that cannot signal it: Wine starts a Unix program for a Windows test detached and
  // without a process handle. The test holds a Windows lock on the file, which Wine keeps as a POSIX
  // record lock until the test closes it or ends in any way.
  if (!lockFile.empty()) {
    // Opened without O_CREAT: the caller must have made the file, and locked it, before starting
    // the server, since the first probe that finds no lock ends it.
    const int fd = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) die("cannot open " + lockFile);
    std::thread([fd] {
      for (;;) {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        // F_GETLK takes no lock; it reports F_UNLCK when a write lock could be placed, so when no
        // other process holds one. A failed call just leads to another try. _Exit ends at once,
        // without running static destructors under the threads still serving.
        if (fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_UNLCK) std::_Exit(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }).detach();
  }
  server.listen_after_bind();
  return 0;
}
