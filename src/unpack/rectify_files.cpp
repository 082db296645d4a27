#include "unpack/rectify_files.h"

#include <gcrypt.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "common/hash.h"
#include "common/paths.h"
#include "install/check_editor.h"
#include "log/log.h"
#include "platform/positioned_file.h"
#include "platform/program_output.h"
#include "unpack/listing.h"
#include "unpack/seven_zip.h"
#include "unpack/unpack_progress.h"
#include "unpack/unzip_file.h"

namespace launcher {
namespace fs = std::filesystem;

namespace {

constexpr int kRepairAttempts = 3;
// Large enough that the digest, not the read calls, sets the pace.
constexpr std::int64_t kReadBlock = 1 << 20;

struct Content {
  std::int64_t size = 0;
  std::uint32_t crc = 0;
};

// Reads files for their CRC-32 (IEEE); one serves a whole walk, so the digest and the
// read buffer are made once, not per file.
class ContentReader {
 public:
  ContentReader() {
    hash::ensureGcrypt();
    if (gcry_md_open(&digest_, GCRY_MD_CRC32, 0) != 0) digest_ = nullptr;
  }
  ~ContentReader() {
    if (digest_) gcry_md_close(digest_);
  }
  ContentReader(const ContentReader&) = delete;
  ContentReader& operator=(const ContentReader&) = delete;

  // A file's size when opened and the CRC-32 of its content; nothing when it cannot be
  // opened or read. Reads ask for what the size says is left, so a file below the block
  // size costs one read and no call that only finds the end; content added after the open
  // is not read. (Mapping the files instead of reading them was measured slower on Linux:
  // bench/README.md.)
  std::optional<Content> read(const std::string& path) {
    if (!digest_) return std::nullopt;
    auto opened = platform::PositionedFile::openRead(path);
    if (!opened) return std::nullopt;
    auto& file = opened.value();
    const auto size = file.size();
    if (!size) return std::nullopt;

    gcry_md_reset(digest_);
    for (std::int64_t offset = 0; offset < size.value();) {
      const auto want = static_cast<std::size_t>(std::min(kReadBlock, size.value() - offset));
      const auto got = file.readAt(buffer_.get(), want, offset);
      if (!got) return std::nullopt;
      gcry_md_write(digest_, buffer_.get(), got.value());
      if (got.value() < want) break;  // the file became shorter: its end came sooner
      offset += static_cast<std::int64_t>(got.value());
    }
    const unsigned char* bytes = gcry_md_read(digest_, GCRY_MD_CRC32);
    return Content{size.value(), static_cast<std::uint32_t>(bytes[0]) << 24 |
                                     static_cast<std::uint32_t>(bytes[1]) << 16 |
                                     static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3]};
  }

 private:
  gcry_md_hd_t digest_ = nullptr;
  std::unique_ptr<char[]> buffer_{new char[kReadBlock]};
};

std::string utf8(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

char nativeSeparator() { return platform::nativePathStyle() == platform::PathStyle::Windows ? '\\' : '/'; }

// The entry's own type (a link is not followed), from what the folder listing told where
// the system gives it, so most entries cost no status call.
fs::file_type ownType(const fs::directory_entry& entry, std::error_code& ec) {
  const bool link = entry.is_symlink(ec);
  if (ec) return fs::file_type::none;
  if (link) return fs::file_type::symlink;
  // Not a link, so the questions below, which follow links, ask about the entry itself.
  if (entry.is_directory(ec)) return fs::file_type::directory;
  if (ec) return fs::file_type::none;
  if (entry.is_regular_file(ec)) return fs::file_type::regular;
  if (ec) return fs::file_type::none;
  return entry.symlink_status(ec).type();
}

// The CRC read during the extraction, while the file still has the size and time it had then.
std::optional<std::uint32_t> readEarlier(const EarlyContents* early, const std::string& path,
                                         const fs::directory_entry& entry) {
  if (!early) return std::nullopt;
  const EarlyContent* content = early->find(path);
  if (!content) return std::nullopt;
  std::error_code sizeError, timeError;
  const auto size = entry.file_size(sizeError);
  const auto modified = entry.last_write_time(timeError);
  if (sizeError || timeError || size != content->size || modified != content->modified) return std::nullopt;
  return content->crc;
}

// Calls visit(path, crc) for every non-empty file, as VisitUnzipedFiles lists them.
template <class Visit>
void walkFolder(const fs::path& folder, const std::string& relative, ContentReader& reader,
                const EarlyContents* early, Visit& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    LOG_ERROR("VisitUnzipedFiles err: {}", "open " + utf8(folder) + ": " + ec.message());
    return;
  }
  std::vector<std::pair<std::string, fs::directory_entry>> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.emplace_back(utf8(it->path().filename()), *it);
  }
  if (ec) LOG_ERROR("VisitUnzipedFiles err: {}", "read " + utf8(folder) + ": " + ec.message());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  for (const auto& [name, entry] : entries) {
    const std::string path = relative + nativeSeparator() + name;
    std::error_code typeError;
    const auto type = ownType(entry, typeError);
    if (typeError) {
      LOG_ERROR("VisitUnzipedFiles err: {}", "lstat " + utf8(entry.path()) + ": " + typeError.message());
      continue;
    }
    if (type == fs::file_type::directory) {
      walkFolder(entry.path(), path, reader, early, visit);
      continue;
    }
    // A regular file is read once (or not again, when read during the extraction), its size taken
    // from the open file; anything else (a link, a device, a file that will not open) is first asked
    // for its size by name.
    if (type == fs::file_type::regular) {
      if (const auto crc = readEarlier(early, path, entry)) {
        visit(path, *crc);
        unpackProgress().fileChecked();
        continue;
      }
      if (const auto content = reader.read(utf8(entry.path()))) {
        if (content->size == 0) continue;
        visit(path, content->crc);
        unpackProgress().fileChecked();
        continue;
      }
    }
    std::error_code sizeError;
    const auto size = fs::file_size(entry.path(), sizeError);
    if (sizeError) {
      LOG_ERROR("VisitUnzipedFiles err: {}", "stat " + utf8(entry.path()) + ": " + sizeError.message());
      continue;
    }
    if (size == 0) continue;
    const auto content = reader.read(utf8(entry.path()));
    visit(path, content ? content->crc : 0);
    unpackProgress().fileChecked();
  }
}

// The CRC of what stands at `path`: a file's content; 0 for a folder, which archives
// stored without attributes list as an empty file; nothing when the path is absent.
std::optional<std::uint32_t> crcOnDisk(const std::string& path) {
  std::error_code ec;
  const auto type = fs::symlink_status(paths::fsPath(path), ec).type();
  if (type == fs::file_type::not_found || type == fs::file_type::none) return std::nullopt;
  if (type == fs::file_type::directory) return 0;
  return getCRC32Value(path);
}

// What stands at `entry` after it was extracted again, logged beside the list's CRC.
std::optional<std::uint32_t> afterExtraction(const std::string& outputDir, const std::string& entry,
                                             std::uint32_t listed) {
  const auto now = crcOnDisk(paths::joinPath(outputDir, entry));
  LOG_INFO("AfterUnzipSingleFile: path: {}  mapCRC: {}  unzipedCRC: {}", entry, listed,
           now ? std::to_string(*now) : std::string("missing"));
  return now;
}

// Extracts `entry` again until what is on disk matches the list's CRC, at most `attempts` times;
// what is on disk after the last one.
std::optional<std::uint32_t> extractAgain(const std::string& program, const std::string& archive,
                                          const std::string& outputDir, const std::string& entry,
                                          std::uint32_t listed, int attempts, const BeforeExtractingAgain& before) {
  std::optional<std::uint32_t> now;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (before) before({entry});
    auto extracted = UnzipSingleFile(program, archive, entry);
    if (!extracted) LOG_INFO("UnzipSingleFile err : {}", extracted.error());
    now = afterExtraction(outputDir, entry, listed);
    if (now == listed) break;
  }
  return now;
}

}  // namespace

std::string wrongFilesText(const std::vector<WrongFile>& files) {
  std::string text;
  for (const auto& file : files) {
    if (!text.empty()) text += ", ";
    text += file.Path + " (listed " + std::to_string(file.listed) + ", " +
            (file.found ? "found " + std::to_string(*file.found) : std::string("missing")) + ")";
  }
  return text;
}

namespace {

// The CRC list's text in pieces, to put(std::string_view): key by key, as json::encode writes the
// whole table, without its whole text or a tree of it in memory.
template <class Put>
void renderCrcList(const CrcTable& table, Put&& put) {
  put("{");
  bool first = true;
  for (const auto& [path, crc] : table) {
    if (!first) put(",");
    first = false;
    put(json::Json(std::string(path)).dump(-1, ' ', false, json::Json::error_handler_t::replace));
    put(":");
    put(std::to_string(crc));
  }
  put("}");
}

// Whether the file at `path` holds just what writeCrcList writes for `table`; read a block at a time.
bool listFileHolds(const std::string& path, const CrcTable& table) {
  std::ifstream in(paths::fsPath(path), std::ios::binary);
  if (!in) return false;
  std::vector<char> block(1 << 16);
  std::size_t at = 0, have = 0;
  bool same = true;
  renderCrcList(table, [&](std::string_view piece) {
    while (same && !piece.empty()) {
      if (at == have) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        have = static_cast<std::size_t>(in.gcount());
        at = 0;
        if (have == 0) {
          same = false;
          return;
        }
      }
      const std::size_t n = std::min(piece.size(), have - at);
      if (piece.substr(0, n) != std::string_view(block.data() + at, n)) same = false;
      at += n;
      piece.remove_prefix(n);
    }
  });
  return same && at == have && in.peek() == std::ifstream::traits_type::eof();
}

}  // namespace

void writeCrcList(std::ostream& out, const CrcTable& table) {
  renderCrcList(table, [&](std::string_view piece) { out << piece; });
}

namespace {

// Reads the list as it was written, straight into the table: one compact object of keys to CRCs.
// Anything else stops it, and the general decoder then says what is wrong.
class CrcListReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit CrcListReader(CrcTable& table) : table_(table) {}

  bool start_object(std::size_t) override { return depth_++ == 0; }
  bool end_object() override { return --depth_ == 0; }
  bool key(string_t& key) override {
    key_ = std::move(key);
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ != 1 || value > 0xFFFFFFFFu) return false;
    table_.add(key_, static_cast<std::uint32_t>(value));
    return true;
  }
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool string(string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  CrcTable& table_;
  std::string key_;
  int depth_ = 0;
};

}  // namespace

platform::Result<CrcTable> decodeCrcList(std::string_view text) {
  // The general decoder holds two trees of a 100,000-key list besides the table; this holds the table.
  CrcTable table;
  CrcListReader reader(table);
  if (nlohmann::json::sax_parse(text.begin(), text.end(), &reader)) {
    table.sort();
    return table;
  }
  auto general = json::decode<std::map<std::string, std::uint32_t>>(text);
  if (!general) return platform::Error{general.error()};
  CrcTable decoded;
  for (const auto& [path, crc] : general.value()) decoded.add(path, crc);
  decoded.sort();
  return decoded;
}

std::string crcListPath(const std::string& archive, const std::string& version) {
  return paths::joinPath(paths::dirPath(archive), version + "-list.json");
}

platform::Result<void> Use7zipCalculateHashValues(const std::string& program, const std::string& archive,
                                                  const std::string& version, CrcTable* listed) {
  const auto args = listArguments(archive);
  LOG_INFO("operating system: {}", platform::operatingSystemName());
  LOG_INFO("7z cmd: {}", commandLineText(program, args));

  // A list left from an earlier run must not stand in for this archive's.
  const std::string listPath = crcListPath(archive, version);
  std::error_code removeError;
  fs::remove(paths::fsPath(listPath), removeError);

  // UTF-8 on every system: the listing command asks the archiver for it. Read as it comes: only the
  // table is held, not the text.
  ListingReader listing;
  auto ran = runSevenZipReading(
      program, args, [&](std::string_view bytes) { listing.feed(bytes); }, [&] { return listing.keptText(); });
  if (!ran) {
    LOG_ERROR("7z获取文件hash值时出错！, {}", ran.error());
    return platform::Error{ran.error()};
  }
  auto table = listing.finish();
  unpackProgress().listed(table.size());

  std::ofstream file(paths::fsPath(listPath), std::ios::binary | std::ios::trunc);
  if (!file) {
    LOG_ERROR("Create {}-list.json fail!\n", version);
    return platform::Error{"open " + listPath + ": cannot create the file"};
  }
  writeCrcList(file, table);
  file.close();
  if (!file) {
    LOG_ERROR("Write {}-list.json fail!\n", version);
    return platform::Error{"write " + listPath + ": failed"};
  }
  if (listed) *listed = std::move(table);
  return {};
}

std::uint32_t getCRC32Value(const std::string& path) {
  ContentReader reader;
  const auto content = reader.read(path);
  return content ? content->crc : 0;
}

namespace {

// Every non-empty file of the walk to visit(path, crc); `early` is used up.
template <class Visit>
void walkUnzipedFiles(const std::string& outputDir, EarlyContents* early, Visit&& visit) {
  const std::string root = "WindowsNoEditor";
  ContentReader reader;
  walkFolder(paths::fsPath(paths::joinPath(outputDir, root)), root, reader, early, visit);
  if (early) early->clear();
}

}  // namespace

std::vector<UnzipedFile> VisitUnzipedFiles(const std::string& outputDir, EarlyContents* early) {
  std::vector<UnzipedFile> files;
  walkUnzipedFiles(outputDir, early, [&](const std::string& path, std::uint32_t crc) {
    files.push_back(UnzipedFile{crc, path});
  });
  return files;
}

const EarlyContent* EarlyContents::find(std::string_view path) const {
  if (!listed_) return nullptr;
  const std::size_t at = listed_->indexOf(path);
  return at < read_.size() && read_[at].read ? &read_[at].content : nullptr;
}

EarlyContent* EarlyContents::find(std::string_view path) {
  return const_cast<EarlyContent*>(std::as_const(*this).find(path));
}

void EarlyContents::set(std::size_t index, const EarlyContent& content) {
  if (!read_.at(index).read) ++count_;
  read_[index] = Slot{content, true};
}

CheckWhileExtracting::CheckWhileExtracting(std::string outputDir, const CrcTable& listed)
    : outputDir_(std::move(outputDir)), read_(listed), thread_([this] { run(); }) {}

CheckWhileExtracting::~CheckWhileExtracting() { stop(); }

void CheckWhileExtracting::begun(std::string_view item) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || finishing_) return;
    if (current_) complete_.push_back(std::move(*current_));
    current_ = std::string(item);
  }
  wake_.notify_one();
}

EarlyContents CheckWhileExtracting::finish() { return end(true); }

EarlyContents CheckWhileExtracting::stop() { return end(false); }

EarlyContents CheckWhileExtracting::end(bool readTheRest) {
  {
    std::lock_guard lock(mutex_);
    if (readTheRest && current_) complete_.push_back(std::move(*current_));
    current_.reset();
    (readTheRest ? finishing_ : stopping_) = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  return std::move(read_);
}

void CheckWhileExtracting::run() {
  ContentReader reader;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || finishing_ || !complete_.empty(); });
    if (stopping_ || complete_.empty()) return;
    std::string item = std::move(complete_.front());
    complete_.pop_front();
    lock.unlock();
    std::optional<EarlyContent> content;
    // Only listed files (the check walks any other; a folder is not listed); a name that would
    // leave the folder is not followed.
    const std::size_t index = read_.listed()->indexOf(item);
    if (index < read_.listed()->size()) {
      if (auto inside = InsideInstallRoot(outputDir_, item)) {
        const fs::path path = paths::fsPath(inside.value());
        std::error_code ec;
        EarlyContent early;
        // Size and time first: a change while the content is read shows in them afterwards.
        if (fs::symlink_status(path, ec).type() == fs::file_type::regular) {
          early.size = fs::file_size(path, ec);
          if (!ec) early.modified = fs::last_write_time(path, ec);
          const auto read = !ec && early.size > 0 ? reader.read(inside.value()) : std::nullopt;
          if (read && static_cast<std::uintmax_t>(read->size) == early.size) {
            early.crc = read->crc;
            content = early;
          }
        }
      }
    }
    lock.lock();
    if (content) read_.set(index, *content);
  }
}

platform::Result<void> VerifyUnzipedFiles(const std::string& program, const std::string& archive,
                                          const std::string& version, VerifyCounters* counters,
                                          std::vector<WrongFile>* stillWrong, EarlyContents* early,
                                          const BeforeExtractingAgain& beforeExtractingAgain) {
  VerifyCounters local;
  VerifyCounters& count = counters ? *counters : local;
  count = {};

  const std::string outputDir = paths::dirPath(archive);
  LOG_INFO("VerifyUnzipedFiles() zipFilePath: {}", archive);
  LOG_INFO("VerifyUnzipedFiles() outputDir: {}", outputDir);

  const std::string listPath = crcListPath(archive, version);
  // The list on disk is what counts. When it holds just what the listing's table (kept with the
  // reads of the extraction) writes, that table serves; otherwise the list is decoded.
  CrcTable decoded;
  const CrcTable* table = early ? early->listed() : nullptr;
  if (!table || !listFileHolds(listPath, *table)) {
    // The text goes once decoded: the walk holds only the table.
    const auto read = paths::readFile(listPath);
    if (!read) return platform::Error{"open " + listPath + ": cannot open the file"};
    auto fromText = decodeCrcList(*read);
    if (!fromText) {
      LOG_ERROR("version-list.json file Unmarshal err! {}", fromText.error());
      return platform::Error{fromText.error()};
    }
    decoded = std::move(fromText.value());
    table = &decoded;
  }
  const CrcTable& crcs = *table;
  count.mapLen = crcs.size();
  // A game has files: a list naming none (a listing that yielded no entry) leaves nothing to
  // compare, and passing it would record a version that was never checked.
  if (crcs.size() == 0) {
    LOG_ERROR("the CRC list {} names no file: nothing could be checked", listPath);
    return platform::Error{"the archive's listing named no file, so nothing could be checked"};
  }
  // Every key is read and extracted again below the archive's folder: one that would leave it
  // (a ".." element, an absolute path) fails the check before anything is read or extracted.
  for (const auto& [path, crc] : crcs) {
    if (auto inside = InsideInstallRoot(outputDir, std::string(path)); !inside) return platform::Error{inside.error()};
  }

  // The walk compares as it goes and keeps only the files that are not listed or differ, in its
  // order, each with the number of matching files met before it (counted as the loop below reaches
  // it, so that a check that fails counts only what came before): a hundred thousand files need not
  // be held.
  struct Odd {
    UnzipedFile file;
    std::size_t passedBefore = 0;
  };
  std::vector<Odd> odd;
  std::vector<bool> walked(crcs.size());
  std::size_t passed = 0;
  std::size_t differing = 0;  // the files the loop below will extract again (for the unpack window)
  walkUnzipedFiles(outputDir, early, [&](const std::string& path, std::uint32_t crc) {
    const std::size_t at = crcs.indexOf(path);
    if (at < crcs.size()) {
      walked[at] = true;
      if (crcs[at].value == crc) {
        ++passed;
        return;
      }
      ++differing;
    }
    odd.push_back(Odd{UnzipedFile{crc, path}, passed});
  });

  // The walk sees only what is on disk: a listed file that is gone (or was emptied, as the
  // walk skips empty files) is repaired the same way.
  const auto unwalked = [&] {
    std::vector<WrongFile> gone;
    for (std::size_t i = 0; i < crcs.size(); ++i) {
      if (walked[i]) continue;
      const std::string path(crcs[i].path);
      const auto now = crcOnDisk(paths::joinPath(outputDir, path));
      if (now != crcs[i].value) gone.push_back(WrongFile{path, crcs[i].value, now});
    }
    return gone;
  };
  const std::vector<WrongFile> missing = unwalked();
  // The first attempt at every wrong file is one run of the archiver for them all: each run reads the
  // archive's whole index, which at 100,000 entries takes longer than extracting a file.
  const bool together = differing + missing.size() > 1;
  if (together) {
    std::vector<std::string> entries;
    for (const auto& o : odd) {
      if (crcs.find(o.file.Path)) entries.push_back(o.file.Path);
    }
    for (const auto& gone : missing) entries.push_back(gone.Path);
    unpackProgress().repairing(entries.size());
    if (beforeExtractingAgain) beforeExtractingAgain(entries);
    if (auto extracted = UnzipFiles(program, archive, entries); !extracted) {
      LOG_INFO("UnzipFiles err : {}", extracted.error());
    }
  }
  const auto repair = [&](const std::string& entry, std::uint32_t listed) {
    if (!together) return extractAgain(program, archive, outputDir, entry, listed, kRepairAttempts, beforeExtractingAgain);
    const auto now = afterExtraction(outputDir, entry, listed);
    return now == listed ? now
                         : extractAgain(program, archive, outputDir, entry, listed, kRepairAttempts - 1,
                                        beforeExtractingAgain);
  };

  // A file that stays wrong ends the check. Repairing the rest as well could take an extraction
  // of most of the archive per file; only comparing them still tells the player every file that
  // is wrong now.
  std::vector<WrongFile> wrong;
  const auto fail = [&](std::string error) {
    LOG_ERROR("files still wrong after their repairs: {}", wrongFilesText(wrong));
    if (stillWrong) *stillWrong = wrong;
    return platform::Result<void>(platform::Error{std::move(error)});
  };
  std::size_t counted = 0;  // matching files counted so far
  const auto countPassed = [&](std::size_t upTo) {
    count.verifyPassNum += upTo - counted;
    count.existNum += upTo - counted;
    counted = upTo;
  };

  for (std::size_t i = 0; i < odd.size(); ++i) {
    const auto& file = odd[i].file;
    countPassed(odd[i].passedBefore);
    const std::uint32_t* listed = crcs.find(file.Path);
    if (!listed) {
      LOG_INFO("fileHashMapNotExist {}", file.Path);
      ++count.notExistNum;
      continue;
    }
    if (!together) unpackProgress().repairing(differing);
    const auto found = repair(file.Path, *listed);
    if (found != *listed) {
      LOG_INFO("After unzip single file, it is still verify fail!");
      wrong.push_back(WrongFile{file.Path, *listed, found});
      for (std::size_t later = i + 1; later < odd.size(); ++later) {
        const auto& other = odd[later].file;
        const std::uint32_t* otherListed = crcs.find(other.Path);
        if (!otherListed) continue;
        // As it is now: the shared first attempt may have mended it.
        const auto now = together ? crcOnDisk(paths::joinPath(outputDir, other.Path))
                                  : std::optional<std::uint32_t>(other.CRC32);
        if (now != *otherListed) wrong.push_back(WrongFile{other.Path, *otherListed, now});
      }
      for (auto& gone : unwalked()) wrong.push_back(std::move(gone));
      return fail("Does not match after unzip single file!");
    }
    ++count.existNum;
  }
  countPassed(passed);

  if (!missing.empty() && !together) unpackProgress().repairing(differing + missing.size());
  for (std::size_t i = 0; i < missing.size(); ++i) {
    const auto& path = missing[i].Path;
    const auto found = repair(path, missing[i].listed);
    if (found != missing[i].listed) {
      wrong.push_back(WrongFile{path, missing[i].listed, found});
      // The rest as they are now: the shared first attempt may have brought some back.
      for (std::size_t later = i + 1; later < missing.size(); ++later) {
        const auto now = crcOnDisk(paths::joinPath(outputDir, missing[later].Path));
        if (now != missing[later].listed) wrong.push_back(WrongFile{missing[later].Path, missing[later].listed, now});
      }
      if (!found) {
        LOG_ERROR("After unzip single file, it is still missing: {}", path);
        return fail("Missing after unzip single file: " + path);
      }
      LOG_INFO("After unzip single file, it is still verify fail!");
      return fail("Does not match after unzip single file!");
    }
    ++count.existNum;
  }
  LOG_INFO("mapLen: {}  existNum: {}  notExistNum:  {} verifyPassNum:  {}", count.mapLen, count.existNum,
           count.notExistNum, count.verifyPassNum);
  return {};
}

platform::Result<void> verifyUnzippedFiles(const std::string& program, const std::string& archive,
                                           const std::string& version, const VerifyReport& report,
                                           std::vector<WrongFile>* stillWrong, EarlyContents* early,
                                           const BeforeExtractingAgain& beforeExtractingAgain) {
  const auto verifyStartTime = std::chrono::system_clock::now();
  auto result = VerifyUnzipedFiles(program, archive, version, nullptr, stillWrong, early, beforeExtractingAgain);
  if (report) report(verifyStartTime, result.ok());
  return result;
}

}  // namespace launcher
