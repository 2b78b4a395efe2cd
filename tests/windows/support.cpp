#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "utf8.h"
#include "value_text.h"

namespace orvo_test {
namespace {

// Expected to be set by SetDistDirectory before any Plugin is constructed, because DistFile builds
// every plug-in path from it.
std::string gDist;
// While this is empty, RecordJson writes nothing.
std::string gJsonRecord;

// count() is called again on every pass, and the items come back in index order.
std::vector<std::string> List(int32_t (*count)(), const char* (*item)(int32_t)) {
  std::vector<std::string> items;
  for (int32_t i = 0; i < count(); ++i) items.emplace_back(item(i));
  return items;
}

// Depth-first: the entries are deleted before their directory, and any failure is ignored.
// RemoveDirectoryW is still tried when the listing cannot be opened.
void RemoveTree(const std::wstring& directory) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((directory + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = directory + L"\\" + name;
      // A read-only file or directory cannot be deleted, so the attribute is cleared first.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(directory.c_str());
}

void AppendLineAlone(const std::string& path, const std::string& line) {
  // FILE_APPEND_DATA without write access makes every write land at the current end of the file.
  // OPEN_ALWAYS creates the file on the first line.
  HANDLE file =
      CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  const std::string bytes = line + '\n';
  DWORD written = 0;
  const BOOL ok =
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // The handle is closed before the check, so it is not left open when the function throws.
  CloseHandle(file);
  if (!ok || written != bytes.size()) throw std::runtime_error("cannot write " + path);
}

// Tests in other processes append to the same file at the same time, and
// Wine does not keep two appends apart (one long text was seen cut by
// another): a mutex that all of them share keeps each line whole.
void AppendLine(const std::string& path, const std::string& line) {
  // Deleter for the unique_ptr below, so the mutex is released even if AppendLineAlone throws.
  const auto release = [](HANDLE held) {
    ReleaseMutex(held);
    CloseHandle(held);
  };
  // The same name in the Local namespace gives every test process in the session the same mutex.
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\orvo-tests-json-record");
  if (mutex == nullptr) throw std::runtime_error("cannot create the record's mutex");
  WaitForSingleObject(mutex, INFINITE);
  // Constructed only after the wait returns, so release runs once the mutex is held.
  const std::unique_ptr<void, decltype(release)> held(mutex, release);
  AppendLineAlone(path, line);
}

// The loaders pass every byte from 0x80 up through unchanged, so the text is
// UTF-8 exactly when the fixture's bytes were (up to where Linvar stops); the
// fixture itself, which may be gigabytes of sparse file, is not read again.
void RecordJson(const std::string& text) {
  if (!gJsonRecord.empty() && IsValidUtf8(text)) AppendLine(gJsonRecord, text);
}

}  // namespace

// Two passes: the first call, with no buffer, returns the number of wide characters needed, and
// the second fills them. The length is passed explicitly, so no terminator is counted. Empty input
// returns before either call.
std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// The same two-pass conversion as Wide, in the other direction.
std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}

// In a 64-bit process, "Quorlet.orvo" gives rfind('.') == 7, so the result is "Quorlet" + "64" +
// ".orvo".
std::string PluginFileName(std::string_view name) {
  if constexpr (sizeof(void*) == 4) return std::string(name);
  const std::size_t dot = name.rfind('.');
  return std::string(name.substr(0, dot)) + "64" + std::string(name.substr(dot));
}

std::string DistFile(std::string_view name) {
  return gDist + "\\" + PluginFileName(name);
}

void SetDistDirectory(std::string directory) {
  gDist = std::move(directory);
}

void SetJsonRecordFile(std::string path) {
  gJsonRecord = std::move(path);
}

// A load failure throws, which fails the calling test's SetUp. TeskCountHeap adds the module to
// the heap counts that HeapDelta reads.
Plugin::Plugin(const char* name) {
  const std::string file = DistFile(name);
  module_ = LoadLibraryW(Wide(file).c_str());
  if (module_ == nullptr) throw std::runtime_error("cannot load " + file);
  TeskCountHeap(module_);
}

Plugin::~Plugin() {
  FreeLibrary(module_);
}

// serial is shared by every TempDir in the process, and the process ID keeps other test processes
// apart. If CreateDirectoryW fails, the loop tries the next serial, for example "orvo-test-1234-1"
// and then "orvo-test-1234-2".
TempDir::TempDir() {
  static int serial = 0;
  wchar_t temp[MAX_PATH];
  // GetTempPathW returns the path with a trailing backslash, so the name is appended directly.
  GetTempPathW(MAX_PATH, temp);
  for (;;) {
    const std::wstring candidate = std::wstring(temp) + L"orvo-test-" +
                                   std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(++serial);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = Utf8(candidate);
      return;
    }
  }
}

TempDir::~TempDir() {
  RemoveTree(Wide(path_));
}

// The global qualifier selects the Win32 WriteFile, which this function's own name would otherwise
// hide. CREATE_ALWAYS truncates an existing file.
void WriteFile(const std::string& path, std::string_view bytes) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
  DWORD written = 0;
  const BOOL ok =
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != bytes.size()) throw std::runtime_error("cannot write " + path);
}

// Returns nullopt only when the open fails. The loop reads 64 KiB chunks until ReadFile fails or
// reports 0 bytes at end of file.
std::optional<std::string> ReadFile(const std::string& path) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string content;
  char chunk[65536];
  DWORD read = 0;
  while (::ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
    content.append(chunk, read);
  CloseHandle(file);
  return content;
}

// Names come back in the order FindNextFileW returns them, and the list is empty when the
// directory cannot be opened.
std::vector<std::string> Listing(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(Wide(directory + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = Utf8(entry.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return names;
}

std::vector<std::string> Events() {
  return List(TeskEventCount, TeskEvent);
}
std::vector<std::string> LogLines() {
  return List(TeskLogCount, TeskLogLine);
}
std::vector<std::string> Violations() {
  std::vector<std::string> found = List(TeskViolationCount, TeskViolation);
  for (std::string& mismatch : List(TeskInputMismatchCount, TeskInputMismatch))
    found.push_back(std::move(mismatch));
  return found;
}

// The snapshot is taken at construction, and Now subtracts it from the current counts.
HeapDelta::HeapDelta() {
  TeskGetHeapCounts(&start);
}

TeskHeapCounts HeapDelta::Now() const {
  TeskHeapCounts now;
  TeskGetHeapCounts(&now);
  return {now.allocations - start.allocations, now.releases - start.releases};
}

// If the host's allocation count grew, the size of its last allocation is taken as the block this
// import asked for. A non-null text is copied into the std::string.
Imported Import(const std::string& path) {
  const int32_t blocksBefore = TeskAllocCount();
  int32_t found = 0;
  const char* text = TeskImport(path.c_str(), &found);
  Imported imported{found != 0, std::nullopt, 0};
  if (text != nullptr) imported.text = text;
  if (TeskAllocCount() > blocksBefore) imported.blockSize = TeskAllocSize(TeskAllocCount() - 1);
  return imported;
}

// Uses EXPECT rather than ASSERT, so every check runs and the result is still returned. For
// example, the text {"K":"v"} of 9 bytes must come with blockSize 10 and the single event
// "alloc:10".
Imported CheckedImport(const std::string& path) {
  const HeapDelta heap;
  const int32_t logBefore = TeskLogCount();
  const int32_t eventsBefore = TeskEventCount();
  const Imported imported = Import(path);
  const TeskHeapCounts used = heap.Now();
  EXPECT_TRUE(imported.found) << path;
  EXPECT_EQ(used.allocations, used.releases) << path;
  EXPECT_EQ(TeskLogCount(), logBefore) << "a loader logs nothing";
  if (imported.text) {
    EXPECT_EQ(imported.blockSize, imported.text->size() + 1) << path;
    EXPECT_EQ(TeskEventCount(), eventsBefore + 1) << path;
    // Index eventsBefore is the one event the import added.
    EXPECT_EQ(TeskEvent(eventsBefore), "alloc:" + std::to_string(imported.text->size() + 1));
    RecordJson(*imported.text);
  }
  return imported;
}

void HostTest::SetUp() {
  TeskReset();
}

void HostTest::TearDown() {
  EXPECT_EQ(Violations(), std::vector<std::string>{});
}

// The records are cleared before the plug-in loads, so the events it records while loading are
// kept.
void LoaderTest::SetUp() {
  HostTest::SetUp();
  TeskSetDirectory(dir_.path().c_str());
  loader_ = std::make_unique<Plugin>(plugin_);
}

// Violations are checked while the plug-in is still loaded, and the plug-in is unloaded after
// that.
void LoaderTest::TearDown() {
  HostTest::TearDown();
  loader_.reset();
}

std::optional<std::string> LoaderTest::Load(const std::string& path) {
  return CheckedImport(path).text;
}

// A null name falls back to the file name given to the constructor.
std::optional<std::string> LoaderTest::LoadBytes(std::string_view bytes, const char* name) {
  const std::string path = dir_ / (name != nullptr ? name : fileName_);
  WriteFile(path, bytes);
  return Load(path);
}

void LoaderTest::ExpectDevicesGiveNullUnopened(const std::string& extension) {
  // A file of a device's name, which only the \\?\ prefix reaches.
  const std::string prefixed = "\\\\?\\" + dir_ / ("aux" + extension);
  // The file is written and read back, so a null result cannot be put down to a missing file.
  WriteFile(prefixed, "K v\n");
  ASSERT_EQ(ReadFile(prefixed), "K v\n");
  // The process ID keeps pipe names apart between test processes running at the same time.
  const std::string pipe = "loader-test-" + std::to_string(GetCurrentProcessId()) + extension;
  const HANDLE server =
      CreateNamedPipeW(Wide("\\\\.\\pipe\\" + pipe).c_str(), PIPE_ACCESS_DUPLEX,
                       PIPE_TYPE_BYTE | PIPE_NOWAIT, PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const int32_t blocks = TeskAllocCount();
  const int32_t events = TeskEventCount();
  for (const std::string& path :
       {dir_ / ("aux" + extension), prefixed, dir_ / ("AUX " + extension),
        dir_ / ("aux. " + extension), dir_ / ("com1" + extension), dir_ / ("nul" + extension),
        dir_ / ("con" + extension), dir_ / ("Lpt9" + extension), dir_ / ("conout$" + extension),
        dir_ / ("com\xc2\xb9" + extension), "\\\\.\\pipe\\" + pipe, "//./pipe/" + pipe,
        "\\\\?\\pipe\\" + pipe, "\\??\\pipe\\" + pipe})
    EXPECT_EQ(Load(path), std::nullopt) << path;
  EXPECT_EQ(TeskAllocCount(), blocks) << "no AllocMem without a result";
  EXPECT_EQ(TeskEventCount(), events) << "no host operation at all";
  EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
  // ERROR_PIPE_LISTENING means that no client ever connected to the pipe.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING)) << "a client came";
  CloseHandle(server);
  // Deleted through the prefixed path, because the plain path that RemoveTree builds would name
  // the device.
  DeleteFileW(Wide(prefixed).c_str());
}

TeskValue Int(int32_t value) {
  return {'i', value, 0.0f, nullptr};
}
TeskValue Float(float value) {
  return {'f', 0, value, nullptr};
}
// Only the pointer is stored, so the text must stay alive until Run returns.
TeskValue Str(const char* text) {
  return {'s', 0, 0.0f, text};
}

// Throws if the host found no such command. Outputs are turned into text before returning.
// violations adds the two host counts, so 1 violation and 2 input mismatches give 3.
Ran Run(const char* command, std::vector<TeskValue> inputs) {
  static thread_local TeskOutcome outcome;
  TeskRunCommand(command, inputs.data(), static_cast<int32_t>(inputs.size()), &outcome);
  if (!outcome.found) throw std::runtime_error(std::string("no command ") + command);
  Ran ran{{}, outcome.flag, outcome.status, outcome.violations + outcome.inputMismatches};
  for (int32_t i = 0; i < outcome.outputCount; ++i)
    ran.outputs.push_back(orvo_tools::ValueText(outcome.outputs[i]));
  return ran;
}

}  // namespace orvo_test
