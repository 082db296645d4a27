// A table from paths to values for the unpack's large tables (a hundred thousand files): the paths
// stand in a few large blocks and each entry is a small record pointing into them. A tree or hash
// table of strings spends a node and, for any path longer than a few characters, a second
// allocation per entry: about three times the memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

template <class Value>
class PathTable {
 public:
  struct Entry {
    std::string_view path;
    Value value;
  };

  PathTable() = default;
  // A moved-from table is empty (its free space in a block must not go with the block).
  PathTable(PathTable&& other) noexcept { swap(other); }
  PathTable& operator=(PathTable&& other) noexcept {
    PathTable(std::move(other)).swap(*this);
    return *this;
  }
  PathTable(const PathTable&) = delete;
  PathTable& operator=(const PathTable&) = delete;

  // Adds an entry; lookups and the order wait for sort().
  void add(std::string_view path, Value value) {
    entries_.push_back(Entry{store(path), std::move(value)});
    sorted_ = false;
  }

  // Orders the entries by path, bytes compared as unsigned (as std::string compares); of entries
  // with the same path the one added last stays.
  void sort() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.path < b.path; });
    auto kept = entries_.begin();
    for (auto at = entries_.begin(); at != entries_.end();) {
      auto next = at + 1;
      while (next != entries_.end() && next->path == at->path) ++next;
      *kept++ = std::move(*(next - 1));
      at = next;
    }
    entries_.erase(kept, entries_.end());
    sorted_ = true;
  }

  // The entry's position in path order, or size() when the path is not in the table.
  std::size_t indexOf(std::string_view path) const {
    if (!sorted_) throw std::logic_error("PathTable: looked up before sort()");
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), path,
                                     [](const Entry& e, std::string_view p) { return e.path < p; });
    return at != entries_.end() && at->path == path ? static_cast<std::size_t>(at - entries_.begin())
                                                    : entries_.size();
  }
  const Value* find(std::string_view path) const {
    const std::size_t at = indexOf(path);
    return at < entries_.size() ? &entries_[at].value : nullptr;
  }
  Value* find(std::string_view path) {
    const std::size_t at = indexOf(path);
    return at < entries_.size() ? &entries_[at].value : nullptr;
  }
  Value& at(std::string_view path) {
    if (Value* value = find(path)) return *value;
    throw std::out_of_range("PathTable: no entry " + std::string(path));
  }

  const Entry& operator[](std::size_t index) const { return entries_[index]; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // In path order once sorted.
  auto begin() const { return entries_.cbegin(); }
  auto end() const { return entries_.cend(); }

  // Gives all its memory back.
  void clear() { PathTable().swap(*this); }
  void swap(PathTable& other) noexcept {
    blocks_.swap(other.blocks_);
    std::swap(free_, other.free_);
    std::swap(left_, other.left_);
    entries_.swap(other.entries_);
    std::swap(sorted_, other.sorted_);
  }

  // The same entries as a map (for comparisons and printing).
  std::map<std::string, Value> toMap() const {
    std::map<std::string, Value> map;
    for (const auto& entry : entries_) map.insert_or_assign(std::string(entry.path), entry.value);
    return map;
  }

 private:
  // Large enough that the blocks are few, small enough that the last one's unused part is no matter.
  static constexpr std::size_t kBlock = 256 * 1024;

  std::string_view store(std::string_view path) {
    if (path.empty()) return {};
    if (path.size() > left_) {
      const std::size_t size = std::max(kBlock, path.size());
      blocks_.emplace_back(new char[size]);
      char* at = blocks_.back().get();
      if (size > kBlock) {
        // A path longer than a block has one to itself; the current block stays in use.
        std::memcpy(at, path.data(), path.size());
        return {at, path.size()};
      }
      free_ = at;
      left_ = size;
    }
    std::memcpy(free_, path.data(), path.size());
    const std::string_view stored(free_, path.size());
    free_ += path.size();
    left_ -= path.size();
    return stored;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
  std::vector<Entry> entries_;
  bool sorted_ = true;
};

using CrcTable = PathTable<std::uint32_t>;

}  // namespace launcher
