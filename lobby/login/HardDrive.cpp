/*
 * Finds the first fixed disk, reads its serial number and hands it to callers that cannot wait on
 * a slow driver. HardDrive picks the disk in its constructor; ReadSerial then runs the four
 * readers, which clean the raw text with the helpers above them and keep it through StoreSerial
 * and StoreModel. MachineSerialQuery runs such a read on a detached thread. The worker and the
 * query share a State block, whose lock guards the result, the finished flag and the waiting
 * callback.
 */
#include "login/HardDrive.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <platform/codepage.h>

#include "uiskin/Logger.h"

namespace fs = std::filesystem;

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && IsBlank(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Leading blanks stay, because IsUsableSerial looks at fixed positions; ReadSerial removes them at
// the end.
std::string TrimRight(std::string text) {
  while (!text.empty() && IsBlank(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// A small sysfs file; nothing when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  // One 4096-byte read is the upper limit. A shorter file ends the read early, which sets the
  // stream's fail state but not bad, and gcount gives the true length. An empty file therefore
  // gives an empty text, not a missing one.
  bytes.resize(4096);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Bytes up to the first NUL, each printable or blank; else empty.
std::string PrintableText(const std::string& bytes) {
  std::string text = bytes.substr(0, bytes.find('\0'));
  for (unsigned char c : text)
    if (!std::isprint(c) && !IsBlank(c)) return {};
  return text;
}

// Matched against the start of the name, so "md" covers md0 and "sr" covers sr0.
const char* const kSkippedPrefixes[] = {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"};

// The serial is never written to the log; only whether one was found.
const wchar_t* Found(const std::string& text) { return text.empty() ? L"(none)" : L"(found)"; }

}  // namespace

std::string IdentifyWordsText(const WORD words[256], int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) {
    // ATA texts carry the earlier character in the high byte: the word 0x4142 gives "AB".
    text.push_back(static_cast<char>(words[i] >> 8));
    text.push_back(static_cast<char>(words[i] & 0xFF));
  }
  return TrimRight(text);
}

bool IsUsableSerial(const std::string& serial) {
  // The size check lets a short serial be tested at position 19 without reading past its end. A
  // 20-character text padded with blanks on the left passes through its last character.
  auto alnum = [&](size_t i) { return i < serial.size() && std::isalnum(static_cast<unsigned char>(serial[i])); };
  return alnum(0) || alnum(19);
}

// Tries the text as hexadecimal and falls back to the plain text at the first character or byte
// that does not fit. "3457" gives the bytes 0x34 and 0x57, so "4W", or "W4" with swap. "12345678"
// has nothing but hexadecimal digits, yet 0x12 is not printable, so it stays as it is.
std::string DecodeDescriptorText(const std::string& input, bool swap) {
  const std::string text = input.substr(0, input.find('\0'));
  std::string out;
  bool hex = true;
  int high = -1;
  for (char raw : text) {
    unsigned char c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(raw)));
    // A blank counts as the digit 0, so padding does not end the hexadecimal reading. A line feed
    // after complete pairs becomes an unpaired digit, which is dropped.
    if (IsBlank(c)) c = '0';
    int nibble;
    if (c >= '0' && c <= '9')
      nibble = c - '0';
    else if (c >= 'a' && c <= 'f')
      nibble = c - 'a' + 10;
    else {
      hex = false;
      break;
    }
    // A negative high means that no first digit is waiting; 0 could not serve, being a valid
    // digit.
    if (high < 0) {
      high = nibble;
      continue;
    }
    const unsigned char byte = static_cast<unsigned char>(high * 16 + nibble);
    high = -1;
    // A zero byte is let through because it marks the end of the decoded text, which is cut there
    // on return.
    if (byte != 0 && !std::isprint(byte)) {
      hex = false;
      break;
    }
    out.push_back(static_cast<char>(byte));
  }
  if (!hex) {
    // Replaces whatever had been decoded before the mismatch, so no half-decoded text gets out.
    out = text;
    for (unsigned char c : out)
      if (!std::isprint(c) && !IsBlank(c)) return {};
  } else if (swap && !out.empty()) {
    // An odd last byte changes places with the terminator and drops out.
    if (out.size() % 2) out.pop_back();
    for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  }
  return Trim(out.substr(0, out.find('\0')));
}

std::string FindFirstDisk(const std::string& root) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code passed in, a missing /sys/block gives an empty loop and so an empty name.
  for (const auto& entry : fs::directory_iterator(root + "/sys/block", error)) {
    const std::string name = entry.path().filename().string();
    if (std::any_of(std::begin(kSkippedPrefixes), std::end(kSkippedPrefixes),
                    [&](const char* prefix) { return name.rfind(prefix, 0) == 0; }))
      continue;
    const auto removable = ReadSmallFile(entry.path().string() + "/removable");
    // A disk whose removable file cannot be read counts as fixed.
    if (removable && Trim(*removable) == "1") continue;
    names.push_back(name);
  }
  // Directory order is not defined, so sorting makes the choice repeatable: nvme0n1 comes before
  // sda, and sda before sdb.
  std::sort(names.begin(), names.end());
  return names.empty() ? std::string() : names.front();
}

HardDrive::HardDrive(std::string root) : m_root(std::move(root)) { m_disk = FindFirstDisk(m_root); }

std::string HardDrive::BlockPath(const std::string& tail) const { return m_root + "/sys/block/" + m_disk + tail; }

void HardDrive::StoreSerial(const std::string& serial) {
  // An unusable serial leaves the field empty, so a later call can still fill it.
  if (m_serial.empty() && IsUsableSerial(serial)) m_serial = serial.substr(0, 1023);
}

void HardDrive::StoreModel(const std::string& model) {
  if (m_model.empty()) m_model = model.substr(0, 1023);
}

void HardDrive::PrintIdeInfo(const WORD words[256]) {
  const std::string serial = IdentifyWordsText(words, 10, 19);
  const std::string model = IdentifyWordsText(words, 27, 46);
  StoreSerial(serial);
  StoreModel(model);
  LOGGER_INFO(L"PrintIdeInfo: x= %s,y=%s.", Found(serial), platform::FromAnsi(model).c_str());
}

BOOL HardDrive::ReadByIdentify() {
  LOGGER_INFO(L"[-------testA---------]");
  const std::string device = m_root + "/dev/" + m_disk;
  if (m_disk.empty()) {
    LOGGER_INFO(L"testA:no fixed disk");
    return FALSE;
  }
  // O_NONBLOCK keeps the open from waiting on the device, and O_CLOEXEC keeps the descriptor out
  // of programs started later.
  const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    LOGGER_INFO(L"testA:open Failed,DeviceName = %s,ErrorCode = %d", platform::FromUtf8(device).c_str(), errno);
    return FALSE;
  }
  unsigned char identify[512] = {};
  const int result = ::ioctl(fd, HDIO_GET_IDENTITY, identify);
  // Saved before the close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (result != 0) {
    LOGGER_INFO(L"testA:DoIDENTIFY failed,ErrorCode = %d", error);
    return FALSE;
  }
  WORD words[256];
  // The device sends each word low byte first. Putting it together by hand gives the same value on
  // any host: bytes 0x42, 0x41 become 0x4142, which reads as "AB".
  for (int i = 0; i < 256; ++i) words[i] = static_cast<WORD>(identify[2 * i] | (identify[2 * i + 1] << 8));
  PrintIdeInfo(words);
  return TRUE;
}

BOOL HardDrive::ReadByScsiMiniport() {
  LOGGER_INFO(L"[-------testD---------]");
  if (m_disk.empty()) return FALSE;
  // Unit serial number page: page code 0x80, a 16-bit length, the serial.
  const auto page = ReadSmallFile(BlockPath("/device/vpd_pg80"));
  // The four header bytes must be present before the length is read; they also make the substr at
  // 4 valid, even when nothing follows.
  if (!page || page->size() < 4 || static_cast<unsigned char>((*page)[1]) != 0x80) {
    LOGGER_INFO(L"testD:no unit serial number page,DeviceName = %s", platform::FromUtf8(m_disk).c_str());
    return FALSE;
  }
  // The length is high byte first, so 0x00 0x14 means 20. A length beyond the data is harmless,
  // because substr stops at the end.
  const size_t length = (static_cast<unsigned char>((*page)[2]) << 8) | static_cast<unsigned char>((*page)[3]);
  const std::string serial = Trim(PrintableText(page->substr(4, length)));
  StoreSerial(serial);
  LOGGER_INFO(L"testD: x= %s.", Found(serial));
  return TRUE;
}

BOOL HardDrive::ReadByStorageQuery() {
  LOGGER_INFO(L"[-------testC---------]");
  if (m_disk.empty()) return FALSE;
  auto serialText = ReadSmallFile(BlockPath("/device/serial"));
  // The second place is tried just when the first cannot be read, not when it is empty.
  if (!serialText) serialText = ReadSmallFile(BlockPath("/serial"));
  const auto modelText = ReadSmallFile(BlockPath("/device/model"));
  if (!serialText && !modelText) {
    LOGGER_INFO(L"testC:no device description,DeviceName = %s", platform::FromUtf8(m_disk).c_str());
    return FALSE;
  }
  // Swapping affects a serial that decodes as hexadecimal; a plain one keeps its order. The model
  // is decoded without it.
  const std::string serial = serialText ? DecodeDescriptorText(*serialText, true) : std::string();
  const std::string model = modelText ? DecodeDescriptorText(*modelText, false) : std::string();
  StoreModel(model);
  StoreSerial(serial);
  LOGGER_INFO(L"testC: x= %s,y=%s.", Found(serial), platform::FromAnsi(model).c_str());
  return TRUE;
}

BOOL HardDrive::ReadBySmart() {
  LOGGER_INFO(L"[-------testB---------]");
  if (m_disk.empty()) return FALSE;
  // Persistent names "ata-<model>_<serial>", "nvme-<model>_<serial>",
  // "scsi-..." point at the whole disk; the serial follows the last '_'.
  std::error_code error;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(m_root + "/dev/disk/by-id", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    // Links to partitions end in names such as sda1 and drop out here, as do entries that are not
    // links.
    if (error || target.filename().string() != m_disk) continue;
    const std::string name = entry.path().filename().string();
    if (name.rfind("ata-", 0) == 0 || name.rfind("nvme-", 0) == 0 || name.rfind("scsi-", 0) == 0) names.push_back(name);
  }
  // More than one name can point at the same disk; sorting settles which is taken, with ata-
  // before nvme- before scsi-.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const size_t dash = name.find('-');
    const size_t underscore = name.rfind('_');
    if (underscore == std::string::npos || underscore <= dash) continue;
    const std::string serial = name.substr(underscore + 1);
    // For "ata-ACME_Disk_500_S12" the serial is "S12" and the model, once its underscores are
    // blanks, "ACME Disk 500".
    std::string model = name.substr(dash + 1, underscore - dash - 1);
    std::replace(model.begin(), model.end(), '_', ' ');
    StoreSerial(serial);
    StoreModel(model);
    LOGGER_INFO(L"testB: x= %s,y=%s.", Found(serial), platform::FromAnsi(model).c_str());
    return TRUE;
  }
  LOGGER_INFO(L"testB:no persistent name,DeviceName = %s", platform::FromUtf8(m_disk).c_str());
  return FALSE;
}

std::wstring HardDrive::ReadSerial() {
  // The next way runs only after FALSE. TRUE means that a way reached its data, not that a serial
  // was stored.
  if (!ReadByIdentify() && !ReadByScsiMiniport() && !ReadByStorageQuery()) ReadBySmart();
  std::wstring serial = platform::FromAnsi(m_serial);
  const size_t begin = serial.find_first_not_of(L" \t\r\n\v\f");
  // Returning here keeps npos out of the length calculation below.
  if (begin == std::wstring::npos) return {};
  return serial.substr(begin, serial.find_last_not_of(L" \t\r\n\v\f") - begin + 1);
}

MachineSerialQuery::MachineSerialQuery(std::string root)
    : m_reader([root = std::move(root)] { return HardDrive(root).ReadSerial(); }), m_state(std::make_shared<State>()) {}

MachineSerialQuery::MachineSerialQuery(std::function<std::wstring()> reader)
    : m_reader(std::move(reader)), m_state(std::make_shared<State>()) {}

void MachineSerialQuery::Start() {
  // m_started has no lock, so Start and Get, which calls it, belong on one thread.
  if (m_started) return;
  m_started = true;
  // The thread holds its own share of the state and a copy of the reader, not this, so the query
  // may be destroyed while it runs.
  std::thread([state = m_state, reader = m_reader] {
    // Read before the lock is taken, so TryGet and a timed Get are not held up by a slow disk.
    std::wstring serial = reader ? reader() : std::wstring();
    std::function<void()> ready;
    {
      std::lock_guard<std::mutex> guard(state->lock);
      state->serial = std::move(serial);
      state->finished = true;
      // Taken out under the lock but called after it is released, so the callback may itself call
      // TryGet or Get without a deadlock.
      ready = std::move(state->ready);
      state->done.notify_all();
    }
    if (ready) ready();
  }).detach();
}

bool MachineSerialQuery::TryGet(std::wstring& serial) const {
  std::lock_guard<std::mutex> guard(m_state->lock);
  if (!m_state->finished) return false;
  serial = m_state->serial;
  return true;
}

void MachineSerialQuery::OnReady(std::function<void()> ready) {
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    // Checked under the lock the worker takes to finish, so the callback is either stored in time
    // or run below, not lost between the two. A second callback stored before the end replaces the
    // first.
    if (!m_state->finished) {
      m_state->ready = std::move(ready);
      return;
    }
  }
  if (ready) ready();
}

std::wstring MachineSerialQuery::Get(std::int64_t timeoutMs) {
  Start();
  if (timeoutMs <= 0) timeoutMs = kDefaultTimeoutMs;
  std::unique_lock<std::mutex> guard(m_state->lock);
  // The condition covers a worker that finished before the wait began, and wake-ups without a
  // result.
  if (!m_state->done.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_state->finished; })) {
    LOGGER_INFO(L"the disk serial number did not arrive within %lld ms; sent empty", static_cast<long long>(timeoutMs));
    return {};
  }
  return m_state->serial;
}
