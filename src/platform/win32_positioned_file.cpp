// Positioned writes through OVERLAPPED offsets on a synchronous handle; the handle's
// own file pointer is never relied on.
#include <windows.h>
#include <winioctl.h>

#include <string>

#include "platform/positioned_file.h"

namespace platform {
namespace {

// Converts in two passes: the first call, with no buffer, only returns the number of UTF-16 units,
// and the second fills a string of exactly that size. Empty text leaves early because
// MultiByteToWideChar treats a length of zero as an error.
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

Error lastError(const std::string& what) {
  // The code is read first, because the calls below may replace the thread's last error.
  DWORD code = GetLastError();
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so it must be released with LocalFree. IGNORE_INSERTS leaves placeholders such as %1
  // alone, as no arguments are passed for them.
  DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (len > 0 && buffer) {
    int n = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(len), text.data(), n, nullptr, nullptr);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
  }
  if (buffer) LocalFree(buffer);
  return Error{what + ": " + (text.empty() ? "error " + std::to_string(code) : text)};
}

HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Splits the offset into the two 32-bit halves that OVERLAPPED takes. An offset of 5 GiB,
// 0x140000000, gives Offset 0x40000000 and OffsetHigh 1.
OVERLAPPED at(std::int64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xffffffffu);
  ov.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return ov;
}

}  // namespace

// The value -1 marks an object that owns no handle, so a closed or moved-from file is left alone
// here.
PositionedFile::~PositionedFile() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
}

PositionedFile::PositionedFile(PositionedFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

PositionedFile& PositionedFile::operator=(PositionedFile&& other) noexcept {
  // Without this test a self-assignment would close the handle and then lose it.
  if (this != &other) {
    if (handle_ != -1) CloseHandle(asHandle(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

// OPEN_ALWAYS creates a missing file and keeps the content of an existing one.
Result<PositionedFile> PositionedFile::openReadWrite(const std::string& utf8Path) {
  HANDLE h = CreateFileW(wide(utf8Path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("open " + utf8Path);
  PositionedFile file;
  file.handle_ = reinterpret_cast<std::intptr_t>(h);
  return file;
}

// The file must exist. Sharing delete access lets others rename or remove it while it is being
// read, which openReadWrite does not allow.
Result<PositionedFile> PositionedFile::openRead(const std::string& utf8Path) {
  HANDLE h = CreateFileW(wide(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("open " + utf8Path);
  PositionedFile file;
  file.handle_ = reinterpret_cast<std::intptr_t>(h);
  return file;
}

bool PositionedFile::isOpen() const { return handle_ != -1; }

Result<void> PositionedFile::writeAt(const void* data, std::size_t size, std::int64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile counts in a DWORD, so a large block goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes pieces of 1, 1 and 0.5 GiB.
    DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    OVERLAPPED ov = at(offset);
    DWORD written = 0;
    if (!WriteFile(asHandle(handle_), p, want, &written, &ov)) return lastError("write");
    // A successful write of zero bytes would otherwise repeat forever.
    if (written == 0) return Error{"write: no progress"};
    p += written;
    size -= written;
    offset += written;
  }
  return {};
}

// Returns the number of bytes read, which is less than size when the file ends first, and zero
// when offset is at or past the end.
Result<std::size_t> PositionedFile::readAt(void* data, std::size_t size, std::int64_t offset) {
  char* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    DWORD want = size - done > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size - done);
    OVERLAPPED ov = at(offset + static_cast<std::int64_t>(done));
    DWORD got = 0;
    if (!ReadFile(asHandle(handle_), p + done, want, &got, &ov)) {
      // A read at an explicit offset past the last byte fails with this code instead of succeeding
      // with zero bytes, so both forms count as the end.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return lastError("read");
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Sets the end of file directly, without moving the file pointer; a size beyond the current end
// extends the file.
Result<void> PositionedFile::truncate(std::int64_t size) {
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(asHandle(handle_), FileEndOfFileInfo, &info, sizeof info)) {
    return lastError("truncate");
  }
  return {};
}

Result<void> PositionedFile::makeSparse() {
  DWORD returned = 0;
  if (!DeviceIoControl(asHandle(handle_), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr)) {
    return lastError("mark sparse");
  }
  return {};
}

Result<std::int64_t> PositionedFile::size() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(asHandle(handle_), &size)) return lastError("size");
  return static_cast<std::int64_t>(size.QuadPart);
}

Result<void> PositionedFile::close() {
  if (handle_ == -1) return {};
  HANDLE h = asHandle(handle_);
  // Marked closed before CloseHandle, so that the destructor does not close the same handle again
  // after a failure.
  handle_ = -1;
  if (!CloseHandle(h)) return lastError("close");
  return {};
}

// An existing target is replaced. COPY_ALLOWED lets a move to another volume succeed as a copy
// followed by a delete, which is not one atomic step.
Result<void> replaceFile(const std::string& fromUtf8, const std::string& toUtf8) {
  if (!MoveFileExW(wide(fromUtf8).c_str(), wide(toUtf8).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    return lastError("rename " + fromUtf8 + " " + toUtf8);
  }
  return {};
}

}  // namespace platform
